// A whole run of the descriptor game: its bundle files and a home of the
// test's own through qvx-run, beside the same C built natively in a folder
// laid out like the sandbox. Both print the same lines and return the same
// checksum; the end report counts the game's opens, lists the paths it
// missed and shows what it wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "guest_run.h"
#include "report_sections.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvx::testing;

// The sandbox as the game sees it, with the bundle at Tarn.app.
void lay_out_sandbox(const fs::path& root) {
    fs::create_directories(root);
    fs::copy(POSIX_BUNDLE, root / "Tarn.app", fs::copy_options::recursive);
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        fs::create_directories(root / folder);
}

TEST(PosixWholeRun, TheGameGivesTheNativeLinesAndChecksum) {
    TempDir root("posix-run");
    lay_out_sandbox(root / "native");
    const ProcessRun native = run_process({POSIX_GAME_NATIVE}, root / "native");
    ASSERT_EQ(native.code, 0) << native.out << native.err;
    std::vector<std::string> expected = split_lines(native.out);
    ASSERT_FALSE(expected.empty());
    const std::string main_line = expected.back();  // the native main's own line
    ASSERT_TRUE(main_line.starts_with("main returned ")) << main_line;
    expected.pop_back();
    EXPECT_EQ(native.err, "done\n");
    expected.push_back("done");

    const fs::path home = root / "home";
    const GuestRun run = run_guest_game(fixture_path("posix_game.ipa"), {},
                                        {"--no-shortcut", "--home=" + home.string()}, {{"QVX_GAMEOUT_LINES", "+500"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nend of run: " + main_line + "\n"));
    EXPECT_EQ(libc_test::game_output_lines(run.out), expected);
    EXPECT_THAT(run.out, Not(HasSubstr("MISSING")));

    // The successful opens; the paths that failed, each once, with the
    // error of their first failure.
    EXPECT_EQ(libc_test::indented_lines_after(run.out, "files: 14 opened, 4 not found (first ones):"),
              (std::vector<std::string>{
                  "Tarn.app/none.txt (No such file or directory)",
                  "Documents/save.dat (File exists)",
                  "Documents/missing.dat (No such file or directory)",
                  "Documents (Is a directory)",
              }))
        << run.out;
    // The game left only its sandbox folders behind.
    EXPECT_TRUE(fs::is_empty(home / "Documents"));
}

}  // namespace
