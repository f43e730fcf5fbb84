// Frame composition end to end: a translated game draws the portrait scene
// (tests/fixtures/render/portrait_scene.c) into its CAEAGLLayer view's
// renderbuffer and presents it each step; qvx-run composes each present into
// its 480 x 320 window and writes the last one to the --screenshot= file.
// That file must hold the same C file drawn natively by Mesa's OpenGL ES 1.1,
// turned into landscape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "gles_compare.h"
#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::Contains;

constexpr int kPortraitWidth = 320, kPortraitHeight = 480;
constexpr int kWidth = 480, kHeight = 320;


// The reference picture: RGBA, bottom row first.
std::vector<uint8_t> reference_picture() {
    TempDir dir("portrait-scene");
    const ProcessRun run = run_process({PORTRAIT_SCENE_REFERENCE, (dir / "pixels").string()});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return read_file_bytes((dir / "pixels").string());
}

TEST(ComposeRun, PresentedFramesMatchTheSceneDrawnNativelyTurnedIntoLandscape) {
    const GuestBuild& build = build_guest_game(fixture_path("render_compose_game.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const std::filesystem::path out = build.folder / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);

    const GuestRun run = run_guest_game(build, {"--no-shortcut", "--windowed", "--scale=1", "--frames=3",
                                                "--screenshot=out/frame.bmp"},
                                        {{"QVX_WINDOW", "480x320"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    EXPECT_THAT(lines, Contains("NSLog: framebuffer 320 x 480, complete 1, error 0")) << run.out;
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_THAT(lines, Contains(fmt::format("NSLog: frame {} error 0", frame))) << run.out;
    EXPECT_THAT(lines, Contains("  saved frame 3 to out/frame.bmp")) << run.out;

    const Bmp bmp = read_bmp((out / "frame.bmp").string());
    ASSERT_EQ(bmp.bytes.size(), 54u + size_t{kWidth} * kHeight * 3);  // rows of 1440 bytes need no padding
    ASSERT_EQ(bmp.width, uint32_t{kWidth});
    ASSERT_EQ(bmp.height, uint32_t{kHeight});
    const std::vector<uint8_t> reference = reference_picture();
    ASSERT_EQ(reference.size(), size_t{kPortraitWidth} * kPortraitHeight * 4);

    // Turned by 90 degrees: the window's bottom row, from its right end
    // leftwards, is the portrait picture's left column from the bottom up,
    // so the window pixel (x, y) (both from the bottom left) shows the
    // portrait pixel (y, 479 - x). The game's alpha is not shown.
    int differing = 0;
    std::string first_differences;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* want = &reference[(size_t(kPortraitHeight - 1 - x) * kPortraitWidth + size_t(y)) * 4];
            const auto [r, g, b] = bmp.rgb(x, kHeight - 1 - y);
            const int d = std::max({std::abs(want[0] - r), std::abs(want[1] - g), std::abs(want[2] - b)});
            if (d <= kPictureTolerance || under_idle_menu_overlay(x + 0.5, kHeight - 0.5 - y)) continue;
            if (++differing <= 8)
                first_differences += fmt::format("  ({}, {}): Mesa {:02x}{:02x}{:02x} window {:02x}{:02x}{:02x}\n", x,
                                                 y, want[0], want[1], want[2], r, g, b);
        }
    EXPECT_EQ(differing, 0) << differing << " of " << kWidth * kHeight << " pixels differ beyond "
                            << kPictureTolerance << ":\n"
                            << first_differences;
}

}  // namespace
