// Foundation from game code under qvx-run: a clang-14 Objective-C game reads
// its Info.plist through the main bundle, saves, reloads, appends, patches
// through a file handle, lists, copies and moves in a home of the test's
// own, reads bundle files and its imported data symbols; its NSLog lines,
// then the home it leaves.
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
                           "handle: offset 15 after the patch",
                           "handle: end 3000, tail 10 bytes, then 0, offset 3000",
                           "handle: closed reads 0x0, offset 0",
                           "handle: missing for writing 0x0",
                           "handle save: 3000 bytes, same 1",
                           "bundle handle: level then 5 more",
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
                           "symbols: UIApplicationDidBecomeActiveNotification",
                           "symbols: kCFRunLoopDefaultMode kCFRunLoopDefaultMode, equal 1, one object 0",
                           "symbols: kCFRunLoopCommonModes kCFRunLoopCommonModes, equal 1",
                           "symbols: unknown 0x0",
                           "symbols: identity 1 0 0 1 0 0",
                           "symbols: stderr flags 12 file 2",
                           "symbols: stderr descriptor 2, 20 bytes written",
                           "done",
                       }))
        << run.out;

    // The home afterwards: the patched save moved up, the one written
    // through a handle, the log, the copied level; nothing of the failed move, the removed folder or the handle
    // that could not open.
    const fs::path documents = home / "Documents";
    EXPECT_THAT(names_in(documents), UnorderedElementsAre("save.dat", "slot2.dat", "log.bin", "one.dat"));
    std::vector<uint8_t> patched = save;
    std::copy_n("PATCH", 5, patched.begin() + 10);
    EXPECT_EQ(read_file_bytes((documents / "save.dat").string()), patched);
    EXPECT_EQ(read_file_bytes((documents / "slot2.dat").string()), save);
    EXPECT_EQ(read_file_bytes((documents / "log.bin").string()), log);
    EXPECT_EQ(read_file_text((documents / "one.dat").string()), "level one");
    // The handle that found no file and the line written through the
    // standard error stream are in the files report.
    EXPECT_THAT(run.out, ::testing::HasSubstr("Documents/never.dat"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("to standard error 2"));
}

}  // namespace
