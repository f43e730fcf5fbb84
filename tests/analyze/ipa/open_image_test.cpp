// Opening images by path and reading back a library's image.json.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bundle_oracle.h"
#include "ipa/open_image.h"
#include "macho/macho_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = std::string(QVX_FIXTURE_DIR) + "/bundle/";
const std::string kCodeA = std::string(QVX_FIXTURE_DIR) + "/bundle_game_a";
const std::string kLib = std::string(QVX_FIXTURE_DIR) + "/bundle_lib.dylib";

// A fresh folder for one test, removed afterwards.
struct ScratchDir {
    fs::path path;
    // The name keeps the tests of one run apart and the process id keeps runs going at the same
    // time apart, so two of these folders don't collide.
    explicit ScratchDir(const std::string& name)
        : path(fs::temp_directory_path() /
               ("qvx-open-image-" + name + "-" + std::to_string(getpid()))) {
        // A crashed run can leave a folder behind and process ids come round again, so old
        // contents go first and the test starts with an empty folder.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchDir() { fs::remove_all(path); }
};

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
// closed before a reader opens the file. Opening also truncates, so a shorter text leaves no tail
// of the one before.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(NamesGameBundle, ByFolderOrIpaExtensionInAnyCase) {
    struct Case {
        const char* path;
        bool game;
    };
    // The extension follows the std::filesystem rule: ".ipa" is a name with no extension, while
    // "..ipa" is the stem "." plus ".ipa". Just the last path component counts, so "a.ipa/b" is no
    // bundle.
    const Case cases[] = {
        {"game.ipa", true},     {"GAME.IPA", true},          {"x.Ipa", true},
        {"dir.d/x.ipa", true},  {"..ipa", true},             {".ipa", false},
        {"game.ipa.bak", false}, {"gameipa", false},         {"game.ipx", false},
        {"a.ipa/b", false},     {"libgcc_s.1.dylib", false}, {"game.ipaa", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qvx::names_game_bundle(c.path), c.game) << c.path;
    // This path has no extension at all and is accepted because it is an existing folder.
    EXPECT_TRUE(qvx::names_game_bundle(kDir + "folder"));
}

TEST(OpenImage, TheGameIsParsedAtItsOwnAddressesWhateverTheBase) {
    const auto bytes = bundle_oracle::read_file_bytes(kCodeA);
    auto direct = qvx::parse_macho_file(bytes);
    ASSERT_TRUE(direct.ok()) << direct.error();

    ScratchDir scratch("game");
    // The fixture's own name is in lower case; the copy takes the upper-case extension through
    // open_image itself, not just through names_game_bundle.
    fs::copy_file(kDir + "deflated.ipa", scratch.path / "GAME.IPA");
    for (const fs::path& path : {fs::path(kDir + "deflated.ipa"), scratch.path / "GAME.IPA",
                                 fs::path(kDir + "folder")}) {
        // A base given for a game must change nothing: with none and with 0x00800000, the text
        // address and size equal those of the direct parse.
        for (std::optional<uint32_t> base : {std::optional<uint32_t>(), std::optional<uint32_t>(0x00800000)}) {
            SCOPED_TRACE(path.string() + (base ? " with a base" : ""));
            auto image = qvx::open_image(path, base);
            ASSERT_TRUE(image.ok()) << image.error();
            EXPECT_EQ(image->bytes, bytes);
            EXPECT_EQ(image->text_addr, direct->text_addr);
            EXPECT_EQ(image->text_size, direct->text_size);
        }
    }
}

TEST(OpenImage, GameErrorsPassUnchanged) {
    auto image = qvx::open_image(kDir + "no-executable.ipa", std::nullopt);
    ASSERT_FALSE(image.ok());
    // The same text open_game_bundle gives, without the "not an iOS game .ipa (...)" wrapping that
    // code_fingerprint puts round it.
    EXPECT_EQ(image.error(), "Payload/Tarn.app/Tarn: specified file not found in archive");
}

TEST(OpenImage, ALibraryFileIsRebasedToTheGivenBase) {
    const auto bytes = bundle_oracle::read_file_bytes(kLib);
    auto own = qvx::open_image(kLib, std::nullopt);
    ASSERT_TRUE(own.ok()) << own.error();
    // With no base the file still has to match what rebase_image returns for an empty one, so that
    // result is the reference rather than the raw file.
    auto expected_own = qvx::rebase_image(bytes, std::nullopt);
    ASSERT_TRUE(expected_own.ok()) << expected_own.error();
    EXPECT_EQ(own->bytes, expected_own->bytes);
    EXPECT_EQ(own->text_addr, expected_own->text_addr);

    auto moved = qvx::open_image(kLib, 0x00800000);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->text_addr, own->text_addr + 0x00800000);  // linked at 0
    // The address check above sees one field; comparing the whole image also covers whatever else
    // rebasing rewrites in the bytes.
    auto expected_moved = qvx::rebase_image(bytes, 0x00800000);
    ASSERT_TRUE(expected_moved.ok()) << expected_moved.error();
    EXPECT_EQ(moved->bytes, expected_moved->bytes);

    auto missing = qvx::open_image(kDir + "absent.dylib", std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), kDir + "absent.dylib: No such file or directory");
}

TEST(ReadLibraryImageJson, PathAndOptionalBase) {
    // A false found means no result at all; a true found with an empty base means the path was
    // usable but the base was absent or unusable.
    struct Case {
        std::string json;
        bool found;
        std::string path;
        std::optional<uint32_t> base;
    };
    // A base must be a string of hex digits that fits 32 bits: "+ff" gives 255, "0x1FFFFFFFF"
    // needs 33 bits and is dropped, and the plain number 50331648 is dropped though it equals
    // 0x3000000. A bad base never loses the path, but a path that isn't a string, or broken JSON,
    // loses everything.
    const Case cases[] = {
        {R"({"path": "dylibs/libsqlite3.dylib", "base": null})", true, "dylibs/libsqlite3.dylib", {}},
        {R"({"path": "x.dylib", "base": "0x3000000"})", true, "x.dylib", 0x03000000},
        {R"({"path": "x.dylib", "base": "0x0xAbC"})", true, "x.dylib", 0xABC},
        {R"({"path": "x.dylib", "base": "+ff"})", true, "x.dylib", 0xFF},
        {R"({"path": "x.dylib", "base": "0xffffffff"})", true, "x.dylib", 0xFFFFFFFF},
        {R"({"path": "x.dylib", "base": 50331648})", true, "x.dylib", {}},
        {R"({"path": "x.dylib", "base": "0x1FFFFFFFF"})", true, "x.dylib", {}},
        {R"({"path": "x.dylib", "base": "0x"})", true, "x.dylib", {}},
        {R"({"path": "x.dylib", "base": "0X10"})", true, "x.dylib", {}},
        {R"({"path": "x.dylib", "base": "-1"})", true, "x.dylib", {}},
        {R"({"path": "x.dylib", "base": "0x10 "})", true, "x.dylib", {}},
        {R"({"path": "x.dylib"})", true, "x.dylib", {}},
        {R"({"name": "x", "path": "/abs/lib.dylib", "base": "0x800000", "more": [1]})", true,
         "/abs/lib.dylib", 0x800000},
        {R"({"path": 5, "base": "0x10"})", false, "", {}},
        {R"({"base": "0x10"})", false, "", {}},
        {R"(["x.dylib"])", false, "", {}},
        {R"({"path": "x.dylib", )", false, "", {}},
        {"", false, "", {}},
    };
    ScratchDir scratch("json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        write_text(scratch.path / "image.json", c.json);
        auto ref = qvx::read_library_image_json(scratch.path);
        ASSERT_EQ(ref.has_value(), c.found);
        if (!ref) continue;
        EXPECT_EQ(ref->path, fs::path(c.path));
        EXPECT_EQ(ref->base, c.base);
    }
    // With the file gone the answer is the same empty optional as for unreadable JSON.
    fs::remove(scratch.path / "image.json");
    EXPECT_FALSE(qvx::read_library_image_json(scratch.path).has_value());
}

}  // namespace
