// A whole run of the layout reader: a fixture game draws a message window of
// the game's pane layout through its pane-draw routine at the game's own
// address; the reader places the window's buttons and logs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <fmt/format.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace qvx::testing;

// The symbols of a fixture's executable by llvm-nm, without the leading "_".
std::map<std::string, uint32_t> symbols_of(const std::string& file) {
    std::map<std::string, uint32_t> symbols;
    std::istringstream lines(command_output(fmt::format("{} {}", QVX_LLVM_NM, file)));
    std::string addr, kind, name;
    while (lines >> addr >> kind >> name)
        if (name.starts_with("_")) symbols[name.substr(1)] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    return symbols;
}

std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(out))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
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
                ElementsAre(fmt::format("place BtnNext {:#x}: rect [20.0, 100.0, 60.0, 24.0] touch [22, 102, 0, 0] "
                                        "move 235,120",
                                        symbols.at("next")),
                            fmt::format("place BtnSkip {:#x}: rect [120.0, 100.0, 60.0, 24.0] touch [122, 102, 0, 0] "
                                        "move 199,120",
                                        symbols.at("skip"))));
    // The window's tree is read once per frame, however often its panes are
    // drawn; frame 0 counts as a multiple of 30 for the tree dump.
    EXPECT_THAT(lines_starting(run.out, "lyt "),
                ElementsAre(fmt::format("lyt f0 root {:#x} MesWinNor", symbols.at("window")),
                            fmt::format("lyt f0 walk {:#x} MesWinNor: +3 buttons, 3 now", symbols.at("window"))));
    EXPECT_THAT(run.out, HasSubstr(fmt::format("\n    BtnSkip {:#x} vt={:#x} vis=1 en=1 alpha=0xff "
                                               "rect=[120.0, 100.0, 60.0, 24.0]\n",
                                               symbols.at("skip"), symbols.at("button_class"))));
}

}  // namespace
