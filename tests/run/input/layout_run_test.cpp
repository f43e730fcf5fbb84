// A whole run of the layout reader: a fixture game draws a message window of
// the game's pane layout through its pane-draw routine at the game's own
// address; the reader places the window's buttons and logs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "fixture_symbols.h"
#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace qvx::testing;

// The fixture window's two buttons, each moved once out of the way.
std::vector<std::string> placed_lines(const std::map<std::string, uint32_t>& symbols) {
    return {fmt::format("place BtnNext {:#x}: rect [20.0, 100.0, 60.0, 24.0] touch [22, 102, 0, 0] move 235,120",
                        symbols.at("next")),
            fmt::format("place BtnSkip {:#x}: rect [120.0, 100.0, 60.0, 24.0] touch [122, 102, 0, 0] move 199,120",
                        symbols.at("skip"))};
}

TEST(LayoutRun, MessageWindowButtonsArePlacedWhileTheGameDraws) {
    const std::map<std::string, uint32_t> symbols = symbols_of(fixture_path("run_layout"));
    ASSERT_EQ(symbols.at("pane_draw"), 0x2F184u);
    const GuestRun run = run_guest_game(fixture_path("run_layout.ipa"), {}, {"--no-shortcut"},
                                        {{"QVX_LYT", "3"}, {"QVX_PLACELOG", "1"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // The game checks the places itself; main answers 7 when they are right.
    EXPECT_THAT(run.out, HasSubstr("\nend of run: main returned 7\n")) << run.out;
    // Moved once each, in the first of three draws; BtnOK stays. No window: frame 0.
    EXPECT_THAT(lines_starting(run.out, "place "),
                ElementsAreArray(placed_lines(symbols)));
    // The window's tree is read once per frame, however often its panes are
    // drawn; frame 0 counts as a multiple of 30 for the tree dump.
    EXPECT_THAT(lines_starting(run.out, "lyt "),
                ElementsAre(fmt::format("lyt f0 root {:#x} MesWinNor", symbols.at("window")),
                            fmt::format("lyt f0 walk {:#x} MesWinNor: +3 buttons, 3 now", symbols.at("window"))));
    EXPECT_THAT(run.out, HasSubstr(fmt::format("\n    BtnSkip {:#x} vt={:#x} vis=1 en=1 alpha=0xff "
                                               "rect=[120.0, 100.0, 60.0, 24.0]\n",
                                               symbols.at("skip"), symbols.at("button_class"))));
}

// The same window drawn by a game that presents a frame per step: the frame
// counter moves, so the reader reads the tree once per frame, places the
// buttons once and lists them at frame 30 where it put them.
TEST(LayoutRun, StepTimerGameListsThePlacedButtonsAtFrameThirty) {
    const std::map<std::string, uint32_t> symbols = symbols_of(fixture_path("run_layout_app"));
    ASSERT_EQ(symbols.at("pane_draw"), 0x2F184u);
    const GuestRun run = run_guest_game(fixture_path("run_layout_app.ipa"), {}, {"--no-shortcut", "--frames=60"},
                                        {{"QVX_LYT", "1"}, {"QVX_PLACELOG", "1"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nNSLog: buttons placed in step 1\n")) << run.out;
    EXPECT_THAT(lines_starting(run.out, "place "),
                ElementsAreArray(placed_lines(symbols)));
    // Frame 0 publishes nothing and frame 60 is never drawn: only frame 30
    // lists the buttons of frame 29, BtnNext centred on (285, 232) and
    // BtnSkip on (349, 232).
    const std::vector<std::string> lines = split_lines(run.out);
    const auto first = std::find(lines.begin(), lines.end(), "lyt f30: roots [\"MesWinNor\"], 3 buttons");
    ASSERT_NE(first, lines.end()) << run.out;
    ASSERT_GE(lines.end() - first, 4);
    EXPECT_THAT(std::vector<std::string>(first + 1, first + 4),
                ElementsAre("  BtnNext          MesWinNor        Button enabled=true [255.0, 220.0, 60.0, 24.0]",
                            "  BtnSkip          MesWinNor        Button enabled=true [319.0, 220.0, 60.0, 24.0]",
                            "  BtnOK            MesWinNor        Button enabled=true [220.0, 100.0, 60.0, 24.0]"));
    EXPECT_THAT(lines_starting(run.out, "lyt "), ElementsAre("lyt f30: roots [\"MesWinNor\"], 3 buttons"));
}

}  // namespace
