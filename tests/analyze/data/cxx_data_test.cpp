// Vtables, typeinfo and code pointers in data, on hand-laid images.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discover/classes.h"
#include "discover/data_pointers.h"
#include "discover/vtables.h"
#include "synthetic_image.h"

namespace qvx {
namespace {

using testing::SyntheticImage;

// __text is [0x1000, 0x2000); data from 0x3000; file-backed up to 0x5000.
SyntheticImage base_image() {
    // The file-backed part starts at 0x1000 and is 0x4000 bytes long, which gives the end at
    // 0x5000. Addresses the tests use above that, such as 0x5800, have no bytes in the file.
    SyntheticImage img(0x1000, 0x4000, 0x6000);
    img.text(0x1000, 0x1000);
    return img;
}

// It lies past the end of __text, and that is what the vtable tests rely on: a word that can't be
// code, placed after a candidate offset_to_top, marks the start of a new group.
constexpr uint32_t kTypeinfo = 0x3f00;  // any non-code word
// The 32-bit two's complement form of -8, which a record reports as the signed offset_to_top -8.
constexpr uint32_t kMinus8 = 0xfffffff8;

// slots_at is the address of the first slot, 8 bytes after the start of the group, because the
// offset_to_top and typeinfo words come first.
struct ExpectedGroup {
    int32_t offset_to_top;
    uint32_t slots_at;
    std::vector<uint32_t> slots;
};

void expect_groups(const VtableRecord& v, const std::vector<ExpectedGroup>& expected) {
    // Stops before the loop could index past the shorter list. It returns from this helper only,
    // so the calling test goes on to its next record.
    ASSERT_EQ(v.groups.size(), expected.size()) << v.class_name;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(v.groups[i].offset_to_top, expected[i].offset_to_top) << v.class_name << " group " << i;
        EXPECT_EQ(v.groups[i].slots_at, expected[i].slots_at) << v.class_name << " group " << i;
        EXPECT_EQ(v.groups[i].slots, expected[i].slots) << v.class_name << " group " << i;
    }
}

TEST(FindVtables, GroupsEndAtOffsetToTopAndKeepEmptySlots) {
    SyntheticImage img = base_image();
    // Two groups: the primary's slots stop at -8; a pure virtual 0 before a
    // code word stays; a 0 in the last word of the region stays.
    img.symbol("__ZTV4Tile", 0x3000).symbol("__ZTI4Tile", 0x3028);
    // The group starts at 0x3000 and its slots at 0x3008. The 0 at 0x3010 is kept as a slot
    // because the next word, 0x1021, is code. The -8 at 0x3018 is neither 0 nor code, so it closes
    // the group and opens the next, whose slots start at 0x3020. The typeinfo symbol at 0x3028
    // ends the region, which makes the 0 at 0x3024 its last word.
    img.word(0x3000, 0).word(0x3004, kTypeinfo).word(0x3008, 0x1001).word(0x300c, 0x1010);
    img.word(0x3010, 0).word(0x3014, 0x1021).word(0x3018, kMinus8).word(0x301c, kTypeinfo);
    img.word(0x3020, 0x1031).word(0x3024, 0);
    // A 0 followed by a non-code word is the next group's offset_to_top.
    img.symbol("__ZTV4Zero", 0x3100).symbol("after_zero", 0x3118);
    // Here the 0 at 0x310c is followed by a non-code word, unlike the one at 0x3010 above, so it
    // opens a second group with slots from 0x3114.
    img.word(0x3100, 0).word(0x3104, kTypeinfo).word(0x3108, 0x1001).word(0x310c, 0);
    img.word(0x3110, kTypeinfo).word(0x3114, 0x1041);
    // A group without slots ends the record; what follows is not read.
    img.symbol("__ZTV5Short", 0x3200).symbol("after_short", 0x3220);
    // The -4 at 0x320c opens a group whose first slot position, 0x3214, holds a non-code word.
    // That group is recorded with no slots, and the code word at 0x3218 must not show up anywhere.
    img.word(0x3200, 0).word(0x3204, kTypeinfo).word(0x3208, 0x1001).word(0x320c, 0xfffffffc);
    img.word(0x3210, kTypeinfo).word(0x3214, kTypeinfo).word(0x3218, 0x1051);
    // Two vtable symbols at one address both end at the next higher symbol.
    img.symbol("__ZTV1A", 0x3300).symbol("__ZTV1B", 0x3300).symbol("after_ab", 0x3310);
    img.word(0x3300, 0).word(0x3304, kTypeinfo).word(0x3308, 0x1001).word(0x330c, 0x1005);
    // A code word just past the end: it would appear as a third slot of A and B if their region
    // ran beyond the symbol at 0x3310.
    img.word(0x3310, 0x1009);
    // Not vtables.
    img.symbol("__ZTS4Tile", 0x3400).symbol("__ZTV", 0x3600).symbol("_g_table", 0x3500);
    MachoImage image = img.build();

    std::vector<VtableRecord> v = find_vtables(image);
    // Tile, Zero, Short, A, B and the bare __ZTV, by rising address. The __ZTS name and _g_table
    // give no record.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].class_name, "Tile");
    EXPECT_EQ(v[0].addr, 0x3000u);
    expect_groups(v[0], {{0, 0x3008, {0x1001, 0x1010, 0, 0x1021}}, {-8, 0x3020, {0x1031, 0}}});
    EXPECT_EQ(v[1].class_name, "Zero");
    expect_groups(v[1], {{0, 0x3108, {0x1001}}, {0, 0x3114, {0x1041}}});
    EXPECT_EQ(v[2].class_name, "Short");
    expect_groups(v[2], {{0, 0x3208, {0x1001}}, {-4, 0x3214, {}}});
    EXPECT_EQ(v[3].class_name, "A");
    expect_groups(v[3], {{0, 0x3308, {0x1001, 0x1005}}});
    EXPECT_EQ(v[4].class_name, "B");
    expect_groups(v[4], {{0, 0x3308, {0x1001, 0x1005}}});
    EXPECT_EQ(v[5].class_name, "__ZTV");  // does not demangle: the symbol itself
}

TEST(FindVtables, LastSymbolIsReadFor1024Bytes) {
    SyntheticImage img = base_image();
    img.symbol("_before", 0x3000).symbol("__ZTV4Last", 0x3800);
    img.word(0x3800, 0).word(0x3804, kTypeinfo);
    // Code words go on past 0x3c00, which is 0x3800 + 1024, so nothing but the size limit can end
    // the slots. The values rise by 4 with the address, so a slot's value tells where it was read.
    for (uint32_t a = 0x3808; a < 0x3d00; a += 4) img.word(a, 0x1001 + (a - 0x3808));
    std::vector<VtableRecord> v = find_vtables(img.build());
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].groups.size(), 1u);
    const std::vector<uint32_t>& slots = v[0].groups[0].slots;
    // The two header words take 8 of the 1024 bytes, which leaves 254 slots, the last of them at
    // 0x3bfc.
    ASSERT_EQ(slots.size(), (1024u - 8) / 4);
    EXPECT_EQ(slots.back(), 0x1001u + (0x3bfc - 0x3808));
}

TEST(FindVtables, UnreadableWordsStopTheRecord) {
    SyntheticImage img = base_image();
    // In the zero-fill tail: nothing can be read, so no group at all.
    img.symbol("__ZTV4Fill", 0x5800);
    // Slots run into the zero-fill tail and stop there.
    img.symbol("__ZTV4Edge", 0x4ff0);
    // The next symbol is far off at 0x5800, so it is the end of the file's bytes at 0x5000 that
    // stops this group after two slots.
    img.word(0x4ff0, 0).word(0x4ff4, kTypeinfo).word(0x4ff8, 0x1001).word(0x4ffc, 0x1005);
    std::vector<VtableRecord> v = find_vtables(img.build());
    ASSERT_EQ(v.size(), 2u);
    // Edge comes first although it was added second, since records are ordered by address.
    EXPECT_EQ(v[0].class_name, "Edge");
    expect_groups(v[0], {{0, 0x4ff8, {0x1001, 0x1005}}});
    EXPECT_EQ(v[1].class_name, "Fill");
    // A vtable symbol whose words can't be read still gets a record, just one without groups.
    EXPECT_TRUE(v[1].groups.empty());
}

// A typeinfo object starts with a pointer to a vtable of the C++ runtime, which the loader binds
// by name. Which of these three names is bound tells whether the class has no base, a single plain
// base, or the general form with a list of bases.
constexpr const char* kRootInfo = "__ZTVN10__cxxabiv117__class_type_infoE";
constexpr const char* kSingleInfo = "__ZTVN10__cxxabiv120__si_class_type_infoE";
constexpr const char* kMultipleInfo = "__ZTVN10__cxxabiv121__vmi_class_type_infoE";

TEST(TypeinfoNameAt, BindingThenSymbolAtStoredWord) {
    SyntheticImage img = base_image();
    img.symbol("__ZTI4Root", 0x3000).symbol("__ZTI5First", 0x3010).symbol("__ZTI6Second", 0x3010);
    img.word(0x3100, 0x3000);                                     // own typeinfo
    img.word(0x3104, 0x3000).bind(0x3104, "__ZTISt9exception");  // a binding wins
    img.word(0x3108, 0x3010);                                     // last symbol at an address wins
    img.word(0x310c, 0x3020);                                     // nothing there
    img.bind(0x5800, "__ZTI3Ext");                                // bound, not file-backed
    MachoImage image = img.build();
    // Built once from the image and handed to each lookup, which needs it for words that hold an
    // address instead of a binding.
    SymbolsByAddress symbols = data_symbols_by_address(image);

    struct Case {
        uint32_t at;
        std::optional<std::string> name;
    };
    // The two rows in the zero-fill tail differ only in the binding: 0x5800 is named by it without
    // any bytes to read, while 0x5804 has neither a binding nor a stored word.
    const std::vector<Case> cases = {
        {0x3100, "Root"},         {0x3104, "std::exception"}, {0x3108, "Second"},
        {0x310c, std::nullopt},   {0x5800, "Ext"},            {0x5804, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(typeinfo_name_at(image, symbols, c.at), c.name) << std::hex << c.at;
}

TEST(FindClasses, KindsBasesAndVtables) {
    SyntheticImage img = base_image();
    img.symbol("__ZTI4Root", 0x3000).bind(0x3000, kRootInfo);
    // A single-base typeinfo keeps its base pointer in the third word, so 0x3018 for the object at
    // 0x3010. In the next two lines that word is a binding to another library's class, and then an
    // address without a symbol.
    img.symbol("__ZTI6Single", 0x3010).bind(0x3010, kSingleInfo).word(0x3018, 0x3000);
    img.symbol("__ZTI7FromLib", 0x3020).bind(0x3020, kSingleInfo).bind(0x3028, "__ZTISt9exception");
    img.symbol("__ZTI4Lost", 0x3030).bind(0x3030, kSingleInfo).word(0x3038, 0x3f00);
    // Three bases, the middle one not found.
    img.symbol("__ZTI5Multi", 0x3040).bind(0x3040, kMultipleInfo).word(0x304c, 3);
    // In the general form the base count is the fourth word, here 3 at 0x304c, and the bases
    // follow from 0x3050 in pairs of 8 bytes. The second, at 0x3058, points to an address without
    // a typeinfo symbol.
    img.word(0x3050, 0x3000).word(0x3058, 0x3f00).word(0x3060, 0x3010);
    // Its first word has no binding, so the kind can't be told and no class is expected.
    img.symbol("__ZTI6NoBind", 0x3080).word(0x3080, 0x3000);
    // A pointer type has a typeinfo and a binding too, but not one of the three class kinds, so it
    // is left out.
    img.symbol("__ZTIPv", 0x3090).bind(0x3090, "__ZTVN10__cxxabiv119__pointer_type_infoE");
    img.symbol("__ZTI3FooXYZ", 0x30a0).bind(0x30a0, kRootInfo);
    // A corrupt base count is read for 64 bases only.
    img.symbol("__ZTI4Wide", 0x3100).bind(0x3100, kMultipleInfo).word(0x310c, 1000);
    // Entries from the 65th on name another class, so reading even one too many would put "Single"
    // among the bases.
    for (uint32_t i = 0; i < 70; ++i) img.word(0x3110 + 8 * i, i < 64 ? 0x3000 : 0x3010);
    img.symbol("_not_typeinfo", 0x3400).bind(0x3400, kRootInfo);
    MachoImage image = img.build();

    // Vtables are joined to classes by name alone. Root is there twice, and the later record,
    // 0x3700, is the one expected.
    std::vector<VtableRecord> vtables(3);
    vtables[0].class_name = "Root";
    vtables[0].addr = 0x3500;
    vtables[1].class_name = "Single";
    vtables[1].addr = 0x3600;
    vtables[2].class_name = "Root";
    vtables[2].addr = 0x3700;

    std::vector<ClassRecord> classes = find_classes(image, vtables);
    struct Expected {
        std::string name;
        uint32_t typeinfo;
        std::string kind;
        std::vector<std::string> bases;
        std::optional<uint32_t> vtable;
    };
    // A base that can't be named is dropped without leaving a gap: Multi keeps Root and Single of
    // its three, and Lost is listed with none. A symbol that doesn't demangle becomes the class
    // name as it stands.
    const std::vector<Expected> expected = {
        {"Root", 0x3000, "root", {}, 0x3700},
        {"Single", 0x3010, "single", {"Root"}, 0x3600},
        {"FromLib", 0x3020, "single", {"std::exception"}, std::nullopt},
        {"Lost", 0x3030, "single", {}, std::nullopt},
        {"Multi", 0x3040, "multiple", {"Root", "Single"}, std::nullopt},
        {"__ZTI3FooXYZ", 0x30a0, "root", {}, std::nullopt},
        {"Wide", 0x3100, "multiple", std::vector<std::string>(64, "Root"), std::nullopt},
    };
    ASSERT_EQ(classes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(classes[i].name, expected[i].name);
        EXPECT_EQ(classes[i].typeinfo, expected[i].typeinfo) << expected[i].name;
        EXPECT_EQ(classes[i].kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ(classes[i].bases, expected[i].bases) << expected[i].name;
        EXPECT_EQ(classes[i].vtable, expected[i].vtable) << expected[i].name;
    }
}

TEST(FindClasses, ImageWithoutBindingsHasNoClasses) {
    SyntheticImage img = base_image();
    // The typeinfo symbol alone isn't enough; without bindings there is nothing to tell its kind
    // by.
    img.symbol("__ZTI4Root", 0x3000).word(0x3000, 0x3f00);
    EXPECT_TRUE(find_classes(img.build(), {}).empty());
}

TEST(FindDataCodePointers, SectionKindsAlignmentAndFileBacking) {
    SyntheticImage img = base_image();
    // Each section holds one code word; only the kinds that may hold data
    // pointers are read.
    struct Sect {
        const char* seg;
        const char* name;
        uint32_t flags;
        bool read;
    };
    // The flags don't decide alone: __objc_methname has the same 0x0 as __objc_data and __const,
    // yet is skipped. __objc_methnamex, which fills the 16 bytes a Mach-O section name can have,
    // must be skipped as well, so an exact match on the shorter name isn't enough.
    const std::vector<Sect> sections = {
        {"__DATA", "__bss", 0x1, false},
        {"__DATA", "__common", 0xc, false},
        {"__TEXT", "__cstring", 0x2, false},
        {"__DATA", "__nl_symbol_ptr", 0x6, false},
        {"__DATA", "__la_symbol_ptr", 0x7, false},
        {"__TEXT", "__symbol_stub4", 0x8, false},
        {"__TEXT", "__stub_helper", 0x80000400, false},
        {"__TEXT", "__objc_methname", 0x0, false},
        {"__TEXT", "__objc_methnamex", 0x0, false},
        {"__DATA", "__mod_init_func", 0x9, true},
        {"__DATA", "__objc_data", 0x0, true},
        {"__TEXT", "__const", 0x0, true},
    };
    std::vector<CodePointerEntry> expected;
    uint32_t at = 0x3000;
    for (size_t i = 0; i < sections.size(); ++i, at += 0x10) {
        img.section(sections[i].seg, sections[i].name, at, 4, sections[i].flags);
        // The word is odd, so the entry is Thumb and its target has bit 0 cleared. For
        // __mod_init_func, the tenth row, that is 0x1191 at 0x3090 and target 0x1190. Distinct
        // values make a section read by mistake easy to recognise.
        img.word(at, 0x1101 + 0x10 * static_cast<uint32_t>(i));
        // Entries are compared by index at the end, so expected has to be filled by rising address
        // here and in the blocks below.
        if (sections[i].read) expected.push_back({"data", at, 0x1100 + 0x10 * static_cast<uint32_t>(i), true});
    }
    // __DATA,__const: Thumb, ARM, a data address, __text's end (excluded),
    // the last code byte.
    img.section("__DATA", "__const", 0x3200, 0x14);
    img.word(0x3200, 0x1235).word(0x3204, 0x1200).word(0x3208, 0x3000).word(0x320c, 0x2000).word(0x3210, 0x1fff);
    expected.push_back({"data", 0x3200, 0x1234, true});
    expected.push_back({"data", 0x3204, 0x1200, false});
    expected.push_back({"data", 0x3210, 0x1ffe, true});
    // An unaligned section: whole aligned words inside it only.
    img.section("__DATA", "__odd", 0x3302, 0x0b);
    // The section covers 0x3302 up to 0x330d. The word at 0x3300 starts before it and the one at
    // 0x330c would end at 0x3310, past it, which leaves 0x3304 and 0x3308.
    img.word(0x3300, 0x1301).word(0x3304, 0x1305).word(0x3308, 0x1309).word(0x330c, 0x130d);
    expected.push_back({"data", 0x3304, 0x1304, true});
    expected.push_back({"data", 0x3308, 0x1308, true});
    // A section running into the zero-fill tail.
    img.section("__DATA", "__data", 0x4ff8, 0x20);
    // The section claims 0x20 bytes, but the file's bytes end at 0x5000, so only its first two
    // words can be read.
    img.word(0x4ff8, 0x1401).word(0x4ffc, 0x1404);
    expected.push_back({"data", 0x4ff8, 0x1400, true});
    expected.push_back({"data", 0x4ffc, 0x1404, false});

    std::vector<CodePointerEntry> found = find_data_code_pointers(img.build());
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].from, "data");
        EXPECT_EQ(found[i].at, expected[i].at) << i;
        EXPECT_EQ(found[i].target, expected[i].target) << i;
        EXPECT_EQ(found[i].thumb, expected[i].thumb) << i;
    }
}

}  // namespace
}  // namespace qvx
