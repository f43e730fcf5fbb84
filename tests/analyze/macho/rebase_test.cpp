// Moving a library by its rebase opcodes: what each opcode names, the errors
// that leave no image, and how every address of the record moves.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "macho/macho_image.h"
#include "macho_builder.h"

namespace {

using namespace macho_builder;

// File offset of the rebase stream. The bind stream starts at 0x2E00, so a rebase stream longer
// than 0x200 bytes would overlap it.
constexpr uint32_t kRebase = 0x2C00;

// The usual library (base 0x1000) whose __DATA words (file 0x1000..0x2000)
// hold 0x00A00000 + their offset, with a rebase stream and, to see them move,
// an import stub, a bound pointer with an addend and an export trie.
Library movable(const std::vector<uint8_t>& rebase, bool dyld_info = true) {
    Library lib;
    // Each word differs from its neighbours, so a wrong move shows which word was read. The word
    // at 0x10 is 0x00A00010.
    for (uint32_t off = 0; off < 0x1000; off += 4) {
        std::vector<uint8_t> w;
        add32(w, 0x00A00000 + off);
        lib.data[0x1000 + off] = w;
    }
    lib.symbol("_puts", 0x01, 0, 0, 0);
    lib.symbol("_table", 0x0F, 2, 0, 0x2010);
    // Four bytes of 4-byte stubs make one entry, so the image lists a single import, at 0x1F00.
    lib.segments[1].sections.push_back(Sect{"__stubs", "__TEXT", 0x1F00, 4, 8, 0, 4});
    // Becomes segment 4, after the four the library already has. Its size of zero is the point: a
    // move must leave its address alone.
    lib.segments.push_back(Seg{"__EMPTY", 0x9000, 0, 0, 0, {}});
    lib.extra_commands.push_back(dysymtab_command(0x2A00, 1));
    lib.data[0x2A00] = {2, 0, 0, 0};
    // Without this command the file still parses, but it carries no rebase stream, so only a
    // request that moves nothing can succeed.
    if (dyld_info) {
        // Segment 2, offset 0x20, name _x, addend 8, one bind, DONE: a single record at 0x2020.
        std::vector<uint8_t> bind{0x72, 0x20, 0x11, 0x40, '_', 'x', 0, 0x60, 0x08, 0x90, 0x00};
        // The root has no export and one child, _t, at trie offset 6. That node's two terminal
        // bytes are flags 0 and address 0x10, counted from the image base 0x1000.
        std::vector<uint8_t> trie{0x00, 0x01, '_', 't', 0x00, 0x06, 0x02, 0x00, 0x10, 0x00};  // _t -> 0x1010
        DyldInfo d{kRebase, uint32_t(rebase.size()), 0x2E00, uint32_t(bind.size()), 0, 0, 0x2F00, uint32_t(trie.size())};
        lib.extra_commands.push_back(dyld_info_command(d));
        lib.data[kRebase] = rebase;
        lib.data[0x2E00] = bind;
        lib.data[0x2F00] = trie;
    }
    return lib;
}

// 0x1000 becomes the ULEB bytes 0x80 0x20. A value from 0x80 to 0xFF goes out as one bare byte, so
// as an operand it is a ULEB whose continuation is still to come; the cut-off case relies on this.
std::vector<uint8_t> stream(std::initializer_list<uint64_t> ops) {
    // Values above 0xFF are ULEB operands; everything else is an opcode byte
    // or a one-byte ULEB.
    std::vector<uint8_t> s;
    for (uint64_t v : ops) {
        if (v > 0xFF)
            uleb(s, v);
        else
            s.push_back(uint8_t(v));
    }
    return s;
}

// The __DATA offsets whose words changed.
std::set<uint32_t> moved_words(const qvx::MachoImage& before, const qvx::MachoImage& after) {
    std::set<uint32_t> out;
    EXPECT_EQ(before.bytes.size(), after.bytes.size());
    for (size_t i = 0; i < before.bytes.size(); ++i)
        if (before.bytes[i] != after.bytes[i]) {
            // Header and load commands must stay as they were in the file: a move changes the
            // parsed record and the named words, not the bytes that describe them.
            EXPECT_TRUE(i >= 0x1000 && i < 0x2000) << "byte " << i << " outside __DATA changed";
            // Bytes are compared, words reported. Sliding 0x00A00010 by 0x00400000 changes only
            // its third byte, at offset 0x12, which rounds down to 0x10.
            out.insert(uint32_t(i - 0x1000) & ~3u);
        }
    return out;
}

TEST(RebaseImage, EachOpcodeNamesItsWords) {
    struct Case {
        const char* what;
        std::vector<uint8_t> ops;
        // Offsets within __DATA, not addresses: 0x10 stands for 0x2010 before the move and
        // 0x00402010 after it.
        std::set<uint32_t> words;
    };
    // An entry moves the position on by 4, and any extra operand is added to that. So 0x70 with 8
    // goes from 0 to 0xC, and 0x80 with count 3 and skip 4 steps by 8: 0, 8, 0x10. Immediate 3 of
    // 0x43 is scaled by 4 to 0xC. Segment 9 does no harm until an entry uses it.
    const Case cases[] = {
        {"one entry, no DONE at the end", stream({0x11, 0x22, 0x10, 0x51}), {0x10}},
        {"text-relative types are still pointers", stream({0x12, 0x22, 0x10, 0x51, 0x13, 0x51}), {0x10, 0x14}},
        {"IMM_TIMES", stream({0x22, 0x00, 0x53}), {0x0, 0x4, 0x8}},
        {"ADD_ADDR_IMM_SCALED", stream({0x22, 0x00, 0x43, 0x51}), {0xC}},
        {"ADD_ADDR_ULEB", stream({0x22, 0x00, 0x30, 0x20, 0x51}), {0x20}},
        {"ADD_ADDR_ULEB wraps downwards", stream({0x22, 0x10, 0x30, 0xFFFFFFF8, 0x51}), {0x8}},
        {"a ULEB above 32 bits counts by its low bits", stream({0x22, 0x100000010, 0x51}), {0x10}},
        {"ULEB_TIMES", stream({0x22, 0x00, 0x60, 0x03}), {0x0, 0x4, 0x8}},
        {"ADD_ADDR_ULEB after the entry", stream({0x22, 0x00, 0x70, 0x08, 0x51}), {0x0, 0xC}},
        {"ULEB_TIMES_SKIPPING_ULEB", stream({0x22, 0x00, 0x80, 0x03, 0x04}), {0x0, 0x8, 0x10}},
        {"DONE ends the stream", stream({0x22, 0x00, 0x51, 0x00, 0x51, 0x9A}), {0x0}},
        {"a bad segment that names nothing", stream({0x29, 0x00, 0x22, 0x04, 0x51}), {0x4}},
        {"the last word of the file bytes", stream({0x22, 0xFFC, 0x51}), {0xFFC}},
    };
    for (const Case& c : cases) {
        const auto file = movable(c.ops).bytes();
        // The unmoved parse of the same file is the baseline, so every differing byte comes from
        // the move.
        auto before = qvx::parse_macho_file(file);
        auto after = qvx::rebase_image(file, 0x00401000);
        ASSERT_TRUE(before.ok()) << before.error();
        ASSERT_TRUE(after.ok()) << c.what << ": " << after.error();
        // Comparing the whole set catches words moved by mistake as well as words missed; the loop
        // below then checks the size of the slide.
        EXPECT_EQ(moved_words(*before, *after), c.words) << c.what;
        for (uint32_t off : c.words)
            EXPECT_EQ(qvx::image_read_u32(*after, 0x00402000 + off), 0x00A00000 + off + 0x00400000) << c.what;
    }
}

TEST(RebaseImage, BadStreamsGiveAnErrorAndNoImage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> ops;
        std::string error;
    };
    // Offsets are checked before they become addresses: 0x2000 + 0xFFFFF000 would wrap to 0x1000,
    // the start of __TEXT. A skip of 0xFFFFFFFC plus the 4 of the entry is a step of 0, so the
    // position never leaves the segment and only the limit on entries ends the run. With no skip,
    // the run fails at 0x1000, after the last word at 0xFFC.
    const Case cases[] = {
        {"opcode 0x90", stream({0x22, 0x00, 0x51, 0x90}), "unknown rebase opcode 0x90"},
        {"opcode 0x9a", stream({0x9A}), "unknown rebase opcode 0x9a"},
        {"opcode 0xf0", stream({0xF0}), "unknown rebase opcode 0xf0"},
        {"segment past the table", stream({0x29, 0x00, 0x51}), "rebase: bad segment"},
        {"into the zero-fill part", stream({0x22, 0x1000, 0x51}),
         "rebase: entry at offset 0x1000 of segment 2 lies outside its file bytes"},
        {"straddling the end of the file bytes", stream({0x22, 0xFFE, 0x51}),
         "rebase: entry at offset 0xffe of segment 2 lies outside its file bytes"},
        {"a segment without file bytes", stream({0x20, 0x10, 0x51}),
         "rebase: entry at offset 0x10 of segment 0 lies outside its file bytes"},
        {"wrapping back onto the header", stream({0x22, 0xFFFFF000, 0x51}),
         "rebase: entry at offset 0xfffff000 of segment 2 lies outside its file bytes"},
        {"into the next segment's file bytes", stream({0x21, 0x1000, 0x51}),
         "rebase: entry at offset 0x1000 of segment 1 lies outside its file bytes"},
        {"2^32 - 1 entries in place", stream({0x22, 0x00, 0x80, 0xFFFFFFFF, 0xFFFFFFFC}),
         "rebase: more entries than words in the file"},
        {"2^32 - 1 entries running off", stream({0x22, 0x00, 0x60, 0xFFFFFFFF}),
         "rebase: entry at offset 0x1000 of segment 2 lies outside its file bytes"},
        {"a good entry, then a bad one", stream({0x22, 0x00, 0x51, 0x29, 0x00, 0x51}), "rebase: bad segment"},
        {"segment offset cut off", stream({0x22}), "rebase: value cut off by the end of the stream"},
        {"ULEB cut off", stream({0x22, 0x80}), "rebase: value cut off by the end of the stream"},
        {"count cut off", stream({0x22, 0x00, 0x60}), "rebase: value cut off by the end of the stream"},
        {"skip cut off", stream({0x22, 0x00, 0x80, 0x02}), "rebase: value cut off by the end of the stream"},
        {"add cut off", stream({0x22, 0x00, 0x70}), "rebase: value cut off by the end of the stream"},
    };
    for (const Case& c : cases) {
        // In the cases where a good entry comes before the bad one, the whole result must still be
        // an error, not a partly moved image.
        auto image = qvx::rebase_image(movable(c.ops).bytes(), 0x00401000);
        ASSERT_FALSE(image.ok()) << c.what;
        EXPECT_EQ(image.error(), c.error) << c.what;
    }

    // The missing information matters only because the new base differs from 0x1000; the next test
    // passes the same file without a real move.
    auto no_info = qvx::rebase_image(movable({}, false).bytes(), 0x00401000);
    ASSERT_FALSE(no_info.ok());
    EXPECT_EQ(no_info.error(), "no dyld info: the image can't be moved");

    auto far = movable(stream({0x22, 0x00, 0x51})).bytes();
    // Load commands follow the 28-byte header of a 32-bit Mach-O file. The walk steps by the size
    // stored 4 bytes into each command until it meets the dyld info command, which this library is
    // sure to have.
    size_t cmd = 28;
    // The top byte is widened to uint32_t before its shift, because 0x80 shifted by 24 does not
    // fit in an int.
    auto word = [&](size_t at) { return uint32_t(far[at] | far[at + 1] << 8 | far[at + 2] << 16) | uint32_t(far[at + 3]) << 24; };
    while (word(cmd) != 0x80000022) cmd += word(cmd + 4);
    // Only the offset is patched; the size in the following word stays 3.
    put32(far, cmd + 8, 0x2FFF);  // rebase_off: its 3 bytes run past the end
    auto past = qvx::rebase_image(far, 0x00401000);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), "rebase information runs past the end of the file");
}

TEST(RebaseImage, NoMoveWithoutANewBaseOrAtTheOwnBase) {
    const auto file = movable({}, false).bytes();
    auto parsed = qvx::parse_macho_file(file);
    ASSERT_TRUE(parsed.ok());
    // The own base is the 0x1000 of __TEXT, not the 0 of __PAGEZERO. Both values must succeed
    // although the file has no dyld info.
    for (std::optional<uint32_t> base : {std::optional<uint32_t>(), std::optional<uint32_t>(0x1000)}) {
        auto image = qvx::rebase_image(file, base);
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_EQ(image->bytes, parsed->bytes);
        EXPECT_EQ(image->text_addr, 0x1800u);
        EXPECT_EQ(image->imports[0].addr, "0x1f00");
    }
}

TEST(RebaseImage, EveryAddressOfTheRecordMoves) {
    const auto file = movable(stream({0x22, 0x10, 0x51})).bytes();
    auto before = qvx::parse_macho_file(file);
    ASSERT_TRUE(before.ok());
    ASSERT_EQ(before->bind_names.size(), 1u);
    ASSERT_EQ(before->exports.size(), 1u);
    for (uint32_t new_base : {0x1100u, 0x800u}) {  // up by 0x100; down, a slide of 0xfffff800
        SCOPED_TRACE(new_base);
        // Unsigned arithmetic lets one formula serve both directions: 0x2010 + 0xFFFFF800 wraps to
        // 0x1810, which is 0x800 lower.
        const uint32_t slide = new_base - 0x1000;
        auto after = qvx::rebase_image(file, new_base);
        ASSERT_TRUE(after.ok()) << after.error();
        // The slide counts twice here: once for where the word is found, once for the pointer
        // stored in it.
        EXPECT_EQ(qvx::image_read_u32(*after, 0x2010 + slide), 0x00A00010 + slide);

        ASSERT_EQ(after->segments.size(), 5u);
        // __PAGEZERO moves too, although it has no file bytes; moving down, its 0 becomes
        // 0xFFFFF800.
        const uint32_t vmaddr[] = {0x0 + slide, 0x1000 + slide, 0x2000 + slide, 0x4000 + slide, 0x9000};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(after->segments[i].vmaddr, vmaddr[i]) << i;  // __EMPTY has no size: it stays
            EXPECT_EQ(after->segments[i].fileoff, before->segments[i].fileoff);
            EXPECT_EQ(after->segments[i].vmsize, before->segments[i].vmsize);
            EXPECT_EQ(after->segments[i].filesize, before->segments[i].filesize);
        }
        for (size_t i = 0; i < after->sections.size(); ++i)
            EXPECT_EQ(after->sections[i].addr, before->sections[i].addr + slide);
        EXPECT_EQ(after->text_addr, 0x1800 + slide);
        EXPECT_EQ(after->text_size, 0x100u);
        // _start is stored as 0x1801; the Thumb bit is already off before the slide is added.
        EXPECT_EQ(after->code_symbols[0].addr, 0x1800 + slide);
        EXPECT_EQ(after->data_symbols[0].addr, 0x2010 + slide);
        // Import addresses are kept as hex text, so they have to be formatted again: 0x1F00 +
        // 0x100 is 0x2000, and 0x1F00 - 0x800 is 0x1700.
        EXPECT_EQ(after->imports[0].addr, new_base == 0x1100 ? "0x2000" : "0x1700");
        EXPECT_EQ(after->bind_names, (std::unordered_map<uint32_t, std::string>{{0x2020 + slide, "_x"}}));
        // Only the key is an address. The addend 8 must not slide.
        EXPECT_EQ(after->bind_addends, (std::unordered_map<uint32_t, uint32_t>{{0x2020 + slide, 8}}));
        EXPECT_EQ(after->exports[0].addr, 0x1010 + slide);
        EXPECT_EQ(after->slice_count, 1u);
    }
}

TEST(RebaseImage, TakesTheArmv7SliceOfAFatFile) {
    const auto lib = movable(stream({0x22, 0x10, 0x51})).bytes();
    Library other;
    other.symbol("_other", 0x0F, 1, 0, 0x1810);

    // The wanted slice sits in the middle, so taking the first or the last one would fail.
    auto image = qvx::rebase_image(fat({{6, other.bytes()}, {9, lib}, {11, other.bytes()}}), 0x00401000);
    ASSERT_TRUE(image.ok()) << image.error();
    // Counts the slices of the fat file, not just the one that was taken.
    EXPECT_EQ(image->slice_count, 3u);
    EXPECT_EQ(image->data_symbols[0].name, "_table");
    // 0x00A00010 + 0x00400000. The stream's file offsets count from the start of the slice, not of
    // the fat file.
    EXPECT_EQ(qvx::image_read_u32(*image, 0x00402010), 0x00E00010u);

    // Subtype 11 is no substitute for 9, even with the right library in it. No new base is given,
    // so the error comes from choosing a slice and not from moving.
    auto none = qvx::rebase_image(fat({{6, other.bytes()}, {11, lib}}), std::nullopt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no armv7 slice");
}

}  // namespace
