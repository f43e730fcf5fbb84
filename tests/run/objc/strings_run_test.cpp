// Bundle resources and text from game code under qvx-run: a clang-14 game
// finds its files by name, reads them, builds and writes a save path, compares
// and formats; its NSLog lines, the save it leaves and the miss in the files
// report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "guest_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::testing;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::string utc_year_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return std::to_string(parts.tm_year + 1900);
}

TEST(StringsRun, FindsReadsAndWritesTextFromGameCode) {
    TempDir root("strings-run");
    const std::string year = utc_year_now();
    const fs::path home = root / "home";
    const GuestRun run =
        run_guest_game(fixture_path("strings_game.ipa"), {}, {"--no-shortcut", "--home=" + home.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    const std::string guest_home = "/User/Applications/00000000-0000-0000-0000-QVX-PORT0000";
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(run.out))
        if (line.starts_with("NSLog: ")) lines.push_back(line.substr(7));
    EXPECT_THAT(lines, ElementsAreArray(std::vector<std::string>{
                           "found: hello.txt in the bundle 1",
                           "text: hello from the bundle",
                           "level: levels says level one",
                           "missing: 0x0 0x0",
                           "save: " + guest_home + "/Documents/slot1.sav",
                           "parts: slot1.sav sav slot1.bak",
                           "written: 1",
                           "reread: slot one: 12 stars",
                           "c path: slot1.sav",
                           "order: -1 1 0 -1",
                           "date: 01/01/2001 00:00 in en_US",
                           "this year: " + year,
                       }))
        << run.out;
    EXPECT_EQ(read_file_text((home / "Documents" / "slot1.sav").string()), "slot one: 12 stars");
    // The miss is in the files report; the nil name made no record.
    EXPECT_THAT(run.out, HasSubstr(guest_home + "/Tarn.app/ghost.png"));
}

}  // namespace
