// Choosing the slice and walking the load commands: what is accepted, and a
// clear error (never a hang or a read outside the file) for what is broken.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "macho/macho_image.h"
#include "macho_builder.h"

namespace {

using namespace macho_builder;

// The unbroken slice that most cases start from: five load commands and 0x3000 bytes.
std::vector<uint8_t> library() { return Library().bytes(); }

// Takes its bytes by value, so the caller's slice stays whole for the next case and calls can be
// nested to change two fields.
std::vector<uint8_t> with32(std::vector<uint8_t> b, size_t at, uint32_t v) {
    put32(b, at, v);
    return b;
}

// Offsets in the usual library slice: the first load command is __PAGEZERO
// (56 bytes), then __TEXT (56 + 68) from offset 84.
constexpr size_t kFirstCmd = 28;
constexpr size_t kTextCmd = 28 + 56;

// Most cases change one field of a good slice. The whole message is compared, so a case that is
// rejected for some other reason than the one it was built for still fails.
TEST(ParseMachoFile, BrokenHeadersAndLoadCommandsGiveOneClearError) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    };
    const auto lib = library();
    // sizeofcmds sits at header offset 20, little-endian. The three low bytes are enough here: 56
    // + 124 + 124 + 56 + 24 = 384 bytes of commands.
    const uint32_t cmds_size = lib[20] | lib[21] << 8 | lib[22] << 16;

    Slice no_text;
    // The section is called __text but names __DATA as its segment, so a reader that matched on
    // the section name alone, or on the segment command around it, would wrongly accept it.
    no_text.commands.push_back(segment_command(Seg{"__TEXT", 0x1000, 0x1000, 0, 0x1000,
                                                   {Sect{"__text", "__DATA", 0x1800, 0x10, 0}}}));
    // An empty symbol table is present so that the lack of one cannot be the error reported.
    no_text.commands.push_back(symtab_command(0, 0, 0, 0));
    Slice no_symtab;
    no_symtab.commands.push_back(segment_command(Seg{"__TEXT", 0x1000, 0x1000, 0, 0x1000,
                                                     {Sect{"__text", "__TEXT", 0x1800, 0x10, 0}}}));
    // Gives the slice the 0x1000 file bytes its segment declares, which leaves the symbol table as
    // the one thing lacking.
    no_symtab.size = 0x1000;

    // 56 + 68 * n wraps to 72 in 32 bits: only a 64-bit sum sees the overrun.
    auto wrapping_nsects = with32(lib, kTextCmd + 48, 63161284);

    // The symtab command follows the four segments.
    constexpr size_t kSymtab = 28 + 56 + 124 + 124 + 56;
    Library bad_indirect;
    // The table starts inside the 0x3000-byte slice but 0x100 entries of 4 bytes end at 0x3300.
    bad_indirect.extra_commands.push_back(dysymtab_command(0x2F00, 0x100));

    // The numbers sit just over a limit or wrap past it. Commands 0 to 4 exist, so a large ncmds
    // fails at 5. Two sections need 56 + 136 = 192 bytes, but the __TEXT command has 124. A string
    // table at 0x2800 of 0xFFFFFF00 bytes would end at 0x2700 in 32 bits. 0x0CCCCCCD fat entries
    // of 20 bytes would wrap to 4 bytes.
    const Case cases[] = {
        {"three bytes", {0xCE, 0xFA, 0xED}, "file too short for a Mach-O header (3 bytes)"},
        {"64-bit magic", with32(lib, 0, 0xFEEDFACF), "not a 32-bit Mach-O slice"},
        {"big-endian magic", with32(lib, 0, 0xCEFAEDFE), "not a 32-bit Mach-O slice"},
        {"header cut short", {0xCE, 0xFA, 0xED, 0xFE, 12, 0, 0, 0, 9, 0}, "slice too short for a Mach-O header (10 bytes)"},
        {"sizeofcmds past the slice", with32(lib, 20, 0x10000),
         "load commands (0x10000 bytes) run past the end of the slice"},
        {"cmdsize 0", with32(lib, kFirstCmd + 4, 0), "load command 0 has cmdsize 0, below 8"},
        {"cmdsize 4", with32(lib, kTextCmd + 4, 4), "load command 1 has cmdsize 4, below 8"},
        {"cmdsize past sizeofcmds", with32(lib, kFirstCmd + 4, cmds_size + 8),
         "load command 0 runs past the end of the load commands"},
        {"ncmds beyond the commands", with32(lib, 16, 1000), "load command 5 runs past the end of the load commands"},
        {"segment shorter than its fixed part", with32(with32(lib, kFirstCmd + 4, 48), kFirstCmd + 48, 0),
         "segment command 0 too small (cmdsize 48)"},
        {"sections overrun the segment", with32(lib, kTextCmd + 48, 2), "segment command 1: 2 sections overrun the command"},
        {"section count wraps in 32 bits", wrapping_nsects, "segment command 1: 63161284 sections overrun the command"},
        {"symbol table past the slice", with32(lib, kSymtab + 12, 0x100000), "symbol table runs past the end of the slice"},
        {"string table wraps in 32 bits", with32(lib, kSymtab + 20, 0xFFFFFF00),
         "string table runs past the end of the slice"},
        {"indirect table past the slice", bad_indirect.bytes(), "indirect symbol table runs past the end of the slice"},
        {"no __TEXT,__text", no_text.bytes(), "no __TEXT,__text"},
        {"no symbol table", no_symtab.bytes(), "no symbol table"},
        {"fat, header cut short", {0xCA, 0xFE, 0xBA, 0xBE, 0, 0}, "fat header cut short"},
        {"fat, no entries", {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 0}, "fat file has no slices"},
        {"fat, table past the file", {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2, 0, 0, 0, 12},
         "fat table of 2 entries runs past the end of the file"},
        {"fat, count wraps in 32 bits", {0xCA, 0xFE, 0xBA, 0xBE, 0x0C, 0xCC, 0xCC, 0xCD},
         "fat table of 214748365 entries runs past the end of the file"},
    };
    for (const Case& c : cases) {
        auto image = qvx::parse_macho_file(c.file);
        ASSERT_FALSE(image.ok()) << c.what;
        EXPECT_EQ(image.error(), c.error) << c.what;
    }
}

TEST(ParseMachoFile, FatSliceOutsideTheFileIsAnError) {
    // The file is cut to 0x1800 bytes below. The first slice starts past that end; the other two
    // wrap in 32 bits, to ends of 0x10 and 1, and would look as if they fitted.
    for (auto [offset, size] : {std::pair{0x2000u, 0x10u}, {0xFFFFFFF0u, 0x20u}, {0x1000u, 0xFFFFF001u}}) {
        auto f = fat({{9, library()}});
        // The first fat entry begins at byte 8, with its offset at 16 and its size at 20. Fat
        // headers are big-endian, so the top byte goes first, unlike in put32.
        for (int k = 0; k < 4; ++k) f[16 + k] = uint8_t(offset >> (24 - 8 * k)), f[20 + k] = uint8_t(size >> (24 - 8 * k));
        f.resize(0x1800);
        auto image = qvx::parse_macho_file(f);
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error(), fmt::format("fat slice 0 (offset {:#x}, size {:#x}) lies outside the file", offset, size));
    }
}

TEST(ParseMachoFile, FatFileIsReadFromItsFirstSliceWhateverItsCpu) {
    Library first, second;
    first.symbol("_first", 0x0F, 1, 0, 0x1810);
    second.symbol("_second", 0x0F, 1, 0, 0x1810);
    // The subtypes given here go into the fat table alone; each slice's own header still says 9.
    // The two libraries differ in one symbol name, which tells which slice was read.
    auto image = qvx::parse_macho_file(fat({{6, first.bytes()}, {9, second.bytes()}, {11, second.bytes()}}));
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->slice_count, 3u);
    // The image holds the slice and not the fat file around it, so file offsets in its load
    // commands index these bytes directly.
    EXPECT_EQ(image->bytes, first.bytes());
    ASSERT_EQ(image->code_symbols.size(), 2u);
    // Index 0 is the library's own _start at 0x1800, which comes before _first at 0x1810.
    EXPECT_EQ(image->code_symbols[1].name, "_first");

    auto thin = qvx::parse_macho_file(second.bytes());
    ASSERT_TRUE(thin.ok());
    EXPECT_EQ(thin->slice_count, 1u);
}

TEST(ParseMachoFile, CpuTypeIsNotExamined) {
    // Header offset 4 is the CPU type and 8 the subtype. The layout is untouched, so the text
    // range must be the library's usual one.
    auto x86 = with32(with32(library(), 4, 7), 8, 3);
    auto image = qvx::parse_macho_file(x86);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->text_addr, 0x1800u);
    EXPECT_EQ(image->text_size, 0x100u);
}

TEST(ParseMachoFile, SectionNamesAndTheCodeSection) {
    Library lib;
    // This name fills the 16-byte field with no terminating zero, so the reader has to stop at the
    // field's width and not run on into the segment name.
    lib.segments[2].sections.push_back(Sect{"__sixteen_chars_", "__DATA", 0x2100, 8, 0});
    // The byte 0xFF is not valid UTF-8. The name is expected back with U+FFFD, bytes EF BF BD, in
    // its place.
    lib.segments[2].sections.push_back(Sect{"bad\xff", "__DATA", 0x2108, 8, 0});
    // A second __text later on does not replace the first.
    lib.segments[2].sections.push_back(Sect{"__text", "__TEXT", 0x2110, 4, 0});
    auto image = qvx::parse_macho_file(lib.bytes());
    ASSERT_TRUE(image.ok()) << image.error();
    // The library's __text and __data come first, then the three added here, so the added ones are
    // indices 2 to 4.
    ASSERT_EQ(image->sections.size(), 5u);
    EXPECT_EQ(image->sections[2].sectname, "__sixteen_chars_");
    EXPECT_EQ(image->sections[2].segname, "__DATA");
    EXPECT_EQ(image->sections[3].sectname, "bad\xEF\xBF\xBD");
    EXPECT_EQ(image->text_addr, 0x1800u);

    const qvx::Section* text = qvx::image_find_section(*image, "__TEXT", "__text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->addr, 0x1800u);
    // The flags tell the two __text sections apart: the library's own has 0x80000400, the later
    // one 0.
    EXPECT_EQ(text->flags, 0x80000400u);
    // The segment name comes first and both names must match the same section. Swapped names, or
    // one name given twice, find nothing even though the strings occur in the image.
    EXPECT_EQ(qvx::image_find_section(*image, "__text", "__TEXT"), nullptr);
    EXPECT_EQ(qvx::image_find_section(*image, "__TEXT", "__TEXT"), nullptr);
    EXPECT_EQ(qvx::image_find_section(*image, "__text", "__text"), nullptr);
    EXPECT_EQ(qvx::image_find_section(*image, "__data", "__DATA"), nullptr);
}

}  // namespace
