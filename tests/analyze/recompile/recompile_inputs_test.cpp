// Reading an image's translation inputs back from the maps of `functions`:
// address texts, tolerant member reading, the file errors, stub numbers and
// the code limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/recompile_inputs.h"
#include "support/json_file.h"
#include "test_files.h"

namespace qvx {
namespace {

using namespace recompile_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using json = nlohmann::ordered_json;

// Checks that a recompile run reads imperfect map files into defined values and reports a file it
// cannot use by name. The tests go from one address text, through one JSON file, to
// load_recompile_inputs, which takes an image path, a folder holding functions.json and
// switches.json, and an optional base. A test fills its folder first and loads afterwards, because
// fresh_dir empties the folder. Numbers that come from the image itself are compared with what
// llvm-objdump and llvm-nm print for the same fixture.
TEST(JsonHexU32, AddressTexts) {
    struct Case {
        json value;
        uint32_t want;
    };
    // Zero is the answer for every text that cannot be read, so a caller cannot tell it from a
    // real address 0. Prefixes are removed before the sign is looked at, which is why 0x+A0 gives
    // 0xa0. The limit is on the value and not on the length: nine digits with a leading zero still
    // fit, while 0x100000000 does not.
    const Case cases[] = {
        {"0x1f", 0x1f},
        {"0x0x1f", 0x1f},         // every leading prefix goes
        {"0X1f", 0},              // upper-case X is neither prefix nor digit
        {"+1f", 0x1f},
        {"0x+A0", 0xa0},
        {"-1", 0},
        {"0x-1", 0},
        {"+", 0},
        {"", 0},
        {"0x", 0},
        {"0x00000000f", 0xf},     // nine digits, leading zero
        {"0xffffffff", 0xffffffff},
        {"0x100000000", 0},       // needs more than 32 bits
        {"0x1g", 0},
        {" 0x1", 0},
        {16, 0},                  // a number is not an address text
        {nullptr, 0},
        {true, 0},
        {json::array({"0x1"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(json_hex_u32(&c.value), c.want);
    }
    // The parameter is a pointer, so having no value at all is a legal argument and reads as 0
    // like a malformed one.
    EXPECT_EQ(json_hex_u32(nullptr), 0u);
}

TEST(ReadJsonFile, ReadErrorsNameTheFileAndParseErrorsItsPath) {
    const fs::path dir = fresh_dir("read_json_file");
    auto missing = read_json_file(dir, "functions.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "functions.json: No such file or directory (run `functions` first)");

    // The comma promises another key, so the parser stops at the closing bracket, which is
    // character 18 of the line.
    write_text(dir / "functions.json", "[{\"addr\": \"0x10\",]");
    auto malformed = read_json_file(dir, "functions.json");
    ASSERT_FALSE(malformed);
    EXPECT_THAT(malformed.error(), StartsWith((dir / "functions.json").string() + ": "));
    EXPECT_THAT(malformed.error(), HasSubstr("parse error at line 1, column 18"));

    write_text(dir / "switches.json", "[]");
    auto ok = read_json_file(dir, "switches.json");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, json::array());
}

// Writes the two maps beside nothing else.
fs::path maps_dir(const std::string& name, const std::string& functions, const std::string& switches) {
    // The folder is emptied here, so a test must not call this twice with one name while it still
    // needs the first maps.
    const fs::path dir = fresh_dir(name);
    write_text(dir / "functions.json", functions);
    write_text(dir / "switches.json", switches);
    return dir;
}

TEST(LoadRecompileInputs, MalformedMembersReadAsDefaultsAndLaterElementsWin) {
    // The number 1036 equals 0x40c, yet its element lands at address 0, since only a text is read
    // as an address. Size 4294967300 is 2^32 + 4 and keeps its low 32 bits, 4, while 12.0 and -4
    // both give 0. Only a JSON boolean sets thumb, so the text "true" leaves it false. The bare 7
    // still makes an entry, with all members at their defaults.
    const fs::path dir = maps_dir("inputs_members", R"([
  {"addr": "0x3fc", "size": 8, "thumb": false, "subsystem": "other"},
  {"addr": "0x0x404", "size": 4294967300, "thumb": "true"},
  {"addr": 1036, "size": 12.0, "thumb": true, "subsystem": 5},
  {"addr": "0x40c", "size": -4, "thumb": true, "subsystem": null},
  7,
  {"addr": "0x3fc", "size": 16, "thumb": true, "subsystem": "lib:openssl", "extra": [1, 2]}
])",
                                  R"([
  {"addr": "0x10", "kind": "thumb_mov_pc", "table": "0x20", "targets": ["0x30", "bogus", 5, "0x0x40"]},
  {"addr": "0x50", "kind": "arm_add_pc", "table": "0x60"},
  {"addr": "0x70", "kind": "thumb_tbb", "table": "0x71", "targets": null},
  {"addr": "0x80", "kind": "thumb_mov_pc", "targets": []},
  {"addr": "0x90", "kind": "Thumb_mov_pc", "table": "0x99", "targets": "0x1"},
  {"addr": "0x50", "kind": "arm_ldr_pc", "table": "0x60", "targets": ["0x54"]}
])");
    auto in = load_recompile_inputs(kLibrary, dir, std::nullopt);
    ASSERT_TRUE(in) << in.error();

    std::vector<std::tuple<uint32_t, uint32_t, bool>> entries;
    // The list keeps file order and both elements for 0x3fc, whereas the maps checked below hold
    // one value per address.
    for (const FunctionListEntry& fn : in->functions) entries.emplace_back(fn.addr, fn.size, fn.thumb);
    EXPECT_THAT(entries, ElementsAre(std::tuple(0x3fcu, 8u, false), std::tuple(0x404u, 4u, false),
                                     std::tuple(0u, 0u, true), std::tuple(0x40cu, 0u, true),
                                     std::tuple(0u, 0u, false), std::tuple(0x3fcu, 16u, true)));
    // Address 0 is set twice: true by the element with the numeric address, then false by the bare
    // 7.
    EXPECT_THAT(in->thumb_flags,
                ElementsAre(Pair(0u, false), Pair(0x3fcu, true), Pair(0x404u, false), Pair(0x40cu, true)));
    EXPECT_THAT(in->subsystems, UnorderedElementsAre(Pair(0u, ""), Pair(0x3fcu, "lib:openssl"),
                                                     Pair(0x404u, ""), Pair(0x40cu, "")));

    // An unreadable target becomes 0 and keeps its place, so four elements give four targets and
    // the later ones do not shift. Targets that are missing, null or a text give an empty list,
    // but the switch address is still present as a key.
    EXPECT_THAT(in->switch_targets,
                UnorderedElementsAre(Pair(0x10u, ElementsAre(0x30u, 0u, 0u, 0x40u)),
                                     Pair(0x50u, ElementsAre(0x54u)), Pair(0x70u, ElementsAre()),
                                     Pair(0x80u, ElementsAre()), Pair(0x90u, ElementsAre())));
    // The kind is compared exactly, so Thumb_mov_pc at 0x90 gets no table; at 0x80 the kind
    // matches and the missing table reads as 0.
    EXPECT_THAT(in->mov_pc_tables, UnorderedElementsAre(Pair(0x10u, 0x20u), Pair(0x80u, 0u)));
}

TEST(LoadRecompileInputs, StubNumbersAndCodeLimitAgreeWithObjdump) {
    const fs::path dir = maps_dir("inputs_stubs", "[]", "[]");
    auto in = load_recompile_inputs(kGameIpa, dir, std::nullopt);
    ASSERT_TRUE(in) << in.error();
    EXPECT_TRUE(in->functions.empty());

    // The one stub the game has, by llvm-objdump's indirect symbol table.
    const std::string indirect =
        run_command("llvm-objdump-14 --macho --indirect-symbols " + kGameExe).out;
    std::istringstream lines(indirect);
    std::string line;
    uint32_t stub = 0;
    bool in_stubs = false;
    while (std::getline(lines, line)) {
        // The flag is set anew at each section heading. If it stayed on, addresses listed for a
        // later section would overwrite the stub.
        if (line.starts_with("Indirect symbols for")) in_stubs = line.find("__symbol_stub") != std::string::npos;
        else if (in_stubs && line.starts_with("0x")) stub = std::stoul(line, nullptr, 16);
    }
    // Zero means that no stub line matched, so the test stops and prints the listing.
    ASSERT_NE(stub, 0u) << indirect;
    EXPECT_THAT(in->stub_numbers, UnorderedElementsAre(Pair(stub, 0u)));

    // The code limit is the end of __TEXT as the load commands give it.
    std::istringstream cmds(run_command("llvm-objdump-14 --macho --private-headers " + kGameExe).out);
    uint32_t vmaddr = 0, vmsize = 0;
    bool text = false;
    while (std::getline(cmds, line)) {
        std::istringstream f(line);
        std::string key, value;
        f >> key >> value;
        // A segname line comes before the vmaddr and vmsize of its segment, so the flag tells
        // whose numbers follow, and another segment's name clears it. Reading ends at the vmsize
        // of __TEXT.
        if (key == "segname") text = value == "__TEXT";
        else if (text && key == "vmaddr") vmaddr = std::stoul(value, nullptr, 16);
        else if (text && key == "vmsize") { vmsize = std::stoul(value, nullptr, 16); break; }
    }
    ASSERT_NE(vmsize, 0u);
    EXPECT_EQ(in->text_end, vmaddr + vmsize);
}

TEST(TextEnd, FirstSegmentThatStartsTheFileWithBytes) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        uint32_t want;
    };
    // The end is address plus size in memory, not size in the file: 0x1000 + 0x2000 gives 0x3000
    // in the first row, although only 0x1000 bytes are stored. The zero page also has offset 0 but
    // no bytes, so it does not count. The last sum is taken modulo 2^32.
    const Case cases[] = {
        {"zero page skipped", {{0, 0x1000, 0, 0}, {0x1000, 0x2000, 0, 0x1000}, {0x3000, 0x1000, 0x1000, 0x1000}}, 0x3000},
        {"no segment at offset 0", {{0x1000, 0x1000, 0x1000, 0x1000}}, 0},
        {"none at all", {}, 0},
        {"wraps at 32 bits", {{0xfffff000, 0x2000, 0, 0x1000}}, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachoImage image;
        image.segments = c.segments;
        EXPECT_EQ(text_end_of(image), c.want);
    }
}

TEST(LoadRecompileInputs, Errors) {
    struct Case {
        const char* what;
        const char* functions;  // nullptr: no file
        const char* switches;
        std::string image;
        std::string want;  // the whole text, or its start when it ends with ": "
    };
    const std::string missing_image = kFixtures + "/no-such-library.dylib";
    // In the third row functions.json is no array either, yet the missing switches.json is what
    // gets reported. A map of the wrong shape gives just the bare file name as its error.
    const Case cases[] = {
        {"no functions.json", nullptr, "[]", kLibrary,
         "functions.json: No such file or directory (run `functions` first)"},
        {"no switches.json", "[]", nullptr, kLibrary,
         "switches.json: No such file or directory (run `functions` first)"},
        {"both files are read before either is examined", "{}", nullptr, kLibrary,
         "switches.json: No such file or directory (run `functions` first)"},
        {"functions.json not an array", "{\"addr\": \"0x10\"}", "[]", kLibrary, "functions.json"},
        {"switches.json not an array", "[]", "null", kLibrary, "switches.json"},
        {"malformed switches.json", "[]", "[", kLibrary, "switches.json: "},
        {"image that cannot be opened", "[]", "[]", missing_image,
         missing_image + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the folder for each case keeps the maps of the case before from standing in for
        // a file that should be missing.
        const fs::path dir = fresh_dir("inputs_errors");
        if (c.functions) write_text(dir / "functions.json", c.functions);
        if (c.switches) write_text(dir / "switches.json", c.switches);
        auto in = load_recompile_inputs(c.image, dir, std::nullopt);
        ASSERT_FALSE(in);
        // The mark ": " is cut off to get the file name, then put back behind the full path:
        // "switches.json: " becomes the folder, switches.json and ": ". The parser's own words
        // after it are not compared.
        if (c.want.ends_with(": "))
            EXPECT_THAT(in.error(), StartsWith((dir / c.want.substr(0, c.want.size() - 2)).string() + ": "));
        else
            EXPECT_EQ(in.error(), c.want);
    }
}

TEST(LoadRecompileInputs, LibraryIsMovedToTheGivenBase) {
    const fs::path dir = maps_dir("inputs_base", "[]", "[]");
    auto at_home = load_recompile_inputs(kLibrary, dir, std::nullopt);
    auto moved = load_recompile_inputs(kLibrary, dir, 0x800000u);
    ASSERT_TRUE(at_home && moved);
    EXPECT_EQ(moved->text_end, at_home->text_end + 0x800000u);
    // llvm-nm gives the address as linked, so the base is added only for the moved image. Equal
    // words at both places show that the contents moved along with the addresses.
    const uint32_t entry = text_symbols(kLibrary).at("_lib_helper");
    EXPECT_EQ(image_read_u32(moved->image, entry + 0x800000u), image_read_u32(at_home->image, entry));
}

}  // namespace
}  // namespace qvx
