// A whole run under qvx-run with scripted input: a tap, a hold with a move,
// a key and a controller button reach a game whose view takes touches; the
// end-of-run report lists its touches and the input section.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;

TEST(ScriptedRun, TapHoldKeyAndButtonReachTheGame) {
    const GuestBuild& build = build_guest_game(fixture_path("input_touch_view.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const GuestRun run = run_guest_game(build, {"--no-shortcut", "--frames=120", "--tap=20:240,160",
                                                "--hold=40-70:100,200>300,200", "--key=10-12:Space",
                                                "--key=50-52:Pad:a"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    std::vector<std::string> touches;
    for (const std::string& line : lines)
        if (line.starts_with("  touch ")) touches.push_back(line);
    // The canvas point (x, y) is (320 - y, x) in the game's touch space.
    // The game shows no buttons, so Space and A, each a confirm in a menu,
    // tap the screen at (240, 200) on slot 3.
    EXPECT_THAT(touches, ElementsAre("  touch began finger 3 at (120, 240) -> TouchView",
                                     "  touch ended finger 3 at (120, 240) -> TouchView",
                                     "  touch began finger 0 at (160, 240) -> TouchView",
                                     "  touch ended finger 0 at (160, 240) -> TouchView",
                                     "  touch began finger 1 at (120, 100) -> TouchView",
                                     "  touch moved finger 1 at (120, 150) -> TouchView",
                                     "  touch moved finger 1 at (120, 200) -> TouchView",
                                     "  touch moved finger 1 at (120, 250) -> TouchView",
                                     "  touch moved finger 1 at (120, 300) -> TouchView",
                                     "  touch began finger 3 at (120, 240) -> TouchView",
                                     "  touch ended finger 3 at (120, 240) -> TouchView",
                                     "  touch ended finger 1 at (120, 300) -> TouchView"))
        << run.out;
    const auto input = std::find(lines.begin(), lines.end(), "input: 1 key presses, 1 controller button presses");
    ASSERT_NE(input, lines.end()) << run.out;
    EXPECT_EQ(std::find(input, lines.end(), "  key Space down, frame 10") == lines.end(), false) << run.out;
    EXPECT_EQ(std::find(input, lines.end(), "  controller A down, frame 50") == lines.end(), false) << run.out;
}

}  // namespace
