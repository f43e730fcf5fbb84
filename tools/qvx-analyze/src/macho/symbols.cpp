/*
 * Reads the symbol table and sorts it into what the image offers and what it needs. The raw list
 * is built once, in table order, and passed to each later step, because the indirect table refers
 * to symbols by their position in it. Defined symbols become code or data symbols, indirect
 * entries become imports, and bindings and exports are filled last.
 */
#include <algorithm>

#include <fmt/format.h>

#include "macho/macho_format.h"

namespace qvx::macho {

Result<std::vector<RawSymbol>> read_symbol_table(std::span<const uint8_t> slice, const SymtabCommand& cmd) {
    // The walk has checked both tables against the slice.
    const auto strings = slice.subspan(cmd.stroff, cmd.strsize);
    std::vector<RawSymbol> symbols;
    symbols.reserve(cmd.nsyms);
    for (uint32_t i = 0; i < cmd.nsyms; ++i) {
        const size_t e = cmd.symoff + size_t(i) * 12;
        RawSymbol s;
        const uint32_t strx = le32(slice, e);
        s.n_type = slice[e + 4];
        s.n_sect = slice[e + 5];
        s.n_desc = le16(slice, e + 6);
        s.n_value = le32(slice, e + 8);
        // A name outside the string table stays empty: the entry must still
        // hold its place, since indexes into this list are symbol indexes.
        if (strx < strings.size()) {
            size_t n = 0;
            while (strx + n < strings.size() && strings[strx + n] != 0) ++n;
            s.name = utf8_text(std::string_view(reinterpret_cast<const char*>(strings.data()) + strx, n));
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

namespace {

void fill_code_and_data(MachoImage& image, const std::vector<RawSymbol>& symbols, size_t text_index) {
    for (const RawSymbol& s : symbols) {
        // The mask keeps the debug bits and the type but drops the external and private-external
        // bits. 0x0E and 0x0F both pass as defined in a section; an undefined external, 0x01,
        // gives 0 and is skipped.
        if ((s.n_type & 0xEE) != 0x0E) continue;
        // n_sect counts from 1 and text_index from 0. For code, bit 0 of the address is cleared
        // and Thumb is taken from n_desc instead.
        if (s.n_sect == text_index + 1)
            image.code_symbols.push_back(ImageSymbol{s.name, s.n_value & ~1u, (s.n_desc & 0x0008) != 0});
        else
            image.data_symbols.push_back(ImageSymbol{s.name, s.n_value, false});
    }
    // With a stable sort, symbols sharing an address keep their table order.
    auto by_addr = [](const ImageSymbol& a, const ImageSymbol& b) { return a.addr < b.addr; };
    std::stable_sort(image.code_symbols.begin(), image.code_symbols.end(), by_addr);
    std::stable_sort(image.data_symbols.begin(), image.data_symbols.end(), by_addr);
}

void fill_imports(MachoImage& image, const LoadCommands& lc, const std::vector<RawSymbol>& symbols) {
    if (!lc.dysymtab) return;
    const DysymtabCommand& d = *lc.dysymtab;
    for (const RawSection& raw : lc.sections) {
        const char* kind = nullptr;
        uint32_t element = 4;
        switch (raw.section.flags & 0xFF) {
        case 6: kind = "ptr"; break;
        case 7: kind = "lazy_ptr"; break;
        case 8:
            kind = "stub";
            // For stubs reserved2 is the size of one stub; 0 would divide by zero below.
            element = raw.reserved2 ? raw.reserved2 : 1;
            break;
        default: continue;
        }
        const uint32_t count = raw.section.size / element;
        for (uint32_t j = 0; j < count; ++j) {
            // reserved1 is the section's first place in the indirect table. With reserved1 10 and
            // a pointer section at 0x4000, j = 2 reads entry 12 and records address 0x4008.
            const uint64_t index = uint64_t(raw.reserved1) + j;
            if (index >= d.nindirectsyms) break;
            // The walk has checked the indirect table against the slice.
            const uint32_t s = le32(image.bytes, d.indirectsymoff + size_t(index) * 4);
            // The marks for local and absolute entries, 0x80000000 and 0x40000000, name no symbol.
            // Skipping one still uses up its slot, so later addresses stay right.
            if (s > 0x3FFFFFFF || s >= symbols.size()) continue;
            image.imports.push_back(
                ImportRecord{fmt::format("{:#x}", uint32_t(raw.section.addr + j * element)), kind, symbols[s].name});
        }
    }
}

}  // namespace

Status fill_symbols(MachoImage& image, const LoadCommands& lc, size_t text_index) {
    // lc.symtab must be set; parse_macho_image returns an error before this call when it isn't.
    auto symbols = read_symbol_table(image.bytes, *lc.symtab);
    if (!symbols) return std::move(symbols).take_error();
    fill_code_and_data(image, *symbols, text_index);
    fill_imports(image, lc, *symbols);
    // Bindings come after the imports, since they fall back on the pointer imports when the dyld
    // streams give no record.
    if (Status st = fill_bindings(image, lc, *symbols); !st) return st;
    fill_exports(image, lc, *symbols);
    return ok_status();
}

}  // namespace qvx::macho
