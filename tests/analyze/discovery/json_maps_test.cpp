// The exact text of the JSON maps: key order, nulls, address strings,
// two-space indentation, no final line break, and the file writer.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discover/discover_functions.h"
#include "discover/json_maps.h"
#include "support/json_file.h"

namespace qvx {
namespace {

// Builds small records by hand, sends them through the map builders and json_text, and compares
// the whole string, so a renamed key or a changed indent fails at once. No image or scan is
// needed. The UTF-8 helpers are then checked directly, because broken bytes in a name must still
// give valid JSON text. The last test writes real files in a scratch directory under
// QVX_BINARY_DIR and reads them back in binary mode, so the bytes compared are those on disk.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Digits are lower case and never padded: 0x00700000 loses its leading zeros and becomes
// "0x700000", while 0 keeps one digit.
TEST(JsonMaps, AddressText) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0x0"}, {0x1234, "0x1234"}, {0xFFFFFFFF, "0xffffffff"}, {0x00700000, "0x700000"}};
    for (auto [v, text] : cases) EXPECT_EQ(address_text(v), text);
}

TEST(JsonMaps, ImageJsonSortsBaseBeforePath) {
    EXPECT_EQ(json_text(image_json("/x/lib.dylib", 0x700000)),
              "{\n  \"base\": \"0x700000\",\n  \"path\": \"/x/lib.dylib\"\n}");
    // A missing base is written as null; the key is not left out, so both forms of the object have
    // the same keys.
    EXPECT_EQ(json_text(image_json("/x/game.ipa", std::nullopt)),
              "{\n  \"base\": null,\n  \"path\": \"/x/game.ipa\"\n}");
}

TEST(JsonMaps, EmptyListsAreOneLine) {
    EXPECT_EQ(json_text(functions_json({})), "[]");
    // The input holds one scan, but a scan without switch tables adds no entry, so the list is
    // still empty.
    EXPECT_EQ(json_text(switches_json({FunctionScan{}})), "[]");
    EXPECT_EQ(json_text(indirect_calls_json({})), "[]");
}

// One record leaves most fields at their defaults and the other sets them all, so each optional or
// list field is seen both empty and filled. callers, indirect_calls and indirect_jumps get 2, 1
// and 3, so a mix-up between these three changes the text.
TEST(JsonMaps, FunctionRecordForm) {
    FunctionRecord unnamed;
    unnamed.addr = 0x2000;
    unnamed.size = 16;
    unnamed.subsystem = "unnamed";
    // Sources come out in the order of this vector, under their enumerator names; the console
    // report spells the same two Prologue and BlTarget.
    unnamed.sources = {Source::prologue, Source::bl_target};
    FunctionRecord named;
    named.addr = 0x2010;
    named.size = 0;
    named.thumb = true;
    named.name = "__ZN3Foo3barEv";
    named.demangled = "Foo::bar()";
    named.subsystem = "other";
    named.sources = {Source::symbol};
    named.calls = {0x2000};
    // 0x2000 is also in calls. The two lists are written independently, so a function that is both
    // called and tail-called appears in each.
    named.tail_calls = {0x2000, 0x3000};
    named.imports = {"_memcpy"};
    named.callers = 2;
    named.indirect_calls = 1;
    named.indirect_jumps = 3;
    named.switches = 1;
    named.address_taken = true;
    named.landing_pads = {0x2014};
    EXPECT_EQ(json_text(functions_json({unnamed, named})), R"J([
  {
    "addr": "0x2000",
    "size": 16,
    "thumb": false,
    "name": null,
    "demangled": null,
    "subsystem": "unnamed",
    "sources": [
      "prologue",
      "bl_target"
    ],
    "calls": [],
    "tail_calls": [],
    "imports": [],
    "callers": 0,
    "indirect_calls": 0,
    "indirect_jumps": 0,
    "switches": 0,
    "address_taken": false,
    "landing_pads": []
  },
  {
    "addr": "0x2010",
    "size": 0,
    "thumb": true,
    "name": "__ZN3Foo3barEv",
    "demangled": "Foo::bar()",
    "subsystem": "other",
    "sources": [
      "symbol"
    ],
    "calls": [
      "0x2000"
    ],
    "tail_calls": [
      "0x2000",
      "0x3000"
    ],
    "imports": [
      "_memcpy"
    ],
    "callers": 2,
    "indirect_calls": 1,
    "indirect_jumps": 3,
    "switches": 1,
    "address_taken": true,
    "landing_pads": [
      "0x2014"
    ]
  }
])J");
}

TEST(JsonMaps, VtablesKeepEmptyAndThumbSlots) {
    // Slots are written as the raw words: 0x1235 keeps its Thumb bit, and a zero word becomes
    // "0x0" instead of being dropped, which would shift the position of the slots after it. The
    // second group shows that offset_to_top is a signed decimal and that a group without slots
    // stays in the list.
    VtableRecord v{"Shape", 0x5000, {{0, 0x5008, {0x1235, 0}}, {-8, 0x5018, {}}}};
    EXPECT_EQ(json_text(vtables_json({v})), R"J([
  {
    "class": "Shape",
    "addr": "0x5000",
    "groups": [
      {
        "offset_to_top": 0,
        "slots_at": "0x5008",
        "slots": [
          "0x1235",
          "0x0"
        ]
      },
      {
        "offset_to_top": -8,
        "slots_at": "0x5018",
        "slots": []
      }
    ]
  }
])J");
}

TEST(JsonMaps, SwitchesWithAndWithoutCompare) {
    FunctionScan a, b;
    // Both cases jump to 0x1010 and both are written: targets has one entry per case, not per
    // distinct address. Without a compare the bound is null, so it can't be mistaken for a count.
    a.switch_tables = {{{0x1010, 0x1010}, std::nullopt, "thumb_tbb", 0x1000, 0x1004}};
    b.switch_tables = {{{0x2020}, 1u, "arm_add_pc", 0x2000, 0x2008}};
    // The tables of all scans go into one flat list in scan order; the empty scan in the middle
    // leaves no gap or placeholder.
    EXPECT_EQ(json_text(switches_json({a, FunctionScan{}, b})), R"J([
  {
    "addr": "0x1000",
    "kind": "thumb_tbb",
    "table": "0x1004",
    "cases_from_cmp": null,
    "targets": [
      "0x1010",
      "0x1010"
    ]
  },
  {
    "addr": "0x2000",
    "kind": "arm_add_pc",
    "table": "0x2008",
    "cases_from_cmp": 1,
    "targets": [
      "0x2020"
    ]
  }
])J");
}

TEST(JsonMaps, SmallRecordForms) {
    // An import record already holds its address as text; the other records here hold numbers that
    // are turned into hex on output.
    EXPECT_EQ(json_text(imports_json({{"0x3000", "stub", "_puts"}})),
              "[\n  {\n    \"addr\": \"0x3000\",\n    \"kind\": \"stub\",\n    \"name\": \"_puts\"\n  }\n]");
    EXPECT_EQ(json_text(objc_methods_json({{"-[View draw]", 0x1234, true}})),
              "[\n  {\n    \"name\": \"-[View draw]\",\n    \"imp\": \"0x1234\",\n    \"thumb\": true\n  }\n]");
    // An "at" of 0 is an ordinary number in this record, so it is written as "0x0" and not as
    // null.
    EXPECT_EQ(json_text(code_pointers_json({{"literal", 0, 0x1300, false, "start, same mode", 0x1300}})),
              "[\n  {\n    \"from\": \"literal\",\n    \"at\": \"0x0\",\n    \"target\": \"0x1300\",\n"
              "    \"thumb\": false,\n    \"hit\": \"start, same mode\",\n    \"function\": \"0x1300\"\n  }\n]");
    EXPECT_EQ(json_text(classes_json({{"Circle", 0x5100, "single", {"Shape"}, std::nullopt},
                                      {"Shape", 0x5200, "root", {}, 0x5000u}})),
              R"J([
  {
    "name": "Circle",
    "typeinfo": "0x5100",
    "kind": "single",
    "bases": [
      "Shape"
    ],
    "vtable": null
  },
  {
    "name": "Shape",
    "typeinfo": "0x5200",
    "kind": "root",
    "bases": [],
    "vtable": "0x5000"
  }
])J");
    // Only the two optional fields, import and target, can become null. addr is a plain number, so
    // 0 gives "0x0", and offset is signed and stays decimal.
    IndirectCallRecord c{0x1000, 0x1010, "virtual", -4, 0, true, 2, std::nullopt, std::nullopt};
    IndirectCallRecord d{0x1000, 0x1020, "import", 0, 0x4000, false, 0, "_memcpy", 0x1300u};
    EXPECT_EQ(json_text(indirect_calls_json({c, d})), R"J([
  {
    "function": "0x1000",
    "at": "0x1010",
    "kind": "virtual",
    "offset": -4,
    "addr": "0x0",
    "jump": true,
    "candidates": 2,
    "import": null,
    "target": null
  },
  {
    "function": "0x1000",
    "at": "0x1020",
    "kind": "import",
    "offset": 0,
    "addr": "0x4000",
    "jump": false,
    "candidates": 0,
    "import": "_memcpy",
    "target": "0x1300"
  }
])J");
}

TEST(JsonMaps, TextEscapesAndBrokenUtf8) {
    ordered_json j = ordered_json::array({"a\"b\\c\n\x01", "caf\xC3\xA9", std::string("x\xFFy")});
    EXPECT_EQ(json_text(j), "[\n  \"a\\\"b\\\\c\\n\\u0001\",\n  \"caf\xC3\xA9\",\n  \"x\xEF\xBF\xBDy\"\n]");
}

TEST(Utf8, ValidityAndReplacement) {
    struct Case {
        std::string in, out;
        bool valid;
    };
    // Valid text must come back unchanged. A sequence cut short gives one replacement for what is
    // there, but when the second byte can't follow the first, each byte is replaced by itself: C0
    // AF gives two and ED A0 80 gives three. The literals around "b" are split because b is a hex
    // digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"game.ipa", "game.ipa", true},
        {"caf\xC3\xA9", "caf\xC3\xA9", true},
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE", true},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
        {"\xC3", "\xEF\xBF\xBD", false},                           // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},       // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.valid);
        EXPECT_EQ(utf8_with_replacements(c.in), c.out);
    }
}

TEST(JsonFile, WritesReplacesAndReportsTheSystemError) {
    auto dir = std::filesystem::path(QVX_BINARY_DIR) / "tests-tmp" / "json_file";
    // Leftovers of an earlier run must go first; a stale "no/such" directory would make the
    // failing write below succeed.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the next write. It is longer than "[]", so a writer that did not truncate would leave its
    // tail behind.
    std::ofstream(dir / "functions.json") << "old text that is longer than the new one";
    ASSERT_TRUE(write_json_file(dir, "functions.json", ordered_json::array()));
    EXPECT_EQ(read_file(dir / "functions.json"), "[]");

    // The writer does not create missing parent directories; it returns the system's message
    // alone, without the path.
    Status missing = write_json_file(dir / "no" / "such", "x.json", ordered_json::array());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace qvx
