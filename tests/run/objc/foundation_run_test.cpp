// Foundation from game code under qvx-run: a clang-14 Objective-C game reads
// its Info.plist through the main bundle, saves, reloads, appends, lists,
// copies and moves in a home of the test's own and reads bundle files; its
// NSLog lines, then the home it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "guest_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::testing;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

std::vector<uint8_t> save_bytes() {
    std::vector<uint8_t> bytes(3000);
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(FoundationRun, SavesReloadsListsAndReadsTheBundleFromGameCode) {
    TempDir root("foundation-run");
    const fs::path home = root / "home";
    const GuestRun run =
        run_guest_game(fixture_path("foundation_game.ipa"), {}, {"--no-shortcut", "--home=" + home.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    // The log: 1000 words 0..999, then the save.
    std::vector<uint8_t> log;
    for (uint32_t i = 0; i < 1000; ++i)
        for (int b = 0; b < 4; ++b) log.push_back(static_cast<uint8_t>(i >> (8 * b)));
    const std::vector<uint8_t> save = save_bytes();
    log.insert(log.end(), save.begin(), save.end());
    uint32_t checksum = 0;
    for (uint8_t byte : log) checksum = checksum * 31 + byte;

    std::vector<std::string> lines;
    for (const std::string& line : split_lines(run.out))
        if (line.starts_with("NSLog: ")) lines.push_back(line.substr(7));
    EXPECT_THAT(lines, ElementsAreArray(std::vector<std::string>{
                           "bundle: same 1, identifier com.example.Tarn",
                           "plist: name Tarn Port, missing 0x0",
                           "plist: 2 orientations, first UIInterfaceOrientationLandscapeRight, dictionary kept 1",
                           "manager: shared 1",
                           "save: written 1",
                           "save: reloaded 3000 bytes, same 1",
                           "append: 7000 bytes, checksum " + std::to_string(checksum),
                           "bundle file: 22 bytes: hello from the bundle",
                           "levels: 2",
                           "  one.dat",
                           "  two.dat",
                           "copy: 1",
                           "copy onto it: 0",
                           "move: 1",
                           "move out of the bundle: 0",
                           "exists: 0 1, folder 1",
                           "remove: 1",
                           "done",
                       }))
        << run.out;

    // The home afterwards: the save moved up, the log, the copied level;
    // nothing of the failed move or the removed folder.
    const fs::path documents = home / "Documents";
    EXPECT_THAT(names_in(documents), UnorderedElementsAre("save.dat", "log.bin", "one.dat"));
    EXPECT_EQ(read_file_bytes((documents / "save.dat").string()), save);
    EXPECT_EQ(read_file_bytes((documents / "log.bin").string()), log);
    EXPECT_EQ(read_file_text((documents / "one.dat").string()), "level one");
}

}  // namespace
