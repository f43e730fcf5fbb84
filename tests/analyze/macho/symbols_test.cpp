// Symbols, imports, bound pointers and exports of hand-cut images: the
// classification rules, the indirect table's markers and limits, both bind
// streams, the fallback for images without dyld information, and the export
// trie with what makes it unreadable.
#include <gtest/gtest.h>

#include <map>

#include "macho/macho_image.h"
#include "macho_builder.h"

namespace {

using namespace macho_builder;

// File offsets of the free room for tables and streams: some in
// __LINKEDIT, the large ones after every segment's file bytes.
constexpr uint32_t kIndirect = 0x2A00;
constexpr uint32_t kStream = 0x2C00;
constexpr uint32_t kLazy = 0x2E00;
constexpr uint32_t kTrie = 0x3000;

qvx::MachoImage parse(const Library& lib) {
    auto image = qvx::parse_macho_file(lib.bytes());
    EXPECT_TRUE(image.ok()) << image.error();
    return image.ok() ? std::move(image.value()) : qvx::MachoImage{};
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> b;
    for (uint32_t w : ws) add32(b, w);
    return b;
}

template <class M>
std::map<typename M::key_type, typename M::mapped_type> sorted(const M& m) {
    return {m.begin(), m.end()};
}

TEST(ImageSymbols, CodeAndDataSymbolsAndTheExportFallback) {
    Library lib;  // _start: external, __text, Thumb, 0x1801
    lib.symbol("_arm_local", 0x0E, 1, 0, 0x1810);
    lib.symbol("_z_first", 0x0F, 1, 0, 0x1820);   // equal addresses keep table order
    lib.symbol("_a_second", 0x0F, 1, 0, 0x1820);
    lib.symbol("_private_ext", 0x1E, 1, 0x0008, 0x1831);
    lib.symbol("_stab", 0x24, 1, 0, 0x1808);      // a debugging entry
    lib.symbol("_undefined", 0x01, 0, 0, 0);
    lib.symbol("_absolute", 0x03, 0, 0, 0x1234);
    lib.symbol("_data", 0x0F, 2, 0x0008, 0x2001);  // no Thumb outside __text; value kept
    lib.symbol("_high", 0x0F, 1, 0, 0x80000000);   // sorted as unsigned
    lib.symbol("_low_data", 0x0E, 2, 0, 0x2000);
    auto image = parse(lib);

    struct Sym {
        std::string name;
        uint32_t addr;
        bool thumb;
    };
    auto list = [](const std::vector<qvx::ImageSymbol>& v) {
        std::vector<std::tuple<std::string, uint32_t, bool>> out;
        for (const auto& s : v) out.emplace_back(s.name, s.addr, s.thumb);
        return out;
    };
    using T = std::vector<std::tuple<std::string, uint32_t, bool>>;
    EXPECT_EQ(list(image.code_symbols), (T{{"_start", 0x1800, true},
                                           {"_arm_local", 0x1810, false},
                                           {"_z_first", 0x1820, false},
                                           {"_a_second", 0x1820, false},
                                           {"_private_ext", 0x1830, true},
                                           {"_high", 0x80000000, false}}));
    EXPECT_EQ(list(image.data_symbols), (T{{"_low_data", 0x2000, false}, {"_data", 0x2001, false}}));

    // No export trie: the external defined symbols in table order, values as
    // stored (a private extern is not external).
    std::vector<std::pair<std::string, uint32_t>> exports;
    for (const auto& e : image.exports) exports.emplace_back(e.name, e.addr);
    EXPECT_EQ(exports, (std::vector<std::pair<std::string, uint32_t>>{
                           {"_start", 0x1801}, {"_z_first", 0x1820}, {"_a_second", 0x1820},
                           {"_data", 0x2001}, {"_high", 0x80000000}}));
}

TEST(ImageSymbols, ANameOutsideTheStringTableKeepsItsPlace) {
    Library lib;
    lib.symbols.push_back(nlist(0xFFFFFF, 0x01, 0, 0, 0));  // index 1, unreadable name
    lib.symbol("_puts", 0x01, 0, 0, 0);                   // index 2
    lib.segments[1].sections.push_back(Sect{"__stubs", "__TEXT", 0x1900, 8, 8, 0, 4});
    lib.extra_commands.push_back(dysymtab_command(kIndirect, 2));
    lib.data[kIndirect] = words({2, 1});
    auto image = parse(lib);
    ASSERT_EQ(image.imports.size(), 2u);
    EXPECT_EQ(image.imports[0].name, "_puts");
    EXPECT_EQ(image.imports[1].name, "");
    EXPECT_EQ(image.imports[1].addr, "0x1904");
}

TEST(ImageImports, ThroughTheIndirectSymbolTable) {
    Library lib;
    lib.symbol("_a", 0x01, 0, 0, 0);  // symbol indexes 1, 2, 3
    lib.symbol("_b", 0x01, 0, 0, 0);
    lib.symbol("_c", 0x01, 0, 0, 0);
    auto& text = lib.segments[1].sections;
    auto& data = lib.segments[2].sections;
    text.push_back(Sect{"__tiny_stubs", "__TEXT", 0x1900, 3, 8, 0, 0});       // reserved2 0: 1-byte stubs
    text.push_back(Sect{"__symbol_stub4", "__TEXT", 0x1A00, 16 * 5, 8, 3, 16});  // markers in the middle
    data.push_back(Sect{"__nl_symbol_ptr", "__DATA", 0x2100, 8, 6, 8, 0});
    data.push_back(Sect{"__la_symbol_ptr", "__DATA", 0x2108, 12, 7, 10, 0});  // runs off the table
    data.push_back(Sect{"__const", "__DATA", 0x2200, 64, 0, 0, 0});           // not a pointer section
    text.push_back(Sect{"__stubs", "__TEXT", 0x1B00, 0x1000, 8, 10, 12});     // from entry 10 of 12
    lib.extra_commands.push_back(dysymtab_command(kIndirect, 12));
    lib.data[kIndirect] = words({1, 2, 3,                                         // tiny stubs
                                 1, 0x80000000, 0x40000000, 0xC0000000, 2,       // stub4
                                 3, 99,                                          // nl: 99 is no symbol
                                 1, 2});                                         // la, and the 12-byte stubs
    auto image = parse(lib);

    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& i : image.imports) got.emplace_back(i.addr, i.kind, i.name);
    using T = std::vector<std::tuple<std::string, std::string, std::string>>;
    EXPECT_EQ(got, (T{{"0x1900", "stub", "_a"},
                      {"0x1901", "stub", "_b"},
                      {"0x1902", "stub", "_c"},
                      {"0x1a00", "stub", "_a"},
                      {"0x1a40", "stub", "_b"},
                      {"0x1b00", "stub", "_a"},
                      {"0x1b0c", "stub", "_b"},
                      {"0x2100", "ptr", "_c"},
                      {"0x2108", "lazy_ptr", "_a"},
                      {"0x210c", "lazy_ptr", "_b"}}));

    // Without binding information the pointers stand for what is bound.
    EXPECT_EQ(sorted(image.bind_names),
              (std::map<uint32_t, std::string>{{0x2100, "_c"}, {0x2108, "_a"}, {0x210c, "_b"}}));
    EXPECT_TRUE(image.bind_addends.empty());
}

// The bind stream of the tests below: __DATA is segment 2.
std::vector<uint8_t> bind_stream() {
    std::vector<uint8_t> s;
    s.push_back(0x11);  // SET_DYLIB_ORDINAL_IMM 1
    s.push_back(0x40);  // SET_SYMBOL_TRAILING_FLAGS_IMM
    cstr(s, "_table");
    s.push_back(0x51);  // SET_TYPE_IMM pointer
    s.push_back(0x60);  // SET_ADDEND_SLEB 12
    sleb(s, 12);
    s.push_back(0x72);  // SET_SEGMENT_AND_OFFSET_ULEB 2, 0x10
    uleb(s, 0x10);
    s.push_back(0x90);  // DO_BIND -> 0x2010, then 0x14
    s.push_back(0x60);
    sleb(s, -4);
    s.push_back(0xA0);  // DO_BIND_ADD_ADDR_ULEB -> 0x2014, then +0x8+4 = 0x20
    uleb(s, 8);
    s.push_back(0x20);  // SET_DYLIB_ORDINAL_ULEB
    uleb(s, 300);
    s.push_back(0x40);
    cstr(s, "_free");
    s.push_back(0x60);
    sleb(s, 0);
    s.push_back(0xB1);  // DO_BIND_ADD_ADDR_IMM_SCALED -> 0x2020, then +4+4 = 0x28
    s.push_back(0xC0);  // DO_BIND_ULEB_TIMES_SKIPPING_ULEB 3 x, skip 4 -> 0x28, 0x30, 0x38
    uleb(s, 3);
    uleb(s, 4);
    s.push_back(0x80);  // ADD_ADDR_ULEB back to 0x10 (wrapping)
    uleb(s, 0xFFFFFFD0);
    s.push_back(0x40);
    cstr(s, "_later");  // a later record for 0x2010, without addend
    s.push_back(0x90);
    s.push_back(0x00);  // DONE
    s.push_back(0x90);  // after DONE: never read
    return s;
}

std::vector<uint8_t> lazy_stream() {
    std::vector<uint8_t> s;
    for (auto [off, name] : {std::pair{0x100u, "_lazy_a"}, {0x104u, "_lazy_b"}}) {
        s.push_back(0x72);
        uleb(s, off);
        s.push_back(0x11);
        s.push_back(0x40);
        cstr(s, name);
        s.push_back(0x90);
        s.push_back(0x00);  // DONE only ends one entry here
    }
    return s;
}

// A library whose pointer imports and external relocation would say other
// things than its bind streams.
Library library_with_binds(std::vector<uint8_t> bind, std::vector<uint8_t> lazy) {
    Library lib;
    lib.symbol("_ptr_import", 0x01, 0, 0, 0);  // index 1
    lib.segments[2].sections.push_back(Sect{"__nl_symbol_ptr", "__DATA", 0x2200, 4, 6, 0, 0});
    lib.extra_commands.push_back(dysymtab_command(kIndirect, 1, kIndirect + 0x100, 1));
    lib.data[kIndirect] = words({1});
    lib.data[kIndirect + 0x100] = words({0x2300, 0x0C000001});  // extern, 4 bytes, symbol 1
    lib.data[0x1300] = words({77});
    DyldInfo d;
    d.bind_off = kStream;
    d.bind_size = uint32_t(bind.size());
    d.lazy_off = kLazy;
    d.lazy_size = uint32_t(lazy.size());
    lib.extra_commands.push_back(dyld_info_command(d));
    lib.data[kStream] = bind;
    lib.data[kLazy] = lazy;
    return lib;
}

TEST(ImageBinds, FromBothDyldStreamsAlone) {
    auto image = parse(library_with_binds(bind_stream(), lazy_stream()));
    EXPECT_EQ(sorted(image.bind_names), (std::map<uint32_t, std::string>{{0x2010, "_later"},
                                                                         {0x2014, "_table"},
                                                                         {0x2020, "_free"},
                                                                         {0x2028, "_free"},
                                                                         {0x2030, "_free"},
                                                                         {0x2038, "_free"},
                                                                         {0x2100, "_lazy_a"},
                                                                         {0x2104, "_lazy_b"}}));
    // The later record for 0x2010 carries no addend, so none is left there.
    EXPECT_EQ(sorted(image.bind_addends), (std::map<uint32_t, uint32_t>{{0x2014, 0xFFFFFFFC}}));
    ASSERT_EQ(image.imports.size(), 1u);  // the pointer import is still listed
}

TEST(ImageBinds, ABrokenStreamCountsAsNoRecords) {
    // Each stream below is bad somewhere; the image then reads as one without
    // dyld information: the pointer import and the external relocation.
    auto bind_at = [](uint8_t seg, uint64_t off, std::vector<uint8_t> tail = {0x90}) {
        std::vector<uint8_t> s{0x40};
        cstr(s, "_x");
        s.push_back(uint8_t(0x70 | seg));
        uleb(s, off);
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    std::vector<uint8_t> many_in_place = bind_at(2, 0, {0xC0});
    uleb(many_in_place, 0xFFFFFFFF);  // 2^32 - 1 records ...
    uleb(many_in_place, 0xFFFFFFFC);  // ... all at the same pointer
    std::vector<uint8_t> many = bind_at(2, 0, {0xC0});
    uleb(many, 0xFFFFFFFF);
    uleb(many, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bind, lazy;
    };
    const Case cases[] = {
        {"unknown opcode", bind_at(2, 0, {0x90, 0xD0}), {}},
        {"segment index past the table", bind_at(9, 0), {}},
        {"bind before any segment was set", {0x40, '_', 'x', 0, 0x90}, {}},
        {"pointer in the zero-fill part", bind_at(2, 0x1000), {}},
        {"pointer straddling the file bytes' end", bind_at(2, 0xFFE), {}},
        {"pointer in a segment without file bytes", bind_at(0, 0x10), {}},
        {"ULEB cut off", {0x72, 0x80, 0x80}, {}},
        {"SLEB cut off", {0x60, 0xFF}, {}},
        {"name without NUL", {0x40, '_', 'x'}, {}},
        {"count of 2^32 - 1 at one pointer", many_in_place, {}},
        {"count of 2^32 - 1 running off the segment", many, {}},
        {"good bind stream, broken lazy stream", bind_stream(), bind_at(2, 0x2000)},
    };
    for (const Case& c : cases) {
        auto image = parse(library_with_binds(c.bind, c.lazy));
        EXPECT_EQ(sorted(image.bind_names), (std::map<uint32_t, std::string>{{0x2200, "_ptr_import"},
                                                                             {0x2300, "_ptr_import"}}))
            << c.what;
        EXPECT_EQ(sorted(image.bind_addends), (std::map<uint32_t, uint32_t>{{0x2300, 77}})) << c.what;
    }

    Library far = library_with_binds(bind_stream(), {});
    DyldInfo d;
    d.bind_off = 0x2FF0;
    d.bind_size = 0x20;  // past the end of the slice
    far.extra_commands.back() = dyld_info_command(d);
    auto image = parse(far);
    EXPECT_EQ(image.bind_names.size(), 2u);
}

TEST(ImageBinds, FallbackFromExternalRelocations) {
    Library lib;
    lib.segments.erase(lib.segments.begin());  // relocations count from the first segment: __TEXT at 0x1000
    lib.symbol("_p", 0x01, 0, 0, 0);  // 1
    lib.symbol("_q", 0x01, 0, 0, 0);  // 2
    lib.segments[1].sections.push_back(Sect{"__nl_symbol_ptr", "__DATA", 0x2200, 8, 6, 0, 0});
    lib.data[kIndirect] = words({1, 2});
    lib.data[kIndirect + 0x100] = words({
        0x1200, 0x0C000002,  // 0x2200: replaces the pointer import's name; its word is 0
        0x1210, 0x0D000001,  // pc-relative bit is not examined
        0x1214, 0x0A000001,  // 2-byte item: skipped
        0x1218, 0x04000001,  // not external: skipped
        0x121C, 0x0C000009,  // no such symbol: skipped
        0x1220, 0x0C000001,  // 0x2220: in __DATA's zero-fill, so no stored word
        0x3FFC, 0x0C000002,  // 0x4ffc: the last four file bytes of __LINKEDIT
    });
    lib.extra_commands.push_back(dysymtab_command(kIndirect, 2, kIndirect + 0x100, 7));
    lib.segments[1].filesize = 0x220;
    lib.data[0x1210] = words({0x55});
    lib.data[0x1220] = words({0x66});
    lib.data[0x2FFC] = words({0x99});
    auto image = parse(lib);
    EXPECT_EQ(sorted(image.bind_names), (std::map<uint32_t, std::string>{
                                             {0x2200, "_q"}, {0x2204, "_q"}, {0x2210, "_p"},
                                             {0x2220, "_p"}, {0x4FFC, "_q"}}));
    EXPECT_EQ(sorted(image.bind_addends), (std::map<uint32_t, uint32_t>{{0x2210, 0x55}, {0x4FFC, 0x99}}));

    lib.extra_commands.back() = dysymtab_command(kIndirect, 2, 0x2FF8, 2);  // runs past the slice
    auto broken = qvx::parse_macho_file(lib.bytes());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "external relocations run past the end of the slice");
}

// An export trie laid out from its nodes; child offsets are written as
// 4-byte ULEB values so every node's position is known beforehand.
struct TrieNode {
    std::vector<uint8_t> terminal;  // flags and address, or empty
    std::vector<std::pair<std::string, size_t>> children;  // label, node index
};

std::vector<uint8_t> trie_bytes(const std::vector<TrieNode>& nodes, std::map<size_t, uint32_t> offset_override = {}) {
    std::vector<size_t> at;
    size_t pos = 0;
    for (const TrieNode& n : nodes) {
        at.push_back(pos);
        std::vector<uint8_t> size;
        uleb(size, n.terminal.size());
        pos += size.size() + n.terminal.size() + 1;
        for (const auto& [label, child] : n.children) pos += label.size() + 1 + 4;
    }
    std::vector<uint8_t> out;
    for (const TrieNode& n : nodes) {
        uleb(out, n.terminal.size());
        out.insert(out.end(), n.terminal.begin(), n.terminal.end());
        out.push_back(uint8_t(n.children.size()));
        for (const auto& [label, child] : n.children) {
            cstr(out, label);
            const uint32_t off = offset_override.count(child) ? offset_override[child] : uint32_t(at[child]);
            for (int k = 0; k < 3; ++k) out.push_back(uint8_t(0x80 | ((off >> (7 * k)) & 0x7F)));
            out.push_back(uint8_t(off >> 21));
        }
    }
    return out;
}

std::vector<uint8_t> terminal(uint64_t flags, std::vector<uint64_t> values, const char* name = nullptr) {
    std::vector<uint8_t> t;
    uleb(t, flags);
    for (uint64_t v : values) uleb(t, v);
    if (name) cstr(t, name);
    return t;
}

Library library_with_trie(const std::vector<uint8_t>& trie) {
    Library lib;
    lib.symbol("_sym_export", 0x0F, 2, 0, 0x2040);
    DyldInfo d;
    d.export_off = kTrie;
    d.export_size = uint32_t(trie.size());
    lib.extra_commands.push_back(dyld_info_command(d));
    lib.data[kTrie] = trie;
    return lib;
}

std::vector<std::pair<std::string, uint32_t>> exports_of(const qvx::MachoImage& image) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& e : image.exports) out.emplace_back(e.name, e.addr);
    return out;
}

TEST(ImageExports, FromTheTrieRelativeToTheImageBase) {
    const std::vector<TrieNode> nodes = {
        {{}, {{"_", 1}}},
        {{}, {{"foo", 2}, {"bar", 3}, {"res", 4}}},
        {terminal(0, {0x811}), {{"_ptr", 5}}},  // a Thumb function: bit 0 kept
        {terminal(8, {1}, "_elsewhere"), {}},   // re-exported: nothing to bind here
        {terminal(0x10, {0x900, 0x910}), {}},   // stub and resolver: the stub's address
        {terminal(0, {0x1000}), {}},
    };
    auto image = parse(library_with_trie(trie_bytes(nodes)));
    // Base is __TEXT at 0x1000 (__PAGEZERO has no file bytes); each subtree
    // comes before its node's own export.
    EXPECT_EQ(exports_of(image), (std::vector<std::pair<std::string, uint32_t>>{
                                     {"_foo_ptr", 0x2000}, {"_foo", 0x1811}, {"_res", 0x1900}}));
}

TEST(ImageExports, AnUnreadableOrEmptyTrieFallsBackToTheSymbols) {
    auto chain = [](size_t depth) {
        std::vector<TrieNode> nodes;
        for (size_t i = 0; i < depth; ++i) nodes.push_back({{}, {{"a", i + 1}}});
        nodes.push_back({terminal(0, {0x10}), {}});
        return trie_bytes(nodes);
    };
    const std::vector<uint8_t> leaf_then_cut = trie_bytes({{{}, {{"_x", 1}}}, {terminal(0, {0x10}), {}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> trie;
    };
    const Case cases[] = {
        {"a child pointing back at the root", trie_bytes({{{}, {{"_x", 1}}}, {terminal(0, {0x10}), {{"y", 0}}}})},
        {"a node reached twice", trie_bytes({{{}, {{"_x", 1}, {"_y", 1}}}, {terminal(0, {0x10}), {}}})},
        {"a node pointing at itself", trie_bytes({{terminal(0, {0x10}), {{"_x", 0}}}})},
        {"a child outside the trie", trie_bytes({{{}, {{"_x", 1}}}, {{}, {}}}, {{1, 0x7FFF}})},
        {"deeper than 1024 edges", chain(1100)},
        {"cut inside a node", std::vector<uint8_t>(leaf_then_cut.begin(), leaf_then_cut.end() - 1)},
        {"terminal size past the end", {0x7F, 0x00}},
        {"no children count", {0x00}},
        {"label without NUL", {0x00, 0x01, '_', 'x'}},
        {"no exports at all", trie_bytes({{{}, {}}})},
    };
    for (const Case& c : cases) {
        auto image = parse(library_with_trie(c.trie));
        EXPECT_EQ(exports_of(image), (std::vector<std::pair<std::string, uint32_t>>{{"_start", 0x1801},
                                                                                      {"_sym_export", 0x2040}}))
            << c.what;
    }
    // A deep but bounded chain is still read.
    auto deep = parse(library_with_trie(chain(1000)));
    ASSERT_EQ(deep.exports.size(), 1u);
    EXPECT_EQ(deep.exports[0].name, std::string(1000, 'a'));
}

}  // namespace
