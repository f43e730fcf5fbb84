// Whole runs of a first start: a fixture game carrying its artwork at the
// root of the .ipa runs until the watchdog ends it, and meanwhile qvx-run
// makes the icon, both desktop entries and the marker; the next start with
// that home makes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "guest_run.h"
#include "test_support.h"
#include "textures/textures.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::testing;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ShortcutRun, AFirstStartMakesTheShortcutsOnce) {
    const GuestBuild& build = build_guest_game(fixture_path("run_shortcut.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    TempDir dir("shortcut-run");
    const fs::path home = dir / "home";
    // Points the user's folders into the temporary one, so that the run writes its entries there
    // and not on the desktop of whoever runs the test.
    const std::map<std::string, std::string> env = {{"HOME", (dir / "user").string()},
                                                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                    {"XDG_DATA_HOME", (dir / "share").string()}};
    const std::vector<std::string> options = {"--watchdog=3", "--home=" + home.string()};
    const std::string made = "shortcut: \"Grimsworth 4 (Halvmark)\" added to the Desktop and the Start menu\n";

    const GuestRun first = run_guest_game(build, options, env);
    // Code 2 is the expected end here, since the watchdog stops the game.
    ASSERT_EQ(first.code, 2) << first.out << first.err;
    EXPECT_THAT(first.out, HasSubstr(made));

    const std::string entry_name = "Grimsworth 4 (Halvmark).desktop";
    const fs::path entries[] = {dir / "user" / "Desktop" / entry_name, dir / "share" / "applications" / entry_name};
    // The entries hold the resolved path of the program, so links in the build's own path must be
    // resolved before comparing.
    const std::string qvx_run = fs::canonical(QVX_RUN_EXE).string();
    for (const fs::path& entry : entries) {
        SCOPED_TRACE(entry.string());
        const auto valid = run_process({"/usr/bin/desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.code, 0) << valid.out << valid.err;
        // In an entry every argument is quoted as a whole, including "--home=" with its value. The
        // marker checked below quotes only the value and leaves the program bare.
        EXPECT_THAT(read_file_text(entry.string()),
                    HasSubstr("\nExec=\"" + qvx_run + "\" \"" + build.folder.string() + "\" \"--home=" +
                              home.string() + "\"\n"));
    }
    EXPECT_THAT(read_file_text((home / "shortcut.txt").string()),
                HasSubstr("\n" + qvx_run + " \"" + build.folder.string() + "\" --home=\"" + home.string() + "\"\n"));

    // The game's artwork: red on the left, blue on the right.
    const std::vector<uint8_t> ico = read_file_bytes((home / "qvx.ico").string());
    // The PNG starts after 22 header bytes; without this check the subspan below could start past
    // the end.
    ASSERT_GT(ico.size(), 22u);
    auto icon = qvx::read_png(std::span<const uint8_t>(ico).subspan(22));
    ASSERT_TRUE(icon.ok()) << icon.error();
    ASSERT_EQ(icon->width, 256u);
    // Row 100, column 60 of a 256 pixel wide RGBA picture, which is byte (25600 + 60) * 4 =
    // 102640. Columns 60 and 200 lie well away from the seam at 128.
    const uint8_t* left = &icon->rgba[(100 * 256 + 60) * 4];
    const uint8_t* right = &icon->rgba[(100 * 256 + 200) * 4];
    EXPECT_NEAR(left[0], 200, 4);
    EXPECT_NEAR(left[2], 40, 4);
    EXPECT_NEAR(right[0], 40, 4);
    EXPECT_NEAR(right[2], 200, 4);

    // The write time shows a rewrite even when the new bytes would be the same.
    const auto written = fs::last_write_time(home / "qvx.ico");
    // Same home and environment as before, so the marker from the first run is found.
    const GuestRun second = run_guest_game(build, {"--watchdog=1", "--home=" + home.string()}, env);
    ASSERT_EQ(second.code, 2) << second.out << second.err;
    EXPECT_THAT(second.out, Not(HasSubstr("shortcut:")));
    EXPECT_EQ(fs::last_write_time(home / "qvx.ico"), written);
}

}  // namespace
