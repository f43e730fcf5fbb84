// The .ipa packer read back with libzip and libplist: the bundle layout, the
// binary Info.plist with its typed values, resource paths, entry methods, and
// one-line errors for bad input.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The exit code, or -1 when the command did not exit normally, and all that it wrote to stderr.
struct Run {
    int status;
    std::string err;
};

// Runs the packer through the shell. Single quotes keep spaces and = signs in an argument intact,
// so an argument must not hold a single quote itself. Each run overwrites dir/stderr, and the text
// is read back only after the command has ended.
Run make_ipa(const std::vector<std::string>& args, const fs::path& dir) {
    std::string cmd = std::string(QVX_PYTHON3) + " " + QVX_TEST_TOOLS_DIR "/make-ipa";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>'" + (dir / "stderr").string() + "'";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, qvx::testing::read_file_text((dir / "stderr").string())};
}

// One archive member: its unpacked bytes and the compression method it was kept under.
struct Entry {
    std::string data;
    uint16_t method;
};

// Unpacks the whole archive into memory, keyed by member name. ZIP_CHECKCONS makes libzip refuse
// an archive whose headers disagree. A failed open is reported with EXPECT, since ASSERT can't be
// used in a function that returns a value, and the empty map then stops the caller at its first
// count check.
std::map<std::string, Entry> read_zip(const fs::path& p) {
    std::map<std::string, Entry> out;
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(z, nullptr) << "zip_open " << err;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        // Directory entries and empty files have size 0, so there is nothing to read and they stay
        // in the map with empty data.
        if (st.size) zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = {data, st.comp_method};
    }
    zip_close(z);
    return out;
}

// Gives each test a fresh directory with a small executable, a text file and a nested sound
// folder. The process id in its name keeps test processes that run side by side apart.
class MakeIpa : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("make_ipa_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        exe = (dir / "game").string();
        // The first four bytes are 0xFEEDFACE in little-endian order, the magic of a 32-bit Mach-O
        // file.
        std::ofstream(exe, std::ios::binary) << std::string("\xce\xfa\xed\xfe executable bytes", 20);
        std::ofstream(dir / "level.txt") << "level one\n";
        fs::create_directories(dir / "sounds" / "music");
        std::ofstream(dir / "sounds" / "hit.wav") << "hit";
        std::ofstream(dir / "sounds" / "music" / "theme.mp3") << "theme";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string exe;
};

TEST_F(MakeIpa, BundleLayoutAndBinaryInfoPlist) {
    const std::string ipa = (dir / "out.ipa").string();
    // The same file and folder go in twice, once under their own names and once with =PATH. So
    // level.txt must appear both at the top of the bundle and as data/levels/1.txt, and theme.mp3
    // under both sounds/music and Audio/music.
    auto r = make_ipa({ipa, exe, "--name", "Grim", "--plist", "CFBundleVersion=1.04.10", "--plist", "Count:int=12",
                       "--plist", "UIDeviceFamily:intarray=1,2", "--plist", "Fast:bool=true",
                       (dir / "level.txt").string(), (dir / "level.txt").string() + "=data/levels/1.txt",
                       (dir / "sounds").string(), (dir / "sounds").string() + "=Audio/"},
                      dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto z = read_zip(ipa);
    // Checked with count first because z[...] creates an empty Entry for an absent name. For the
    // other files below, an absent one shows up as a data mismatch.
    ASSERT_TRUE(z.count("Payload/Grim.app/Grim"));
    EXPECT_EQ(z["Payload/Grim.app/Grim"].data, qvx::testing::read_file_text(exe));
    EXPECT_EQ(z["Payload/Grim.app/Grim"].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(z["Payload/Grim.app/level.txt"].data, "level one\n");
    EXPECT_EQ(z["Payload/Grim.app/data/levels/1.txt"].data, "level one\n");
    EXPECT_TRUE(z.count("Payload/Grim.app/"));
    EXPECT_EQ(z["Payload/Grim.app/sounds/hit.wav"].data, "hit");
    EXPECT_EQ(z["Payload/Grim.app/sounds/music/theme.mp3"].data, "theme");
    EXPECT_EQ(z["Payload/Grim.app/Audio/music/theme.mp3"].data, "theme");

    const std::string& bin = z["Payload/Grim.app/Info.plist"].data;
    // rfind with position 0 is a prefix test; the binary format starts with these eight bytes.
    ASSERT_EQ(bin.rfind("bplist00", 0), 0u);
    plist_t root = nullptr;
    plist_from_bin(bin.data(), uint32_t(bin.size()), &root);
    ASSERT_NE(root, nullptr);
    // Gives "<missing>" for an absent key or a value of another type, so the comparison fails with
    // readable text and no null pointer reaches std::string. libplist hands out an allocated copy,
    // which is freed once v holds the text.
    auto str = [&](const char* key) {
        char* s = nullptr;
        plist_t n = plist_dict_get_item(root, key);
        if (!n || plist_get_node_type(n) != PLIST_STRING) return std::string("<missing>");
        plist_get_string_val(n, &s);
        std::string v = s;
        free(s);
        return v;
    };
    EXPECT_EQ(str("CFBundleExecutable"), "Grim");
    // A --plist value without a type stays a string: read as a number, 1.04.10 could not keep its
    // zero or its second dot.
    EXPECT_EQ(str("CFBundleVersion"), "1.04.10");
    // No identifier was passed, so this is the default made from the bundle name.
    EXPECT_EQ(str("CFBundleIdentifier"), "com.example.Grim");
    uint64_t count = 0;
    plist_t c = plist_dict_get_item(root, "Count");
    // The node type is what :int changes; without it, 12 would arrive as a string.
    ASSERT_EQ(plist_get_node_type(c), PLIST_UINT);
    plist_get_uint_val(c, &count);
    EXPECT_EQ(count, 12u);
    plist_t fam = plist_dict_get_item(root, "UIDeviceFamily");
    ASSERT_EQ(plist_get_node_type(fam), PLIST_ARRAY);
    EXPECT_EQ(plist_array_get_size(fam), 2u);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "Fast")), PLIST_BOOLEAN);
    plist_free(root);
}

// Without --name the bundle is called after the executable file, here game, and --root places a
// file beside Payload instead of inside the bundle.
TEST_F(MakeIpa, StoredEntriesAndDefaultName) {
    const std::string ipa = (dir / "stored.ipa").string();
    auto r = make_ipa({ipa, exe, "--stored", "--xml-plist", "--root", (dir / "level.txt").string() + "=iTunesArtwork"},
                      dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto z = read_zip(ipa);
    ASSERT_TRUE(z.count("Payload/game.app/game"));
    // This has to hold for the next check to mean much: an absent entry would be created with
    // method 0, which is ZIP_CM_STORE.
    EXPECT_EQ(z["iTunesArtwork"].data, "level one\n");
    EXPECT_EQ(z["iTunesArtwork"].method, ZIP_CM_STORE);
    EXPECT_EQ(z["Payload/game.app/game"].method, ZIP_CM_STORE);
    EXPECT_EQ(z["Payload/game.app/Info.plist"].data.rfind("<?xml", 0), 0u);
}

TEST_F(MakeIpa, ErrorsAreOneLineAndLeaveNoArchive) {
    const std::string ipa = (dir / "bad.ipa").string();
    const std::string missing = (dir / "missing.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{ipa, exe, missing}, missing + ": no such file\n"},
        {{ipa, exe, "--plist", "Count:int=many"}, "make-ipa: --plist Count:int: 'many' is not of type int\n"},
        {{ipa, exe, "--plist", "NoValue"}, "make-ipa: --plist NoValue: expected KEY=VALUE\n"},
        {{ipa, exe, exe + "=../escape"}, "make-ipa: ../escape: bad path inside the bundle\n"},
        {{ipa, exe, "--root", exe + "=a/b"}, "make-ipa: --root " + exe + "=a/b: expected FILE=NAME\n"},
        {{ipa, exe, "--root", missing + "=iTunesArtwork"}, missing + ": no such file\n"},
    };
    // Comparing the whole of stderr, newline included, also catches a traceback or a second
    // message. The cases share one output path, so an archive left by any of them fails the exists
    // check.
    for (const auto& c : cases) {
        auto r = make_ipa(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(ipa));
    }
}

}  // namespace
