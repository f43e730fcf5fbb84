// The generated C files: their exact text, the chunks of 400 functions and
// the file names, the entry table with its rows, stubs and placeholder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/generated_sources.h"
#include "test_files.h"

namespace qvx {
namespace {

using namespace recompile_test;
using ::testing::ElementsAre;

// Opening shared by the function files and the entry table. The expectations prepend it to the
// text under test, so a changed banner or include is mended here once.
const std::string kHead =
    "/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n"
    "#include \"rc_cpu.h\"\n";

// A minimal definition in the shape the generator is handed. defined_in() searches for the break
// between the brace and RC_ENTER, so the two must change together.
std::string body(uint32_t addr) {
    return fmt::format("void rc_f_{:08x}(Cpu *c) {{\nRC_ENTER({:#x}u);\nL_{:x}: return;\n}}\n", addr,
                       addr, addr);
}

TEST(GeneratedSources, ExactTextOfAFunctionFileAndTheTable) {
    EXPECT_EQ(kHead.size(), 102u);
    // 0x2000 is listed but not emitted (refused, or not kept in leaf mode).
    const std::map<uint32_t, bool> declared = {{0x4000, false}, {0x2000, true}, {0x10000000, true}};
    const std::map<uint32_t, std::string> texts = {{0x4000, body(0x4000)}, {0x10000000, body(0x10000000)}};
    const std::vector<uint32_t> emitted = {0x4000, 0x10000000};

    // The map sorts by address, so the declarations come out ascending although 0x4000 is listed
    // first.
    const std::string decls = declarations_block(declared);
    EXPECT_EQ(decls,
              "void rc_f_00002000(Cpu *c);\n"
              "void rc_f_00004000(Cpu *c);\n"
              "void rc_f_10000000(Cpu *c);\n");
    EXPECT_EQ(function_file_text(emitted, texts, decls),
              kHead + "#pragma warning(disable: 4102 4189 4101)\n" + decls + body(0x4000) +
                  body(0x10000000));
    // 0x2000 has no text, so it gets a stub that calls rc_miss and no row. Names are padded to
    // eight hex digits, while the address constants are not: rc_f_00004000 beside 0x4000u.
    EXPECT_EQ(entry_table_text(emitted, decls, declared, texts),
              kHead +
                  "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n" + decls +
                  "void rc_f_00002000(Cpu *c) { rc_miss(c, 0x2000u); }\n"
                  "const RcEntry rc_table[] = {\n"
                  "  {0x4000u, rc_f_00004000},\n"
                  "  {0x10000000u, rc_f_10000000},\n"
                  "};\n"
                  "const uint32_t rc_table_len = 2;\n");
}

TEST(GeneratedSources, NothingEmittedGivesThePlaceholderRowAndAStubPerFunction) {
    const std::map<uint32_t, bool> declared = {{0x0, false}, {0x1234, true}};
    const std::string decls = declarations_block(declared);
    // C before C23 allows no empty initializer list, so the table keeps one {0, 0} row. The length
    // stays 0, which tells that row from a real function at address 0, listed here as well.
    EXPECT_EQ(entry_table_text({}, decls, declared, {}),
              kHead +
                  "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n"
                  "void rc_f_00000000(Cpu *c);\n"
                  "void rc_f_00001234(Cpu *c);\n"
                  "void rc_f_00000000(Cpu *c) { rc_miss(c, 0x0u); }\n"
                  "void rc_f_00001234(Cpu *c) { rc_miss(c, 0x1234u); }\n"
                  "const RcEntry rc_table[] = {\n"
                  "  {0, 0},\n"
                  "};\n"
                  "const uint32_t rc_table_len = 0;\n");
    EXPECT_EQ(entry_table_text({}, "", {}, {}),
              kHead + "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n"
                      "const RcEntry rc_table[] = {\n  {0, 0},\n};\nconst uint32_t rc_table_len = 0;\n");

    const fs::path dir = fresh_dir("no_functions");
    ASSERT_TRUE(write_function_files(dir, {}, {}, decls));
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(GeneratedSources, FileNames) {
    // Three digits are a minimum width, not a limit: index 1000 simply grows the name instead of
    // being cut or wrapping round.
    EXPECT_EQ(function_file_name(0), "rc_funcs_000.c");
    EXPECT_EQ(function_file_name(7), "rc_funcs_007.c");
    EXPECT_EQ(function_file_name(999), "rc_funcs_999.c");
    EXPECT_EQ(function_file_name(1000), "rc_funcs_1000.c");
}

// The functions of a written file, in order, by their definition lines.
std::vector<uint32_t> defined_in(const std::string& text) {
    std::vector<uint32_t> found;
    // The match begins at the closing parenthesis. Seven characters, "(Cpu *c", and eight hex
    // digits stand before it, so pos - 15 is the first digit of the address. Declarations end in
    // ");" and do not match.
    for (size_t pos = text.find(") {\nRC_ENTER"); pos != std::string::npos;
         pos = text.find(") {\nRC_ENTER", pos + 1))
        found.push_back(std::stoul(text.substr(pos - 15, 8), nullptr, 16));
    return found;
}

TEST(GeneratedSources, ChunksOfFourHundredInAddressOrder) {
    // An exactly full file, one function over, and two full files with one over: 400 gives 1 file,
    // 401 gives 2 and 801 gives 3.
    for (uint32_t count : {400u, 401u, 801u}) {
        SCOPED_TRACE(count);
        std::map<uint32_t, bool> declared;
        std::map<uint32_t, std::string> texts;
        std::vector<uint32_t> emitted;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t addr = 0x1000 + 4 * i;
            declared[addr] = false;
            texts[addr] = body(addr);
            emitted.push_back(addr);
        }
        const fs::path dir = fresh_dir("chunks");
        const std::string decls = declarations_block(declared);
        ASSERT_TRUE(write_function_files(dir, emitted, texts, decls));

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        // directory_iterator promises no order. Sorting by name matches the numeric order here
        // because the indexes have the same number of digits.
        std::sort(names.begin(), names.end());
        std::vector<uint32_t> seen;
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(names[k], function_file_name(k));
            const std::string text = read_text(dir / names[k]);
            // Every file carries the whole declarations block.
            const std::string start = kHead + "#pragma warning(disable: 4102 4189 4101)\n" + decls;
            EXPECT_EQ(text.substr(0, start.size()), start);
            const std::vector<uint32_t> here = defined_in(text);
            // Only the last file may be short: for 801 functions, files 0 and 1 hold 400 each and
            // file 2 holds 801 - 800 = 1.
            EXPECT_EQ(here.size(), k + 1 < names.size() ? 400u : count - 400 * k);
            seen.insert(seen.end(), here.begin(), here.end());
        }
        EXPECT_EQ(names.size(), (count + 399) / 400);
        // Joined in file order, the definitions must equal the input list, which rules out a
        // function lost, doubled or moved at a chunk border.
        EXPECT_EQ(seen, emitted);
    }
}

TEST(GeneratedSources, WriteErrorIsTheSystemTextAlone) {
    // The last path component is not created, so opening a file in it fails. Both writers must
    // return the bare system text, without the path.
    const fs::path dir = fresh_dir("write_error") / "absent";
    const std::map<uint32_t, std::string> texts = {{0x1000, body(0x1000)}};
    auto files = write_function_files(dir, {0x1000}, texts, "");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "No such file or directory");
    auto table = write_entry_table(dir, {0x1000}, "", {{0x1000, false}}, texts);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), "No such file or directory");
}

}  // namespace
}  // namespace qvx
