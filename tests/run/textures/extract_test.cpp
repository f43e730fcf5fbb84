// Extraction of the game's archive textures: the six archives of a fixture
// .ipa give the index, the files and the pixels that the archive writer
// computes on its own; a qvx-run with --extract-textures writes them into
// textures/dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_fixture.h"
#include "textures/archive_textures.h"
#include "textures/textures.h"

namespace {

namespace fs = std::filesystem;
using qvx::testing::ArchiveFixture;
using qvx::testing::folder_names;

TEST(ArchiveTextures, TheSixArchivesGiveTheirIndexFilesAndPixels) {
    ArchiveFixture fixture;
    qvx::GuestFs gfs = fixture.guest_fs();
    const fs::path out = fixture.dir / "out";
    ::testing::internal::CaptureStdout();
    const uint64_t count = qvx::extract_textures(gfs, out);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, fixture.expected_text("stdout.txt"));
    EXPECT_EQ(qvx::testing::read_file_text((out / "index.txt").string()), fixture.expected_text("index.txt"));
    EXPECT_EQ(std::to_string(count) + "\n", fixture.expected_text("count.txt"));
    std::vector<std::string> want = fixture.files();
    want.push_back("index.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder_names(out), want);
    const auto check = qvx::testing::run_process({QVX_PYTHON3, qvx::testing::kArchiveTool, "check", out.string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    // A second extraction rewrites the index rather than adding to it.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qvx::extract_textures(gfs, out), count);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(qvx::testing::read_file_text((out / "index.txt").string()), fixture.expected_text("index.txt"));
}

TEST(ArchiveTextures, ABundleWithoutArchivesNamesEachAndWritesTheHeaderAlone) {
    ArchiveFixture fixture(/*no_archives=*/true);
    qvx::GuestFs gfs = fixture.guest_fs();
    const fs::path out = fixture.dir / "made" / "out";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qvx::extract_textures(gfs, out), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), fixture.expected_text("stdout.txt"));
    EXPECT_EQ(qvx::testing::read_file_text((out / "index.txt").string()),
              "# hash            size       file               slot  format\n");
}

// The numbers of an archive are the player's file's: each is checked against
// the bytes there, so none reads past them or walks for billions of steps.
TEST(ArchiveTextures, TablesClaimingMoreThanTheFileHoldsEndAtItsEnd) {
    auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> bytes;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return bytes;
    };
    // Two entries named "ab" and "c", data "xyz" and a range past the end.
    std::vector<uint8_t> file = words({2, 44, 47, 0, 2, 2, 1, 0, 3, 0x7FFFFFFF, 2});
    for (char c : std::string("abcxyz")) file.push_back(uint8_t(c));
    const auto entries = qvx::read_texture_archive(file);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "ab");
    EXPECT_EQ(std::string(entries[0].data.begin(), entries[0].data.end()), "xyz");

    // base + offset past 2^32 is no wrap back into the file.
    const auto wrapped = words({1, 0xFFFFFFFF, 0, 2, 1, 0, 1});
    EXPECT_TRUE(qvx::read_texture_archive(wrapped).empty());
    // Files shorter than their header: the missing words read 0, no entry.
    EXPECT_TRUE(qvx::read_texture_archive(std::vector<uint8_t>{1, 0, 0}).empty());
    EXPECT_TRUE(qvx::read_texture_archive(words({1, 0})).empty());
    // 2^32 - 1 entries or sub-entries in a few bytes.
    EXPECT_TRUE(qvx::read_texture_archive(words({0xFFFFFFFF, 0, 0})).empty());
    const auto parts = qvx::split_texture_set(words({0xFFFFFFFF, 8, 12, 0}));
    ASSERT_EQ(parts.size(), 2u);  // [8, 12); [12, 0) left out; [0, 0) from a word past the end
    EXPECT_EQ(parts[0].size(), 4u);

    // 62525 x 17173 RGBA in 46 bytes: 4P + 42 is 46 only modulo 2^32.
    std::vector<uint8_t> entry(46, 0);
    std::copy_n("MCT_", 4, entry.begin());
    entry[34] = 62525 & 255, entry[35] = 62525 >> 8, entry[36] = 17173 & 255, entry[37] = 17173 >> 8;
    EXPECT_FALSE(qvx::recognise_acv_texture(entry));
}

TEST(ArchiveTextures, ExtractTexturesRunsAloneAndWritesTheDumpFolder) {
    ArchiveFixture fixture;
    const fs::path build = fixture.dir / "build";
    fs::create_directories(build / "recomp");
    fs::copy_file(HOST_GAME_LIBRARY, build / "rc_game.dll");
    fs::copy_file(fixture.ipa, build / "game.ipa");
    ASSERT_TRUE(qvx::testing::write_file_text(build / "recomp" / "images.json", R"([{"path": "game.ipa"}])"));
    // Both texture jobs asked for: only the extraction runs.
    const auto run = qvx::testing::run_process(
        {QVX_RUN_EXE, build.string(), "--extract-textures", "--prepare-textures", "--no-shortcut"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const fs::path dump = build / "textures" / "dump";
    const std::string count = fixture.expected_text("count.txt");
    EXPECT_NE(run.out.find(fixture.expected_text("stdout.txt") + "textures: saved " +
                           count.substr(0, count.size() - 1) + " textures to " + dump.string() +
                           " (list: index.txt)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(qvx::testing::read_file_text((dump / "index.txt").string()), fixture.expected_text("index.txt"));
    EXPECT_FALSE(fs::exists(build / "textures" / "upscaled-all.txt"));
}

}  // namespace
