// The game bundle in both forms, the code fingerprint and the version check,
// on .ipa archives and folders built around two small armv7 objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bundle_oracle.h"
#include "ipa/fingerprint.h"
#include "ipa/game_bundle.h"

namespace {

const std::string kDir = std::string(QVX_FIXTURE_DIR) + "/bundle/";
const std::string kCodeA = std::string(QVX_FIXTURE_DIR) + "/bundle_game_a";
const std::string kCodeB = std::string(QVX_FIXTURE_DIR) + "/bundle_game_b";

TEST(Fnv1a64, MatchesKnownVectorsAndTheTestsOwnHash) {
    struct Case {
        std::string text;
        uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xCBF29CE484222325ull},
        {"a", 0xAF63DC4C8601EC8Cull},
        {"abc", 0xE71FA2190541574Bull},
        {"foobar", 0x85944171F73967E8ull},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        EXPECT_EQ(qvx::fnv1a64(bytes), c.hash) << '"' << c.text << '"';
        EXPECT_EQ(bundle_oracle::fnv1a(bytes), c.hash) << '"' << c.text << '"';
    }
}

TEST(Fixtures, TheTwoExecutablesHaveDifferentCode) {
    auto a = bundle_oracle::text_section(kCodeA);
    auto b = bundle_oracle::text_section(kCodeB);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
}

struct Opens {
    const char* path;     // below the bundle fixture folder
    const char* exe;      // the executable it must find: "a", "b", or "" when not checked
    const char* name;     // BundleExecutable::name
    const char* code;     // whose code the fingerprint must be of
};

// Every form a player may hand over, with the executable each must give.
const Opens kOpens[] = {
    {"packed.ipa", "a", "Tarn", "a"},            // the fixture packer's form
    {"packed-stored.ipa", "a", "Tarn", "a"},
    {"deflated.ipa", "a", "Tarn", "a"},          // folder record first, DEFLATE
    {"stored.ipa", "a", "Tarn", "a"},
    {"zip64.ipa", "a", "Tarn", "a"},
    {"others.ipa", "a", "Tarn", "a"},            // other top-level folders and non-bundles first
    {"double-ext.ipa", "a", "Tarn", "a"},        // Tarn.app.app holds Tarn
    {"fat.ipa", "", "Tarn", "a"},                // slice 0 is hashed
    {"folder", "a", "Tarn", "a"},                // holding Payload
    {"folder/Payload", "a", "Tarn", "a"},        // the Payload folder itself
    {"odd-name", "a", "T\xEF\xBF\xBDrn", "a"},      // not UTF-8: U+FFFD in the name only
    {"many-apps", "b", "A", "b"},                 // A.app first by bytes, whatever the listing
};

TEST(OpenGameBundle, FindsTheExecutableInEveryForm) {
    const auto a = bundle_oracle::read_file_bytes(kCodeA);
    const auto b = bundle_oracle::read_file_bytes(kCodeB);
    for (const auto& c : kOpens) {
        SCOPED_TRACE(c.path);
        auto exe = qvx::open_game_bundle(kDir + c.path);
        ASSERT_TRUE(exe.ok()) << exe.error();
        EXPECT_EQ(exe->name, c.name);
        if (std::string(c.exe) == "a") {
            EXPECT_EQ(exe->bytes, a);
        } else if (std::string(c.exe) == "b") {
            EXPECT_EQ(exe->bytes, b);
        }
    }
}

TEST(CodeFingerprint, IsTheHashOfTheCodeSectionInEveryForm) {
    const uint64_t fp_a = bundle_oracle::code_fingerprint_of(kCodeA);
    const uint64_t fp_b = bundle_oracle::code_fingerprint_of(kCodeB);
    for (const auto& c : kOpens) {
        SCOPED_TRACE(c.path);
        auto fp = qvx::code_fingerprint(kDir + c.path);
        ASSERT_TRUE(fp.ok()) << fp.error();
        EXPECT_EQ(*fp, std::string(c.code) == "a" ? fp_a : fp_b)
            << fmt::format("{:016x}", *fp);
    }
}

TEST(OpenGameBundle, FailuresAndHowTheFingerprintWrapsThem) {
    struct Case {
        std::string path;
        std::string error;  // exact, unless empty
    };
    const Case cases[] = {
        {"lowercase.ipa", "no Payload/*.app in the ipa"},
        {"upper-app.ipa", "no Payload/*.app in the ipa"},
        {"no-executable.ipa", "Payload/Tarn.app/Tarn: specified file not found in archive"},
        {"folder-upper-app", "no *.app in the Payload folder"},
        {"folder-empty", "no *.app in the Payload folder"},
        {"folder-no-executable",
         kDir + "folder-no-executable/Payload/Tarn.app/Tarn: No such file or directory"},
        {"absent.ipa", kDir + "absent.ipa: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto exe = qvx::open_game_bundle(kDir + c.path);
        ASSERT_FALSE(exe.ok());
        EXPECT_EQ(exe.error(), c.error);
        auto fp = qvx::code_fingerprint(kDir + c.path);
        ASSERT_FALSE(fp.ok());
        EXPECT_EQ(fp.error(), "not an iOS game .ipa (" + c.error + ")");
    }
}

TEST(OpenGameBundle, BadArchiveDataIsTheReadersTextAlone) {
    // Not a ZIP at all, a stored entry with a changed byte, a deflated entry
    // whose recorded CRC-32 is wrong: refused, without a file or entry name.
    for (const char* path : {"not-zip.ipa", "crc-stored.ipa", "crc-deflated.ipa"}) {
        SCOPED_TRACE(path);
        auto exe = qvx::open_game_bundle(kDir + path);
        ASSERT_FALSE(exe.ok());
        EXPECT_FALSE(exe.error().empty());
        EXPECT_EQ(exe.error().find("Payload/"), std::string::npos) << exe.error();
        EXPECT_EQ(exe.error().find(kDir), std::string::npos) << exe.error();
    }
}

TEST(OpenGameBundle, RefusesAnEntryDeclaringMoreThan256MiB) {
    auto exe = qvx::open_game_bundle(kDir + "huge.ipa");
    ASSERT_FALSE(exe.ok());
    EXPECT_TRUE(exe.error().starts_with("Payload/Tarn.app/Tarn: ")) << exe.error();
    EXPECT_NE(exe.error().find("256 MiB"), std::string::npos) << exe.error();
}

TEST(CodeFingerprint, AnExecutableThatIsNoMachOIsNotTheGame) {
    auto fp = qvx::code_fingerprint(kDir + "not-macho.ipa");
    ASSERT_FALSE(fp.ok());
    EXPECT_TRUE(fp.error().starts_with("not an iOS game .ipa (")) << fp.error();
    EXPECT_TRUE(fp.error().ends_with(")")) << fp.error();
}

TEST(CheckGameVersion, ComparesWithTheExpectedFingerprint) {
    const uint64_t fp_a = bundle_oracle::code_fingerprint_of(kCodeA);
    const std::string mismatch = fmt::format(
        "this isn't the unedited game the port needs (version 1.04.10, Grimsworth 4 for iOS): "
        "its code doesn't match (fingerprint {:016x}).",
        fp_a);
    for (const char* path : {"deflated.ipa", "folder"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(qvx::check_game_version_against(kDir + path, fp_a).ok());
        auto other = qvx::check_game_version_against(kDir + path, fp_a ^ 1);
        ASSERT_FALSE(other.ok());
        EXPECT_EQ(other.error(), mismatch);
        // The built-in value is that of the real game, never of this fixture.
        auto built_in = qvx::check_game_version(kDir + path);
        ASSERT_FALSE(built_in.ok());
        EXPECT_EQ(built_in.error(), mismatch);
    }
    auto missing = qvx::check_game_version_against(kDir + "no-executable.ipa", fp_a);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "not an iOS game .ipa (Payload/Tarn.app/Tarn: specified file not found in archive)");
}

}  // namespace
