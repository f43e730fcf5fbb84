// The reader against llvm-objdump-14 and llvm-nm-14 on images from the
// fixture linker: an executable, libraries at a base and at 0, both slices of
// a fat file, and an object file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "macho/macho_image.h"
#include "objdump_oracle.h"

namespace {

using macho_oracle::Dump;

using qvx::testing::read_file_bytes;

std::string fixture(const std::string& name) { return std::string(QVX_FIXTURE_DIR) + "/" + name; }

// Without an arch the tools get no --arch option, which suits thin files. For a fat file the arch
// must name the slice that the reader takes, or the two sides describe different code.
Dump oracle(const std::string& path, const std::string& arch = "") {
    return macho_oracle::dump(QVX_LLVM_OBJDUMP, QVX_LLVM_NM, path, arch);
}

struct Case {
    const char* file;
    const char* arch;  // the slice the reader should take, for fat files
    bool armv7_reader; // read through rebase_image (no move) instead of parse_macho_file
    uint32_t slices;
};

// The fat library appears twice because the two entry points choose differently: parse_macho_file
// takes the first slice, rebase_image the armv7 one. The last row sends a thin library through
// rebase_image as well, where no move must give the same record as a plain parse.
const Case kCases[] = {
    {"macho_app", "", false, 1},
    {"macho_lib.dylib", "", false, 1},
    {"macho_arm_lib.dylib", "", false, 1},
    {"macho_app.o", "", false, 1},
    {"macho_fat.dylib", "armv6", false, 2},  // the first slice, whatever it is
    {"macho_fat.dylib", "armv7", true, 2},
    {"macho_lib.dylib", "", true, 1},
};

qvx::Result<qvx::MachoImage> read(const Case& c) {
    const auto bytes = read_file_bytes(fixture(c.file));
    return c.armv7_reader ? qvx::rebase_image(bytes, std::nullopt) : qvx::parse_macho_file(bytes);
}

// Each test below runs once for each row of kCases, reading the image and the tool output afresh.
class AgainstObjdump : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstObjdump, SegmentsAndSections) {
    const Case& c = GetParam();
    auto image = read(c);
    ASSERT_TRUE(image.ok()) << image.error();
    const Dump d = oracle(fixture(c.file), c.arch);
    // Guards against tool output that could not be read: an empty dump says nothing about the
    // image.
    ASSERT_FALSE(d.sections.empty());

    // The sizes are asserted before the loop, since it indexes both lists by the dump's length.
    // Comparing by index also checks that the reader keeps load-command order.
    ASSERT_EQ(image->segments.size(), d.segments.size());
    for (size_t i = 0; i < d.segments.size(); ++i) {
        EXPECT_EQ(image->segments[i].vmaddr, d.segments[i].vmaddr) << i;
        EXPECT_EQ(image->segments[i].vmsize, d.segments[i].vmsize) << i;
        EXPECT_EQ(image->segments[i].fileoff, d.segments[i].fileoff) << i;
        EXPECT_EQ(image->segments[i].filesize, d.segments[i].filesize) << i;
    }
    ASSERT_EQ(image->sections.size(), d.sections.size());
    for (size_t i = 0; i < d.sections.size(); ++i) {
        EXPECT_EQ(image->sections[i].segname, d.sections[i].segname) << i;
        EXPECT_EQ(image->sections[i].sectname, d.sections[i].sectname) << i;
        EXPECT_EQ(image->sections[i].addr, d.sections[i].addr) << i;
        EXPECT_EQ(image->sections[i].size, d.sections[i].size) << i;
        EXPECT_EQ(image->sections[i].flags, d.sections[i].flags) << i;
    }
    auto text = std::find_if(d.sections.begin(), d.sections.end(),
                             [](auto& s) { return s.segname == "__TEXT" && s.sectname == "__text"; });
    // The iterator is read just below, so the test has to stop here if the dump has no such
    // section.
    ASSERT_NE(text, d.sections.end());
    EXPECT_EQ(image->text_addr, text->addr);
    EXPECT_EQ(image->text_size, text->size);
    EXPECT_EQ(image->slice_count, c.slices);
}

TEST_P(AgainstObjdump, CodeAndDataSymbolsWithTheirThumbFlag) {
    const Case& c = GetParam();
    auto image = read(c);
    ASSERT_TRUE(image.ok()) << image.error();
    const Dump d = oracle(fixture(c.file), c.arch);

    // Symbol entries number sections from 1 across all segments, hence i + 1. With __text as the
    // third section of the file, its symbols carry 3.
    size_t text_sect = 0;
    for (size_t i = 0; i < d.sections.size(); ++i)
        if (d.sections[i].segname == "__TEXT" && d.sections[i].sectname == "__text") text_sect = i + 1;
    std::vector<qvx::ImageSymbol> code, data;
    for (const auto& s : d.symbols) {
        // Bits 0x0E hold the symbol's kind, and 0x0E means defined in a section. A type of 0x0F,
        // the same with the external bit, passes; 0x01, an undefined external, does not.
        if ((s.type & 0x0E) != 0x0E) continue;  // defined in a section (nm lists no debugging entries)
        // A code symbol's address loses bit 0, and whether it is Thumb comes from desc bit 0x0008:
        // value 0x1801 with that bit set is expected as 0x1800, Thumb. Data symbols keep their
        // value as it is, since an odd data address is real.
        if (s.sect == text_sect)
            code.push_back({s.name, s.value & ~1u, (s.desc & 0x0008) != 0});
        else
            data.push_back({s.name, s.value, false});
    }
    auto by_addr = [](auto& a, auto& b) { return a.addr < b.addr; };
    // The reader's lists are expected in address order. The stable sort leaves symbols that share
    // an address in symbol-table order, so aliases have one definite order to compare with.
    std::stable_sort(code.begin(), code.end(), by_addr);
    std::stable_sort(data.begin(), data.end(), by_addr);
    ASSERT_FALSE(code.empty());

    // A failed ASSERT returns from this lambda alone, so a wrong count of code symbols skips their
    // loop but the data symbols are still compared.
    auto same = [](const std::vector<qvx::ImageSymbol>& got, const std::vector<qvx::ImageSymbol>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name) << i;
            EXPECT_EQ(got[i].addr, want[i].addr) << want[i].name;
            EXPECT_EQ(got[i].thumb, want[i].thumb) << want[i].name;
        }
    };
    same(image->code_symbols, code);
    same(image->data_symbols, data);
}

TEST_P(AgainstObjdump, ImportsFromTheIndirectSymbolTable) {
    const Case& c = GetParam();
    auto image = read(c);
    ASSERT_TRUE(image.ok()) << image.error();
    const Dump d = oracle(fixture(c.file), c.arch);

    std::vector<qvx::ImportRecord> want;
    // The expected list follows the indirect table's printed order, and LOCAL and ABSOLUTE
    // entries, which have no name, give no import.
    for (const auto& e : d.indirect) {
        if (e.name.empty()) continue;
        auto s = std::find_if(d.sections.begin(), d.sections.end(),
                              [&](auto& s) { return s.segname == e.segname && s.sectname == e.sectname; });
        ASSERT_NE(s, d.sections.end());
        // The low byte of the flags is the section type: 6 holds non-lazy pointers, 7 lazy
        // pointers, and what remains in an indirect listing is taken as stubs. Flags of 0x80000408
        // thus give type 8, a stub.
        const uint32_t type = s->flags & 0xFF;
        const char* kind = type == 6 ? "ptr" : type == 7 ? "lazy_ptr" : "stub";
        // An import record keeps its address as hex text, so the expected one is formatted the
        // same way.
        want.push_back({fmt::format("{:#x}", e.addr), kind, e.name});
    }
    ASSERT_EQ(image->imports.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(image->imports[i].addr, want[i].addr) << i;
        EXPECT_EQ(image->imports[i].kind, want[i].kind) << i;
        EXPECT_EQ(image->imports[i].name, want[i].name) << i;
    }
}

TEST_P(AgainstObjdump, BindsWithAddendsAndLazyBinds) {
    const Case& c = GetParam();
    auto image = read(c);
    ASSERT_TRUE(image.ok()) << image.error();
    const Dump d = oracle(fixture(c.file), c.arch);

    // Keyed by address, so the order of the bind opcodes does not matter. Where an address occurs
    // twice the later name stays, and the lazy binds come last in the dump.
    std::map<uint32_t, std::string> names;
    std::map<uint32_t, uint32_t> addends;
    for (const auto& b : d.binds) {
        names[b.addr] = b.name;
        // The reader records an addend only when it is not zero. A negative one is compared as its
        // 32-bit pattern: -4 becomes 0xFFFFFFFC.
        if (b.addend != 0) addends[b.addr] = uint32_t(b.addend);
    }
    if (d.binds.empty()) {
        // No dyld information (the object file): the pointer imports stand in.
        for (const auto& e : d.indirect) {
            auto s = std::find_if(d.sections.begin(), d.sections.end(),
                                  [&](auto& s) { return s.segname == e.segname && s.sectname == e.sectname; });
            // Type 8 sections are stubs, which hold code and not a pointer to be filled in, so
            // they give no bind.
            if (!e.name.empty() && (s->flags & 0xFF) != 8) names[e.addr] = e.name;
        }
    }
    // Copied into ordered maps so that they compare directly with the expected ones and a failure
    // prints in address order.
    const std::map<uint32_t, std::string> got_names(image->bind_names.begin(), image->bind_names.end());
    const std::map<uint32_t, uint32_t> got_addends(image->bind_addends.begin(), image->bind_addends.end());
    EXPECT_EQ(got_names, names);
    EXPECT_EQ(got_addends, addends);
}

TEST_P(AgainstObjdump, ExportsFromTheTrieOrTheExternalSymbols) {
    const Case& c = GetParam();
    auto image = read(c);
    ASSERT_TRUE(image.ok()) << image.error();
    const Dump d = oracle(fixture(c.file), c.arch);

    // The trie comes first. An image without one is expected to export its external symbols that
    // are defined in a section, in symbol-table order: the low four bits of the type are then
    // 0x0F, the kind 0x0E plus the external bit.
    std::vector<macho_oracle::Export> want = d.exports;
    if (want.empty())
        for (const auto& s : d.symbols)
            if ((s.type & 0x0F) == 0x0F) want.push_back({s.value, s.name});
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(image->exports.size(), want.size());
    // Compared by index, so the order of the exports counts as well as their content.
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(image->exports[i].name, want[i].name) << i;
        EXPECT_EQ(image->exports[i].addr, want[i].addr) << want[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AgainstObjdump, ::testing::ValuesIn(kCases), [](const auto& info) {
    // googletest allows letters, digits and underscores in these names and needs them to be
    // unique. The _armv7 ending keeps the two macho_lib.dylib rows apart, as macho_lib_dylib_ and
    // macho_lib_dylib__armv7.
    std::string n = fmt::format("{}_{}{}", info.param.file, info.param.arch, info.param.armv7_reader ? "_armv7" : "");
    std::replace_if(n.begin(), n.end(), [](char ch) { return !isalnum(uint8_t(ch)); }, '_');
    return n;
});

// Moving a library: the words llvm-objdump lists in the rebase table get the
// slide, no other byte changes, and every address of the record moves.
TEST(RebaseAgainstObjdump, NamedWordsMoveAndNothingElse) {
    struct Move {
        const char* file;
        const char* arch;
        uint32_t new_base;
    };
    const Move moves[] = {
        {"macho_lib.dylib", "", 0x00800000},      // down: the slide wraps
        {"macho_arm_lib.dylib", "", 0x00800000},  // up from 0
        {"macho_fat.dylib", "armv7", 0x50000000},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.file);
        const auto bytes = read_file_bytes(fixture(m.file));
        // The unmoved image also comes from rebase_image, so before and after are the same slice
        // of a fat file.
        auto before = qvx::rebase_image(bytes, std::nullopt);
        auto after = qvx::rebase_image(bytes, m.new_base);
        ASSERT_TRUE(before.ok()) << before.error();
        ASSERT_TRUE(after.ok()) << after.error();
        const Dump d = oracle(fixture(m.file), m.arch);
        // With no rebased words the byte comparison below would show nothing about the move.
        ASSERT_FALSE(d.rebased.empty());

        // The base is the address of the first segment with file bytes, which passes over a
        // segment such as __PAGEZERO that has none.
        uint32_t base = 0;
        for (const auto& s : d.segments)
            if (s.filesize) {
                base = s.vmaddr;
                break;
            }
        // Unsigned, so a move down is a large slide that wraps: from 0x01000000 to 0x00800000 it
        // is 0xFF800000, and adding that to 0x01001000 gives 0x00801000.
        const uint32_t slide = m.new_base - base;

        // The expected bytes are built independently of the reader: its unmoved bytes, with the
        // slide added to just the words the tool lists.
        std::vector<uint8_t> want = before->bytes;
        for (uint32_t addr : d.rebased) {
            auto seg = std::find_if(d.segments.begin(), d.segments.end(), [&](auto& s) {
                // The whole 4-byte word must lie within the segment's file bytes. The zero-filled
                // tail of a segment has no bytes to patch.
                return addr >= s.vmaddr && addr - s.vmaddr + 4 <= s.filesize;
            });
            ASSERT_NE(seg, d.segments.end()) << addr;
            const size_t at = seg->fileoff + (addr - seg->vmaddr);
            // Mach-O words here are little-endian. The top byte is cast first so that shifting it
            // by 24 does not run into the sign bit of an int.
            uint32_t w = want[at] | want[at + 1] << 8 | want[at + 2] << 16 | uint32_t(want[at + 3]) << 24;
            w += slide;
            for (int k = 0; k < 4; ++k) want[at + k] = uint8_t(w >> (8 * k));
        }
        // Load commands and symbol values within the bytes thus keep their old addresses; the move
        // shows in the parsed records checked below. A plain truth test also keeps a failure from
        // printing both images in full.
        EXPECT_TRUE(after->bytes == want);

        ASSERT_EQ(after->segments.size(), before->segments.size());
        // A segment with vmsize 0 takes up no memory and is expected to keep its address.
        for (size_t i = 0; i < before->segments.size(); ++i)
            EXPECT_EQ(after->segments[i].vmaddr,
                      before->segments[i].vmaddr + (before->segments[i].vmsize ? slide : 0));
        for (size_t i = 0; i < before->sections.size(); ++i)
            EXPECT_EQ(after->sections[i].addr, before->sections[i].addr + slide);
        EXPECT_EQ(after->text_addr, before->text_addr + slide);
        for (size_t i = 0; i < before->code_symbols.size(); ++i)
            EXPECT_EQ(after->code_symbols[i].addr, before->code_symbols[i].addr + slide);
        for (size_t i = 0; i < before->data_symbols.size(); ++i)
            EXPECT_EQ(after->data_symbols[i].addr, before->data_symbols[i].addr + slide);
        for (size_t i = 0; i < before->exports.size(); ++i)
            EXPECT_EQ(after->exports[i].addr, before->exports[i].addr + slide);
        // Import addresses are text, so they are parsed, moved and formatted again. The cast to 32
        // bits makes the sum wrap as it does for the numeric addresses.
        for (size_t i = 0; i < before->imports.size(); ++i)
            EXPECT_EQ(after->imports[i].addr,
                      fmt::format("{:#x}", uint32_t(std::stoul(before->imports[i].addr, nullptr, 16) + slide)));
        ASSERT_FALSE(before->bind_names.empty());
        // The key moves and the name stays. at() throws when the moved key is not there, which
        // fails the test; the equal sizes checked below then rule out entries left at old
        // addresses.
        for (const auto& [addr, name] : before->bind_names) EXPECT_EQ(after->bind_names.at(addr + slide), name);
        // An addend is an offset from the imported symbol and not an address in this image, so its
        // value does not take the slide.
        for (const auto& [addr, v] : before->bind_addends) EXPECT_EQ(after->bind_addends.at(addr + slide), v);
        EXPECT_EQ(after->bind_names.size(), before->bind_names.size());
        EXPECT_EQ(after->bind_addends.size(), before->bind_addends.size());
        // The moved image reads as linked there: the first handler points at
        // lib_thumb, Thumb bit kept.
        auto thumb = std::find_if(after->code_symbols.begin(), after->code_symbols.end(),
                                  [](auto& s) { return s.name == "_lib_thumb"; });
        auto handlers = std::find_if(after->data_symbols.begin(), after->data_symbols.end(),
                                     [](auto& s) { return s.name == "_lib_handlers"; });
        // Both symbols are looked up by name in the moved image, and a fixture without them has to
        // stop the test before they are read.
        ASSERT_NE(thumb, after->code_symbols.end());
        ASSERT_NE(handlers, after->data_symbols.end());
        // The code symbol's address has bit 0 cleared, while the stored pointer has it set for
        // Thumb, so the bit is put back before comparing.
        EXPECT_EQ(qvx::image_try_read_u32(*after, handlers->addr), thumb->addr | (thumb->thumb ? 1u : 0u));
    }
}

}  // namespace
