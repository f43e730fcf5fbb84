// A whole run of menu navigation: a fixture game that only understands
// touches on its own buttons shows a message window, then its main menu;
// scripted keys press its buttons through the layout reader's snapshot and
// the last one leaves the main menu, which ends the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using namespace qvx::testing;

std::vector<std::string> lines_with(const std::string& out, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(out))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Pixels of the hints' warm colours (red well above blue) in a box of the
// 480 x 320 canvas; the game itself draws only black.
int lit_pixels(const Bmp& bmp, int x0, int y0, int x1, int y1) {
    const uint32_t scale = bmp.width / 480;
    int lit = 0;
    for (uint32_t py = y0 * scale; py < y1 * scale; ++py)
        for (uint32_t px = x0 * scale; px < x1 * scale; ++px) {
            const auto [r, g, b] = bmp.rgb(px, py);
            if (r < 0) return -1;
            if (r > 120 && r > b + 50) ++lit;
        }
    return lit;
}

TEST(MenuRun, KeysPressTheGamesButtonsAndEscapeOnTheMainMenuEndsTheRun) {
    const GuestBuild& build = build_guest_game(fixture_path("run_menu_app.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const std::filesystem::path out = build.folder / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const GuestRun run =
        run_guest_game(build, {"--no-shortcut", "--frames=300", "--shots=5", "--screenshot=out/menu.bmp",
                               "--key=10-12:Return", "--key=30-32:Escape", "--key=60-62:Escape"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // Return confirms the message window's default, Escape takes its other
    // button; the game logs each button its touches end on.
    EXPECT_THAT(lines_with(run.out, "NSLog: touch ended on "),
                ElementsAre("NSLog: touch ended on BtnNext", "NSLog: touch ended on BtnSkip"))
        << run.out;
    EXPECT_THAT(lines_with(run.out, "  menu: "),
                ElementsAre("  menu: press BtnNext (MesWinNor), frame 10", "  menu: back BtnSkip (MesWinNor), frame 30",
                            "  menu: quit (main menu), frame 60"))
        << run.out;
    // The quit ends the run as a closed window does, long before the limit.
    EXPECT_THAT(split_lines(run.out), Contains("  window closed")) << run.out;
    const std::vector<std::string> presented = lines_with(run.out, "frames presented: ");
    ASSERT_EQ(presented.size(), 1u) << run.out;
    const unsigned long frames = std::stoul(presented[0].substr(presented[0].find(": ") + 2));
    EXPECT_GE(frames, 60u);
    EXPECT_LT(frames, 100u);

    // The message window's shot: its two buttons sit on (285, 232) and
    // (349, 232), the E cap (13 wide) and the Esc cap (about 20) centred
    // 13 below them, and nothing lit between the caps.
    const Bmp shot = read_bmp((out / "menu_5.bmp").string());
    ASSERT_TRUE(shot.width >= 480 && shot.width % 480 == 0 && shot.height * 3 == shot.width * 2)
        << shot.width << " x " << shot.height;
    EXPECT_GE(lit_pixels(shot, 279, 239, 291, 252), 100);
    EXPECT_GE(lit_pixels(shot, 340, 239, 358, 252), 150);
    EXPECT_EQ(lit_pixels(shot, 300, 236, 334, 256), 0);
    EXPECT_EQ(lit_pixels(shot, 255, 200, 380, 236), 0);  // no highlight on the default button
}

}  // namespace
