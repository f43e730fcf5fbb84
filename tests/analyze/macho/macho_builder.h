// Hand-cut 32-bit Mach-O slices for the reader's tests: load commands are
// written from the records below, and any other bytes are placed at chosen
// file offsets, so a test can break exactly one field.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace macho_builder {

// Writes v low byte first, over what is there or past the end, in which case the gap is filled
// with zeros. 0xFEEDFACE becomes CE FA ED FE.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}
// Writing at the current size makes put32 grow the buffer by exactly four bytes.
inline void add32(std::vector<uint8_t>& b, uint32_t v) { put32(b, b.size(), v); }
inline void add16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Mach-O name fields are 16 bytes wide. A shorter name is padded with zeros, one of exactly 16 has
// no terminator, and a longer one is cut.
inline void add_name16(std::vector<uint8_t>& b, const std::string& name) {
    for (size_t i = 0; i < 16; ++i) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
// ULEB128: seven bits a byte, lowest first, with the top bit set while more follow. 300 becomes AC
// 02. The loop tests at its end so that 0 still gives one byte.
inline void uleb(std::vector<uint8_t>& b, uint64_t v) {
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        b.push_back(byte | (v ? 0x80 : 0));
    } while (v);
}
// SLEB128: writing may stop once the rest is pure sign and bit 6 of the last byte agrees with it,
// since the decoder extends from that bit. 64 therefore needs two bytes, C0 00, as 40 alone would
// read as -64; -1 is the single byte 7F.
inline void sleb(std::vector<uint8_t>& b, int64_t v) {
    bool more = true;
    while (more) {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
        b.push_back(byte | (more ? 0x80 : 0));
    }
}
inline void cstr(std::vector<uint8_t>& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// For symbol pointer and stub sections, reserved1 is the first index into the indirect symbol
// table and reserved2 the size of one stub. The section name comes before the segment name, as in
// the file format.
struct Sect {
    std::string sectname, segname;
    uint32_t addr = 0, size = 0, flags = 0, reserved1 = 0, reserved2 = 0;
};

struct Seg {
    std::string name;
    uint32_t vmaddr = 0, vmsize = 0, fileoff = 0, filesize = 0;
    std::vector<Sect> sections;
};

// Writes a 32-bit LC_SEGMENT: a fixed part of 56 bytes and 68 for each section, so one section
// makes 124. cmdsize and the section count follow from s.sections; a test that wants them to
// disagree patches the finished bytes.
inline std::vector<uint8_t> segment_command(const Seg& s) {
    std::vector<uint8_t> c;
    add32(c, 1);
    add32(c, uint32_t(56 + 68 * s.sections.size()));
    add_name16(c, s.name);
    // The two 7s are the maximum and initial protection, and the last 0 is the flags. The section
    // count lands at command offset 48.
    for (uint32_t v : {s.vmaddr, s.vmsize, s.fileoff, s.filesize, 7u, 7u, uint32_t(s.sections.size()), 0u})
        add32(c, v);
    for (const Sect& x : s.sections) {
        add_name16(c, x.sectname);
        add_name16(c, x.segname);
        // The four zeros are file offset, alignment, relocation offset and relocation count. With
        // its own offset written as 0, a section's bytes can be located only through its segment's
        // file range.
        for (uint32_t v : {x.addr, x.size, 0u, 0u, 0u, 0u, x.flags, x.reserved1, x.reserved2}) add32(c, v);
    }
    return c;
}

// cmdsize counts the two leading words too: the four fields of a symtab command give 8 + 16 = 24.
inline std::vector<uint8_t> words_command(uint32_t cmd, std::vector<uint32_t> fields) {
    std::vector<uint8_t> c;
    add32(c, cmd);
    add32(c, uint32_t(8 + 4 * fields.size()));
    for (uint32_t v : fields) add32(c, v);
    return c;
}

inline std::vector<uint8_t> symtab_command(uint32_t symoff, uint32_t nsyms, uint32_t stroff, uint32_t strsize) {
    return words_command(2, {symoff, nsyms, stroff, strsize});
}

inline std::vector<uint8_t> dysymtab_command(uint32_t indirectsymoff, uint32_t nindirectsyms,
                                             uint32_t extreloff = 0, uint32_t nextrel = 0) {
    // The command has 18 fields after its 8-byte head, 80 bytes in all. Those not set below stay
    // zero, which stands for empty tables.
    std::vector<uint32_t> f(18, 0);
    f[12] = indirectsymoff;  // command offset 56
    f[13] = nindirectsyms;
    f[14] = extreloff;
    f[15] = nextrel;
    return words_command(0xB, f);
}

struct DyldInfo {
    uint32_t rebase_off = 0, rebase_size = 0, bind_off = 0, bind_size = 0;
    uint32_t lazy_off = 0, lazy_size = 0, export_off = 0, export_size = 0;
};
inline std::vector<uint8_t> dyld_info_command(const DyldInfo& d) {
    // The two zeros are the weak bind table's offset and size, which DyldInfo leaves out. Without
    // them the lazy bind and export fields would shift.
    return words_command(0x80000022, {d.rebase_off, d.rebase_size, d.bind_off, d.bind_size, 0, 0, d.lazy_off,
                                      d.lazy_size, d.export_off, d.export_size});
}

// One 12-byte symbol entry. sect counts from 1 over the sections of the whole slice, type 0x0F is
// an external symbol defined in a section, and desc bit 0x0008 marks Thumb code.
inline std::vector<uint8_t> nlist(uint32_t strx, uint8_t type, uint8_t sect, uint16_t desc, uint32_t value) {
    std::vector<uint8_t> e;
    add32(e, strx);
    e.push_back(type);
    e.push_back(sect);
    add16(e, desc);
    add32(e, value);
    return e;
}

// A slice: the header and load commands from offset 0, then `data` pieces at
// their file offsets; the file is `size` bytes at least.
struct Slice {
    uint32_t magic = 0xFEEDFACE;
    uint32_t cputype = 12, cpusubtype = 9, filetype = 6;
    std::vector<std::vector<uint8_t>> commands;
    std::map<uint32_t, std::vector<uint8_t>> data;
    uint32_t size = 0;
    // When set, these replace the true values in the header, so a slice can claim more or fewer
    // commands than it carries.
    std::optional<uint32_t> ncmds, sizeofcmds;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        uint32_t cmds = 0;
        for (const auto& c : commands) cmds += uint32_t(c.size());
        // Seven words, the last being the flags, make the 28-byte header after which the first
        // command starts.
        for (uint32_t v : {magic, cputype, cpusubtype, filetype, ncmds.value_or(uint32_t(commands.size())),
                           sizeofcmds.value_or(cmds), 0u})
            add32(b, v);
        for (const auto& c : commands) b.insert(b.end(), c.begin(), c.end());
        // The map yields pieces in ascending offset order. A piece overwrites whatever lies at its
        // place, load commands or the tail of an earlier piece included, and gaps before it are
        // filled with zeros.
        for (const auto& [at, piece] : data) {
            if (b.size() < at + piece.size()) b.resize(at + piece.size());
            std::memcpy(b.data() + at, piece.data(), piece.size());
        }
        if (b.size() < size) b.resize(size);
        return b;
    }
};

// The usual layout of a small library linked at 0x1000:
//   __PAGEZERO 0..0x1000 (no file bytes)
//   __TEXT     0x1000, file 0..0x1000, __text at 0x1800 (0x100 bytes)
//   __DATA     0x2000, 0x2000 in memory, file 0x1000..0x2000 (the rest zero-fill)
//   __LINKEDIT 0x4000, file 0x2000..0x3000: symbols at 0x2000, strings at
//              0x2800, free room for streams from 0x2A00
// and one symbol, _start (Thumb) at 0x1801.
struct Library {
    std::vector<Seg> segments;
    std::vector<std::vector<uint8_t>> symbols;
    // The table begins with a zero byte, so string index 0 is the empty name and the first real
    // name gets index 1.
    std::vector<uint8_t> strings{0};
    std::vector<std::vector<uint8_t>> extra_commands;
    std::map<uint32_t, std::vector<uint8_t>> data;

    Library() {
        segments.push_back(Seg{"__PAGEZERO", 0, 0x1000, 0, 0, {}});
        segments.push_back(Seg{"__TEXT", 0x1000, 0x1000, 0, 0x1000,
                               {Sect{"__text", "__TEXT", 0x1800, 0x100, 0x80000400}}});
        segments.push_back(Seg{"__DATA", 0x2000, 0x2000, 0x1000, 0x1000, {Sect{"__data", "__DATA", 0x2000, 0x100, 0}}});
        segments.push_back(Seg{"__LINKEDIT", 0x4000, 0x1000, 0x2000, 0x1000, {}});
        symbol("_start", 0x0F, 1, 0x0008, 0x1801);
    }

    // Returns the offset of the new string, which is the table's size before the append. After
    // _start at 1, the next name is at 8. Equal names are stored again and not shared.
    uint32_t string(const std::string& s) {
        const uint32_t at = uint32_t(strings.size());
        cstr(strings, s);
        return at;
    }
    void symbol(const std::string& name, uint8_t type, uint8_t sect, uint16_t desc, uint32_t value) {
        symbols.push_back(nlist(string(name), type, sect, desc, value));
    }

    // The offsets are fixed, so the parts must fit between them: 170 symbols of 12 bytes before
    // the strings at 0x2800, and 0x200 bytes of strings before the streams at 0x2A00. Beyond that,
    // a later part overwrites the end of the earlier one.
    std::vector<uint8_t> bytes() const {
        Slice s;
        s.size = 0x3000;
        for (const Seg& g : segments) s.commands.push_back(segment_command(g));
        s.commands.push_back(symtab_command(0x2000, uint32_t(symbols.size()), 0x2800, uint32_t(strings.size())));
        // Extra commands follow the symtab, so the offsets and indices of the first five stay the
        // same whatever a test adds.
        for (const auto& c : extra_commands) s.commands.push_back(c);
        std::vector<uint8_t> table;
        for (const auto& e : symbols) table.insert(table.end(), e.begin(), e.end());
        s.data[0x2000] = table;
        s.data[0x2800] = strings;
        // A piece at 0x2000 or 0x2800 replaces the generated symbol or string table as a whole.
        for (const auto& [at, piece] : data) s.data[at] = piece;
        return s.bytes();
    }
};

// A fat file of the given thin slices, each with its CPU subtype, placed at
// 0x1000-aligned offsets.
inline std::vector<uint8_t> fat(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& slices) {
    std::vector<uint8_t> f;
    auto be = [&](uint32_t v) {
        for (int k = 3; k >= 0; --k) f.push_back(uint8_t(v >> (8 * k)));
    };
    be(0xCAFEBABE);
    be(uint32_t(slices.size()));
    uint32_t at = 0x1000;
    for (const auto& [subtype, bytes] : slices) {
        // An entry is five big-endian words: CPU type, subtype, file offset, size, and the
        // alignment as a power of two, where 12 means 0x1000.
        be(12);
        be(subtype);
        be(at);
        be(uint32_t(bytes.size()));
        be(12);
        at = (at + uint32_t(bytes.size()) + 0xFFF) & ~0xFFFu;
    }
    // The second pass repeats the first one's rounding step for step, since the offsets already
    // written to the table must be where the slices land. A 0x3000-byte slice at 0x1000 puts the
    // next at 0x4000; one byte more would move it to 0x5000.
    at = 0x1000;
    for (const auto& [subtype, bytes] : slices) {
        f.resize(at);
        f.insert(f.end(), bytes.begin(), bytes.end());
        at = (at + uint32_t(bytes.size()) + 0xFFF) & ~0xFFFu;
    }
    return f;
}

}  // namespace macho_builder
