// Seeds taken from the image before the passes: code symbols inside the
// code, methods, vtable slots with their code pointers, the initialiser and
// terminator functions, and the ARM prologue scan; the sections of code
// beside __text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "code_image.h"
#include "discover/discovery_passes.h"

#include <sstream>

namespace qvx {
namespace {

using test::code_image;
using test::halves;
using ::testing::ElementsAre;

// ARM at 0x2000, a Thumb function at 0x200c that ends at 0x2016 (2 mod 4),
// then ARM again. Push patterns hide at unaligned addresses.
const std::vector<uint32_t> kCode = {
    0xE92D40F0,              // 2000 push {r4-r7, lr}: first word of __text
    0xE92D40F0,              // 2004 push again: the same prologue
    0xE8BD80F0,              // 2008 pop {r4-r7, pc}
    halves(0xB580, 0x40F0),  // 200c push {r7, lr}; 200e: with 2010 an unaligned push word
    halves(0xE92D, 0xBD80),  // 2010; 2012 pop {r7, pc}
    halves(0x0000, 0x40F0),  // 2014; 2016: with 2018 an unaligned push word
    halves(0xE92D, 0x0000),  // 2018
    0xE92D4010,              // 201c push {r4, lr}
    0xE8BD8010,              // 2020 pop {r4, pc}
};

std::vector<std::pair<uint32_t, std::vector<Source>>> entries(const FunctionMap& map) {
    std::vector<std::pair<uint32_t, std::vector<Source>>> out;
    for (const auto& [addr, e] : map) out.push_back({addr, e.sources});
    return out;
}

TEST(Seeds, ProloguesOutsideThumbCodeAndOnlyAligned) {
    MachoImage image = code_image(0x2000, kCode);
    FunctionMap map;
    add_seed(map, 0x200c, true, Source::symbol, "_thumb");
    add_seed(map, 0x2016, false, Source::objc, "-[A odd]");
    scan_for_prologues(image, map);
    using E = std::pair<uint32_t, std::vector<Source>>;
    EXPECT_THAT(entries(map), ElementsAre(E{0x2000, {Source::prologue}}, E{0x200c, {Source::symbol}},
                                          E{0x2016, {Source::objc}}, E{0x201c, {Source::prologue}}));
}

TEST(Seeds, FromSymbolsMethodsVtablesAndData) {
    MachoImage image = code_image(0x2000, kCode);
    image.code_symbols = {
        {"_arm", 0x2000, false},
        {"_thumb", 0x200c, true},
        {"_past_the_end", 0x2024, false},  // a stray symbol outside __text
        {"_far", 0x9000, true},
    };
    ObjcMethodList objc;
    objc.methods = {{"-[A m]", 0x200c, true}, {"-[A n]", 0x201c, false}, {"-[A far]", 0x8000, false}};
    std::vector<VtableRecord> vtables = {
        {"V", 0x6000, {{0, 0x6008, {0x2001, 0, 0x9001, 0x200d}}, {-4, 0x6020, {0x2001}}}}};
    std::vector<CodePointerEntry> data = {{"data", 0x7000, 0x2008, false}};
    SeededMap seeded = seed_functions(image, objc, vtables, data);

    using E = std::pair<uint32_t, std::vector<Source>>;
    // The vtable's Thumb word 0x2001 makes no Thumb function of the ARM symbol at 0x2000.
    EXPECT_THAT(entries(seeded.map),
                ElementsAre(E{0x2000, {Source::symbol, Source::vtable, Source::prologue}},
                            E{0x200c, {Source::symbol, Source::objc, Source::vtable}},
                            E{0x201c, {Source::objc, Source::prologue}}));
    EXPECT_FALSE(seeded.map.at(0x2000).thumb);
    EXPECT_EQ(seeded.map.at(0x200c).name, "_thumb");
    EXPECT_EQ(seeded.map.at(0x201c).name, "-[A n]");
    ASSERT_EQ(seeded.code_pointers.size(), 4u);
    const CodePointerEntry want[] = {{"vtable", 0x6008, 0x2000, true},
                                     {"vtable", 0x6014, 0x200c, true},
                                     {"vtable", 0x6020, 0x2000, true},
                                     {"data", 0x7000, 0x2008, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seeded.code_pointers[i].from, want[i].from);
        EXPECT_EQ(seeded.code_pointers[i].at, want[i].at);
        EXPECT_EQ(seeded.code_pointers[i].target, want[i].target);
        EXPECT_EQ(seeded.code_pointers[i].thumb, want[i].thumb);
    }
}

// Initialiser and terminator words name functions whatever their code looks
// like, in the mode of their bit 0; seeded before the prologue scan, a Thumb
// one hides the push-like words inside it.
TEST(Seeds, InitialiserAndTerminatorPointersAreFunctions) {
    MachoImage image = code_image(0x2000, kCode);
    // A data segment at 0x8000 with three sections of pointers.
    const std::vector<uint32_t> data = {0x200d, 0x9001, 0x2020,  // __mod_init_func (type 9)
                                        0x2018,                  // __mod_term_func (type 10)
                                        0x2010};                 // __const: only a data pointer
    const uint32_t fileoff = static_cast<uint32_t>(image.bytes.size());
    image.bytes.resize(fileoff + data.size() * 4);
    std::memcpy(image.bytes.data() + fileoff, data.data(), data.size() * 4);
    image.segments.push_back({0x8000, 0x1000, fileoff, static_cast<uint32_t>(data.size() * 4)});
    image.sections.push_back({"__DATA", "__mod_init_func", 0x8000, 10, 0x9});  // 2 words and a bit
    image.sections.push_back({"__DATA", "__mod_term_func", 0x800c, 4, 0xA});
    image.sections.push_back({"__DATA", "__const", 0x8010, 4, 0x0});
    SeededMap seeded = seed_functions(image, {}, {}, {});

    using E = std::pair<uint32_t, std::vector<Source>>;
    EXPECT_THAT(entries(seeded.map),
                ElementsAre(E{0x2000, {Source::prologue}}, E{0x200c, {Source::code_pointer}},
                            E{0x2018, {Source::code_pointer}}, E{0x201c, {Source::prologue}}));
    EXPECT_TRUE(seeded.map.at(0x200c).thumb);
    EXPECT_FALSE(seeded.map.at(0x2018).thumb);
    // 0x2020 lies in the third word, past the section's 10 bytes.
    EXPECT_FALSE(seeded.map.contains(0x2020));
    EXPECT_TRUE(seeded.code_pointers.empty());
}

// Which sections of an image hold its code: __text and the other sections
// of __TEXT marked as holding instructions, in the file; never stubs.
TEST(Seeds, CodeIsTextAndTheSectionsOfInstructionsBesideIt) {
    MachoImage image = code_image(0x2000, std::vector<uint32_t>(0x100, 0));  // __TEXT 0x2000..0x2400 in the file
    image.segments.push_back({0x8000, 0x1000, 0x400, 0});                    // __DATA without file bytes
    image.text_size = 0x40;
    image.sections[0].size = 0x40;
    struct Case {
        Section section;
        bool code;
    };
    const Case cases[] = {
        {{"__TEXT", "__StaticInit", 0x2200, 0x20, 0x80000400}, true},
        {{"__TEXT", "__textcoal_nt", 0x2100, 0x10, 0x8000000B}, true},
        {{"__TEXT", "__some", 0x2300, 0x10, 0x00000400}, true},  // some instructions only
        {{"__TEXT", "__symbol_stub4", 0x2040, 0x10, 0x80000408}, false},
        {{"__TEXT", "__stub_helper", 0x2050, 0x10, 0x80000400}, false},
        {{"__TEXT", "__const", 0x2060, 0x10, 0x0}, false},
        {{"__TEXT", "__overlap", 0x2030, 0x20, 0x80000400}, false},  // runs into __text
        {{"__TEXT", "__past_file", 0x23F0, 0x20, 0x80000400}, false},
        {{"__TEXT", "__empty", 0x2380, 0, 0x80000400}, false},
        {{"__DATA", "__code", 0x8000, 0x10, 0x80000400}, false},
    };
    for (const Case& c : cases) image.sections.push_back(c.section);
    const ImageCode code = image_code(image);
    EXPECT_EQ(code.text_addr, 0x2000u);
    EXPECT_EQ(code.text_size, 0x40u);
    std::ostringstream ranges;
    for (const CodeRange& r : code.more) ranges << std::hex << r.begin << ".." << r.end << " ";
    EXPECT_EQ(ranges.str(), "2100..2110 2200..2220 2300..2310 ");
}

// An initialiser in a section of code after the stubs: seeded by its
// pointer and found by the prologue scan, its call into the same section
// makes a function, and no extent covers the stubs between.
TEST(Seeds, CodeBesideTextIsSeededScannedAndBounded) {
    const std::vector<uint32_t> words = {
        0xE92D4010, 0xE8BD8010,  // 2000 __text: push {r4, lr}; pop {r4, pc}
        0xE92D4010, 0xE8BD8010,  // 2008
        0xE92D4010, 0xE8BD8010,  // 2010 __symbol_stub4: stub words that look like a prologue
        0xE92D4010,              // 2018 __StaticInit: push {r4, lr}
        0xEB000001,              // 201c bl 0x2028
        0xEBFFFFF8,              // 2020 bl 0x2008
        0xE8BD8010,              // 2024 pop {r4, pc}
        0xE12FFF1E,              // 2028 bx lr: a leaf only a call reaches
        0x00002018,              // 202c (__DATA,__mod_init_func in the file's next page)
    };
    MachoImage image = code_image(0x2000, words);
    image.segments[0] = {0x2000, 0x2c, 0, 0x2c};
    image.segments.push_back({0x8000, 0x1000, 0x2c, 4});
    image.text_size = 0x10;
    image.sections[0].size = 0x10;
    image.sections.push_back({"__TEXT", "__symbol_stub4", 0x2010, 0x8, 0x80000408});
    image.sections.push_back({"__TEXT", "__StaticInit", 0x2018, 0x14, 0x80000400});
    image.sections.push_back({"__DATA", "__mod_init_func", 0x8000, 4, 0x9});

    std::ostringstream lines;
    const DiscoveryResult found = run_discovery_passes(image, seed_functions(image, {}, {}, {}), lines);
    using E = std::pair<uint32_t, std::vector<Source>>;
    EXPECT_THAT(entries(found.map), ElementsAre(E{0x2000, {Source::prologue}}, E{0x2008, {Source::prologue}},
                                                E{0x2018, {Source::code_pointer, Source::prologue}},
                                                E{0x2028, {Source::bl_target}}));
    std::ostringstream extents;
    for (const Extent& e : found.extents) extents << std::hex << e.start << ".." << e.end << " ";
    EXPECT_EQ(extents.str(), "2000..2008 2008..2010 2018..2028 2028..202c ");
}

}  // namespace
}  // namespace qvx
