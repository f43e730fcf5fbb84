// The texture state made at start-up from the build folder and the flags, and
// the compiled-in texture list with its reader.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_support.h"
#include "textures/textures.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Kinds = std::map<uint64_t, TextureKind>;

// Makes an empty file, enough here because the tests expect files without a single byte to count
// as replacements: the name alone decides. A failed ASSERT leaves only this helper, so the calling
// test goes on and fails again at its own checks.
void touch(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

// A build folder whose textures/load holds the names a player's folder may have.
struct BuildFolder {
    BuildFolder() {
        load = fs::path(tmp.path) / "textures" / "load";
        fs::create_directories(load);
        // The first three names all carry the key 0169ab790b4b0714, in either case and with or
        // without a size. The other three must be passed over: a stem too short for a key, a z
        // among the hex digits, and an ending that is not .png.
        for (const char* name : {"0169ab790b4b0714.png", "0169ab790b4b0714_128x128.png",
                                 "0169AB790B4B0714_64x64.PNG", "abc.png", "0169ab790b4b071z.png",
                                 "0169ab790b4b0714.txt"})
            touch(load / name);
    }
    testing::TempFolder tmp;
    fs::path load;
};

// Runs all eight settings of the three flags, one bit each: flags 5, for example, is dump (1) plus
// replacements (4) without the built-in list, and expects the saving line followed by the
// replacements line.
TEST(LoadTextureState, FlagsDecideTheStateAndTheLinesInOrder) {
    for (int flags = 0; flags < 8; ++flags) {
        const bool dump = flags & 1, builtin = flags & 2, replacements = flags & 4;
        SCOPED_TRACE(::testing::Message() << "dump " << dump << " builtin " << builtin << " replacements "
                                        << replacements);
        // Each round needs a folder of its own. A textures/dump made in round 1 would still be
        // there in round 2, where dump is off and the folder must not exist.
        BuildFolder build;
        const fs::path dump_folder = fs::path(build.tmp.path) / "textures" / "dump";
        const TextureStart start = load_texture_state(build.tmp.path, dump, builtin, replacements);

        // The order of these pushes is part of what is tested: the vectors are compared whole, so
        // swapped, missing or extra lines fail. With no flag set the list stays empty.
        std::vector<std::string> want;
        if (dump) want.push_back("textures: saving 2D images to " + dump_folder.string());
        if (replacements) want.push_back("textures: 1 replacements in " + build.load.string());
        if (builtin)
            want.push_back("textures: the port enlarges 17 2D images itself (--upscale=off: as the game drew them)");
        EXPECT_EQ(start.lines, want);

        // With dumping off the optional holds no path and nothing is created on disk; with it on
        // the folder exists as soon as the state is made, before any image is saved.
        EXPECT_EQ(start.state.dump_folder.has_value(), dump);
        EXPECT_EQ(fs::is_directory(dump_folder), dump);
        EXPECT_EQ(start.state.kinds.size(), builtin ? 17u : 0u);
        if (replacements) {
            // Of the three files for one key the last in byte order of the names wins.
            ASSERT_EQ(start.state.replacements.size(), 1u);
            EXPECT_EQ(start.state.replacements.begin()->first, 0x0169ab790b4b0714u);
            // Upper case sorts before lower ('A' is 0x41, 'a' 0x61), so the 0169AB name comes
            // first; then '.' (0x2E) sorts before '_' (0x5F), which puts the _128x128 name last,
            // and it wins. The order in which the directory lists its files must not matter.
            EXPECT_EQ(start.state.replacements.begin()->second, build.load / "0169ab790b4b0714_128x128.png");
        } else {
            EXPECT_TRUE(start.state.replacements.empty());
        }
        EXPECT_TRUE(start.state.dumped.empty());
        EXPECT_TRUE(start.state.replaced_names.empty());
    }
}

TEST(LoadTextureState, ReplacementNames) {
    // The first 16 characters must parse as the hex key and the name must end in .png in either
    // case; what stands between them is free, as in ".font.png". A key of nullopt means the file
    // is to be ignored. The row with the plus sign has only 15 digits after it, so its key is
    // 0x0123456789abcdef.
    const struct { const char* name; std::optional<uint64_t> key; } cases[] = {
        {"0169AB790B4B0714_64x64.PNG", 0x0169ab790b4b0714},
        {"dd03c4452c8f1094.font.png", 0xdd03c4452c8f1094},
        {"dd03c4452c8f1094.Sharp.Png", 0xdd03c4452c8f1094},
        {"ffffffffffffffff.png", 0xffffffffffffffff},
        {"+123456789abcdef.png", 0x123456789abcdef},  // a leading sign, as unsigned parses take it
        {"abc.png", std::nullopt},
        {"0123456789ab.png", std::nullopt},             // 16 characters, but ".png" among them
        {"0169ab790b4b071z.png", std::nullopt},
        {"0169ab790b4b0714.png.txt", std::nullopt},
        {"-169ab790b4b0714.png", std::nullopt},
        {"0169ab790b4b0714", std::nullopt},
        {"0169ab790b4b071\xff.png", std::nullopt},     // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One file per folder, so a name that is wrongly taken or passed over cannot hide behind
        // another row's file.
        testing::TempFolder tmp;
        const fs::path load = fs::path(tmp.path) / "textures" / "load";
        fs::create_directories(load);
        touch(load / c.name);
        const TextureState state = load_texture_state(tmp.path, false, false, true).state;
        if (c.key) {
            ASSERT_EQ(state.replacements.size(), 1u);
            EXPECT_EQ(state.replacements.begin()->first, *c.key);
            // The path keeps the spelling found on disk and is not rebuilt from the key, which
            // matters for upper-case names on a case-sensitive file system.
            EXPECT_EQ(state.replacements.begin()->second, load / c.name);
        } else {
            EXPECT_TRUE(state.replacements.empty());
        }
    }
}

TEST(LoadTextureState, MissingFoldersAreNoError) {
    testing::TempFolder tmp;
    // No textures/load; "textures" is a file, so textures/dump cannot be made.
    touch(fs::path(tmp.path) / "textures");
    const TextureStart start = load_texture_state(tmp.path, true, false, true);
    const fs::path dump = fs::path(tmp.path) / "textures" / "dump";
    // The saving line appears and the dump path is kept even though the folder could not be made.
    // Finding no replacements adds no line at all, not one that counts 0.
    EXPECT_EQ(start.lines, std::vector<std::string>{"textures: saving 2D images to " + dump.string()});
    EXPECT_EQ(start.state.dump_folder, dump);
    EXPECT_TRUE(start.state.replacements.empty());
}

TEST(TexturesInit, PrintsItsLinesAndReplacesTheSharedState) {
    BuildFolder build;
    ::testing::internal::CaptureStdout();
    textures_init(build.tmp.path, false, true, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "textures: 1 replacements in " + build.load.string() +
                       "\ntextures: the port enlarges 17 2D images itself (--upscale=off: as the game drew "
                       "them)\n");
    SharedTextureState& shared = shared_texture_state();
    {
        // The lock covers only this block, so the mutex is free again before the second
        // textures_init replaces the state it guards.
        std::lock_guard lock(shared.mutex);
        ASSERT_TRUE(shared.state.has_value());
        EXPECT_EQ(shared.state->replacements.size(), 1u);
        // A marker that no start-up would put there: if the second textures_init merged into the
        // old state instead of replacing it, the 1 would still be in dumped.
        shared.state->dumped.insert(1);
    }
    ::testing::internal::CaptureStdout();
    textures_init(build.tmp.path, false, false, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::lock_guard lock(shared.mutex);
    // With every flag off the state is still present, only with nothing in it; it does not become
    // an empty optional.
    ASSERT_TRUE(shared.state.has_value());
    EXPECT_TRUE(shared.state->dumped.empty());
    EXPECT_TRUE(shared.state->replacements.empty());
    EXPECT_TRUE(shared.state->kinds.empty());
}

TEST(ParseTextureList, Rows) {
    // A row is a hex key, blanks, a kind and an optional note. Key digits may be in either case,
    // but the kind must be lower case, so "UI" is dropped. The limit is on the value, not the
    // length: 20 digits with four leading zeros fit in 64 bits, 17 significant ones do not. A
    // model, skip or unknown kind leaves no entry, and a bad row does not stop the rows after it.
    const struct { const char* text; Kinds want; } cases[] = {
        {"0169ab790b4b0714 font   note\r\n", {{0x0169ab790b4b0714, TextureKind::font}}},
        {"0169AB790B4B0714 photo\n", {{0x0169ab790b4b0714, TextureKind::photo}}},
        {"00000169ab790b4b0714 ui", {{0x0169ab790b4b0714, TextureKind::ui}}},  // leading zeros
        {"10169ab790b4b0714 ui", {}},                                          // 17 significant digits
        {"ffffffffffffffff sharp", {{0xffffffffffffffff, TextureKind::sharp}}},
        {"+1f ui", {{0x1f, TextureKind::ui}}},
        {"+ ui", {}},
        {"- ui", {}},
        {"-1f ui", {}},
        {"0x1f ui", {}},
        {"0169ab790b4b0714 model 3D atlas", {}},
        {"0169ab790b4b0714 skip", {}},
        {"0169ab790b4b0714 UI", {}},
        {"0169ab790b4b0714", {}},
        {"# 0169ab790b4b0714 ui", {}},
        {" \t00ff\tsharp\tnote", {{0xff, TextureKind::sharp}}},
        {"\r\n\r\n01 ui\r\n02 nonsense\r\n01 photo\r\n", {{1, TextureKind::photo}}},  // the later row wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_texture_list(c.text), c.want);
    }
}

TEST(TextureList, LinesCommentsAndRows) {
    const std::string_view text = kTextureList;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::vector<std::string_view> lines;
    // Walks the text line by line: for "# a\r\n" at 0 the line feed is at 4, the line is the 3
    // characters before the carriage return, and the next line starts at 5.
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        ASSERT_NE(lf, std::string_view::npos);
        // Must come before the look at text[lf - 1]: a line feed at the very start of the text
        // would otherwise make that index wrap round.
        ASSERT_GT(lf, at);
        ASSERT_EQ(text[lf - 1], '\r') << "line " << lines.size() + 1;
        const std::string_view line = text.substr(at, lf - 1 - at);
        ASSERT_EQ(line.find('\r'), std::string_view::npos) << line;
        lines.push_back(line);
        at = lf + 1;
    }
    // 22 comment lines, then 31 rows. A row added to the list needs this count, the table below
    // and, if its kind is kept, the 17 changed together.
    ASSERT_EQ(lines.size(), 22u + 31u);
    size_t separators = 0;
    for (size_t i = 0; i < 22; ++i) {
        // Taking substr instead of the first character keeps an empty line legal to look at: it
        // yields an empty view and fails the comparison.
        ASSERT_EQ(lines[i].substr(0, 1), "#") << lines[i];
        separators += lines[i] == "#";
    }
    EXPECT_EQ(separators, 5u);  // six paragraphs

    // The rows in the order of the text, as they are compared by index. 17 have a kind the parser
    // keeps (4 font, 6 ui, 6 photo, 1 sharp); the 7 model and 7 skip rows make up the 31.
    const struct { const char* key; const char* kind; } rows[31] = {
        {"0169ab790b4b0714", "font"}, {"1a747780316e24dc", "font"}, {"298ed391c0f4af85", "font"},
        {"472a77af9c172955", "font"}, {"7487b539ff5be6b6", "ui"},   {"7c896155caa467c5", "ui"},
        {"de4ea8f06d56492d", "ui"},   {"3f66a5a49b47dce5", "ui"},   {"dd03c4452c8f1094", "ui"},
        {"81d4665090b8b9e2", "ui"},   {"07b35d8de4bd7d6d", "photo"}, {"9db1ab21415cf067", "photo"},
        {"da20e4b6ea90b069", "photo"}, {"306122a049cc8edf", "photo"}, {"a6cfd054e65b2d54", "photo"},
        {"afbcbccbf59f4979", "sharp"}, {"7853ccfba9345aa9", "photo"}, {"208585dc44a3e1b7", "model"},
        {"29e31b24d2a02fe1", "model"}, {"177fa6fe0bc4240b", "model"}, {"e500628275ea8990", "model"},
        {"bc78a6f15461b937", "model"}, {"ce874ed73b4f66df", "model"}, {"644fc4d746e4fc8a", "model"},
        {"57a100267669f012", "skip"}, {"24d5eb8fbcfa0525", "skip"}, {"0ed227e27544d93a", "skip"},
        {"311348659daf71b2", "skip"}, {"80abaa71d1bbd1f6", "skip"}, {"3d1dfadc3fdee92e", "skip"},
        {"5e2f96ce9535ebe3", "skip"},
    };
    for (size_t i = 0; i < 31; ++i) {
        const std::string_view row = lines[22 + i];
        SCOPED_TRACE(std::string(row));
        // key, one space, the kind padded to six characters, one space, a note
        std::string kind = rows[i].kind;
        // "ui" becomes "ui" and four spaces, so each row's note starts in the same column: 16 for
        // the key, 1, 6 and 1 make 24.
        kind.resize(6, ' ');
        // Guards the read of row[24] below and demands a note of at least one character.
        ASSERT_GT(row.size(), 24u);
        EXPECT_EQ(row.substr(0, 24), std::string(rows[i].key) + " " + kind + " ");
        EXPECT_NE(row[24], ' ');
    }

    const Kinds kinds = parse_texture_list(kTextureList);
    EXPECT_EQ(kinds.size(), 17u);
    EXPECT_EQ(kinds.at(0x472a77af9c172955), TextureKind::font);   // the menu font sheet
    EXPECT_EQ(kinds.at(0xdd03c4452c8f1094), TextureKind::ui);     // the icon sheet
    EXPECT_EQ(kinds.at(0xafbcbccbf59f4979), TextureKind::sharp);
    EXPECT_EQ(kinds.at(0x7853ccfba9345aa9), TextureKind::photo);
    EXPECT_EQ(kinds.count(0x208585dc44a3e1b7), 0u);                // model
    EXPECT_EQ(kinds.count(0x57a100267669f012), 0u);                // skip
}

}  // namespace
}  // namespace qvx
