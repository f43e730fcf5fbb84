// A whole run of a game that draws into the CAEAGLLayer of its view: the
// first EAGLContext opens the window, the renderbuffer takes its size from
// the view, and each present of the game's step timer puts the game's own
// picture on screen, with the --shots= and --screenshot= files and the
// --frames= limit counted in presented frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Red, green and blue on the screenshot's middle row, left of the menu
// pointer, which stands at the centre outside gameplay.
std::array<int, 3> middle_pixel(const Bmp& bmp) {
    return bmp.rgb(bmp.width * 3 / 8, bmp.height - 1 - bmp.height / 2);
}

TEST(EaglRun, PresentsEachStepWithShotsAndStopsAtTheFrameLimit) {
    const GuestBuild& build = build_guest_game(fixture_path("uikit_eagl_view.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const std::filesystem::path out = build.folder / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);

    const GuestRun run =
        run_guest_game(build, {"--no-shortcut", "--frames=60", "--shots=30", "--screenshot=out/run.bmp"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    EXPECT_THAT(lines, Contains("NSLog: layer is a CAEAGLLayer 1, its delegate the view 1, opaque 1")) << run.out;
    EXPECT_THAT(lines, Contains("NSLog: bounds 320 x 480, centre 160 240, window 1, superview 1")) << run.out;
    EXPECT_THAT(lines, Contains("NSLog: context made: 1, current 1")) << run.out;
    EXPECT_THAT(lines, Contains("  renderbuffer 320 x 480 for the layer of GameView")) << run.out;
    EXPECT_THAT(lines, Contains("NSLog: presented 60")) << run.out;
    EXPECT_THAT(lines, Contains("  saved frame 60 to out/run.bmp")) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("presented 90")));
    EXPECT_THAT(run.out, Not(HasSubstr("screenshot:")));

    // Each file holds the game's picture of its own frame: the clear colour
    // goes from red to green over the 60 steps.
    const Bmp shot = read_bmp((out / "run_30.bmp").string());
    const Bmp last = read_bmp((out / "run.bmp").string());
    ASSERT_GT(shot.bytes.size(), 54u);
    ASSERT_GT(last.bytes.size(), 54u);
    EXPECT_EQ(shot.bytes[0], 'B');
    const auto [r30, g30, b30] = middle_pixel(shot);
    EXPECT_NEAR(r30, 128, 3);
    EXPECT_NEAR(g30, 128, 3);
    EXPECT_NEAR(b30, 64, 3);
    const auto [r60, g60, b60] = middle_pixel(last);
    EXPECT_NEAR(r60, 0, 3);
    EXPECT_NEAR(g60, 255, 3);
    EXPECT_NEAR(b60, 64, 3);
}

}  // namespace
