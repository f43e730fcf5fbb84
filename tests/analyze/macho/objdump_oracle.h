// What llvm-objdump-14 and llvm-nm-14 (independent Mach-O readers) say about
// an image: segments, sections, raw symbols, indirect symbols, binds, lazy
// binds, exports and rebased addresses, parsed from their text output.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace macho_oracle {

using qvx::testing::command_output;
using qvx::testing::split_lines;

inline std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The rest of a line after its first n words.
inline std::string after_words(const std::string& line, size_t n) {
    // Words are separated by spaces here. The tail is returned uncut, so a symbol name with spaces
    // in it survives, where words() would split it. A line with n words or fewer gives an empty
    // string.
    size_t i = 0;
    for (size_t k = 0; k < n; ++k) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

// Base 0 reads 0x as hex and plain digits as decimal, so bare hex must be given its prefix by the
// caller. Text that is not a number throws.
inline uint32_t num(const std::string& s) { return uint32_t(std::stoul(s, nullptr, 0)); }

struct Seg {
    uint32_t vmaddr, vmsize, fileoff, filesize;
};
struct Sect {
    std::string segname, sectname;
    uint32_t addr, size, flags;
};
struct Sym {
    uint32_t value;
    uint8_t type, sect;
    uint16_t desc;
    std::string name;
};
struct Indirect {
    std::string segname, sectname;
    uint32_t addr;
    std::string name;  // empty for LOCAL / ABSOLUTE entries
};
struct Bind {
    uint32_t addr;
    // Kept signed and wide as the tool prints it; the tests cut it to 32 bits for comparison.
    int64_t addend;
    std::string name;
};
struct Export {
    uint32_t addr;
    std::string name;
};

// The vectors keep the order in which the tools print. The tests that compare by index rely on it.
struct Dump {
    std::vector<Seg> segments;
    std::vector<Sect> sections;
    std::vector<Sym> symbols;  // symbol-table order, no debugging entries
    std::vector<Indirect> indirect;
    std::vector<Bind> binds;  // the bind table, then the lazy bind table
    std::vector<Export> exports;
    std::vector<uint32_t> rebased;
};

// `arch` is empty for a thin file, else the slice to read ("armv7").
inline Dump dump(const std::string& objdump, const std::string& nm, const std::string& path,
                 const std::string& arch = "") {
    const std::string a = arch.empty() ? "" : " --arch=" + arch;
    Dump d;

    // These two flags say which block the current line belongs to. A "Load" line closes both, "cmd
    // LC_SEGMENT" opens a segment and "Section" a section within it. Field names such as segname
    // occur in both kinds of block, so a line means nothing without them.
    bool in_segment = false, in_section = false;
    for (const std::string& line : split_lines(command_output(objdump + " --macho --private-headers --non-verbose" + a + " '" +
                                                path + "'"))) {
        auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "Load") {
            in_segment = in_section = false;
        } else if (w[0] == "cmd") {
            // Lines of other commands are ignored, as both flags stay off until the next segment.
            in_segment = w.size() > 1 && w[1] == "LC_SEGMENT";
            if (in_segment) d.segments.push_back({});
        } else if (in_segment && w[0] == "Section") {
            // in_segment stays set, so the next "Section" line of the same segment starts a new
            // entry.
            in_section = true;
            d.sections.push_back({});
        } else if (in_segment && !in_section) {
            Seg& s = d.segments.back();
            if (w[0] == "vmaddr") s.vmaddr = num(w[1]);
            if (w[0] == "vmsize") s.vmsize = num(w[1]);
            if (w[0] == "fileoff") s.fileoff = num(w[1]);
            if (w[0] == "filesize") s.filesize = num(w[1]);
        } else if (in_section) {
            Sect& s = d.sections.back();
            // A blank name leaves the line with one word, which is read as an empty string.
            const std::string v = w.size() > 1 ? w[1] : "";
            if (w[0] == "sectname") s.sectname = v;
            if (w[0] == "segname") s.segname = v;
            if (w[0] == "addr") s.addr = num(v);
            if (w[0] == "size") s.size = num(v);
            // With --non-verbose the flags come as one hex number and not as type and attribute
            // names.
            if (w[0] == "flags") s.flags = num(v);
        }
    }

    // -p keeps symbol-table order and -x prints the raw fields in hex without a prefix: value,
    // type, section, desc, string index, then the name. Shorter lines, such as headings, are
    // skipped.
    for (const std::string& line : split_lines(command_output(nm + " -p -x" + a + " '" + path + "'"))) {
        auto w = words(line);
        if (w.size() < 6) continue;
        d.symbols.push_back(Sym{num("0x" + w[0]), uint8_t(num("0x" + w[1])), uint8_t(num("0x" + w[2])),
                                uint16_t(num("0x" + w[3])), after_words(line, 5)});
    }

    // One run prints several tables. A heading sets table, and the rows after it are read by that
    // table's columns; seg and sect carry the section named in the last indirect-symbols heading
    // down to its rows.
    std::string seg, sect, table;
    for (const std::string& line : split_lines(command_output(objdump + " --macho --indirect-symbols --bind --lazy-bind "
                                                "--exports-trie --rebase" + a + " '" + path + "'"))) {
        auto w = words(line);
        if (w.empty()) continue;
        if (line.rfind("Indirect symbols for (", 0) == 0) {
            table = "indirect";
            // From "Indirect symbols for (__TEXT,__stubs)" this takes __TEXT and __stubs.
            const size_t open = line.find('('), comma = line.find(',', open), close = line.find(')', comma);
            seg = line.substr(open + 1, comma - open - 1);
            sect = line.substr(comma + 1, close - comma - 1);
        } else if (line == "Bind table:") {
            table = "bind";
        } else if (line == "Lazy bind table:") {
            table = "lazy";
        } else if (line == "Exports trie:") {
            table = "exports";
        } else if (line == "Rebase table:") {
            table = "rebase";
        } else if (line.rfind("Weak bind table:", 0) == 0) {
            // An empty table name ends the table before it, so weak bind rows are not taken for
            // ordinary binds.
            table = "";
        } else if (table == "indirect" && w[0].rfind("0x", 0) == 0) {
            // A row is address, index, name. LOCAL or ABSOLUTE stands where the index would be,
            // and such entries are kept without a name.
            const bool named = w.size() > 2 && w[1] != "LOCAL" && w[1] != "ABSOLUTE";
            d.indirect.push_back(Indirect{seg, sect, num(w[0]), named ? after_words(line, 2) : ""});
        } else if (table == "bind" && w.size() >= 7 && w[2].rfind("0x", 0) == 0) {
            // Columns are segment, section, address, type, addend, library, symbol. The column
            // headings fail the 0x test on the third word.
            d.binds.push_back(Bind{num(w[2]), std::stoll(w[4]), after_words(line, 6)});
        } else if (table == "lazy" && w.size() >= 5 && w[2].rfind("0x", 0) == 0) {
            // Lazy rows have neither type nor addend, so the name starts two words earlier and the
            // addend is 0.
            d.binds.push_back(Bind{num(w[2]), 0, after_words(line, 4)});
        } else if (table == "exports" && w[0].rfind("0x", 0) == 0) {
            d.exports.push_back(Export{num(w[0]), after_words(line, 1)});
        } else if (table == "rebase" && w.size() >= 4 && w[2].rfind("0x", 0) == 0) {
            // Rebase rows also carry the address third, after segment and section.
            d.rebased.push_back(num(w[2]));
        }
    }
    return d;
}

}  // namespace macho_oracle
