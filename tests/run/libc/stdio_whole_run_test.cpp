// Whole runs over stdio and the printf family: the stdio game through
// qvx-run with a home of the test's own, beside the same C built natively in
// a folder laid out like the sandbox: the report's game output is the native
// standard output and the files it leaves are the same bytes. Then a game
// that asks every offline network name.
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

std::map<std::string, std::vector<uint8_t>> files_in(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file_bytes(entry.path());
    return files;
}

TEST(StdioWholeRun, OutputAndFilesEqualTheNativeBuilds) {
    TempDir root("stdio-run");
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        fs::create_directories(root / "native" / folder);
    const ProcessRun native = run_process({STDIO_GAME_NATIVE}, root / "native");
    ASSERT_EQ(native.code, 0) << native.out << native.err;
    std::vector<std::string> expected = split_lines(native.out);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.back(), "main returned 0");
    expected.pop_back();

    const fs::path home = root / "home";
    const GuestRun run = run_guest_game(fixture_path("stdio_game.ipa"), {},
                                        {"--no-shortcut", "--home=" + home.string()}, {{"QVX_GAMEOUT_LINES", "1000"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nend of run: main returned 0\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("MISSING")));
    EXPECT_EQ(libc_test::game_output_lines(run.out), expected);
    EXPECT_EQ(files_in(home / "Documents"), files_in(root / "native" / "Documents"));
    EXPECT_FALSE(files_in(home / "Documents").empty());
    EXPECT_THAT(run.out, HasSubstr("\n    Documents/missing.txt (No such file or directory)\n"));
}

TEST(NetworkWholeRun, EveryNameAnswersOffline) {
    const GuestRun run = run_guest_game(fixture_path("net_game.ipa"), {}, {"--no-shortcut"}, {{"QVX_GAMEOUT_LINES", "100"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("MISSING")));
    EXPECT_EQ(libc_test::game_output_lines(run.out),
              (std::vector<std::string>{
                  "select 0",
                  "  bytes kept 404, cleared 0 0",
                  "socket -1 errno 13",
                  "connect -1 errno 61",
                  "inet_pton 1 10.0.200.7",
                  "inet_pton family 30 -1",
                  "inet_pton bad 0 7",
                  "inet_aton 1 127.0.0.1",
                  "inet_aton bad 0 127",
                  "array count 0",
                  "array count 2, [1] 9, [2] 0",
                  "array emptied 0",
                  "reachability objects 1",
                  "flags 0 0",
                  "callback 0 schedule 0 unschedule 0",
              }));
    // All 16 names, and printf, were served.
    EXPECT_THAT(run.out, HasSubstr("OS functions used: 18 (18 with a native version, 0 without)"));
}

}  // namespace
