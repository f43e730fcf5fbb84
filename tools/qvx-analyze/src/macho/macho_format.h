// Internals of the Mach-O reader shared by its files: little-endian field
// access, ULEB/SLEB values, the checked load-command walk and what it finds.
// Everything here works on bytes already bounded by the caller.
#pragma once

#include "support/utf8.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "macho/macho_image.h"
#include "support/result.h"

namespace qvx::macho {

inline constexpr uint32_t kMagic32 = 0xFEEDFACE;
inline constexpr uint32_t kFatMagic = 0xCAFEBABE;
inline constexpr uint32_t kHeaderSize = 28;

inline constexpr uint32_t kLcSegment = 0x1;
inline constexpr uint32_t kLcSymtab = 0x2;
inline constexpr uint32_t kLcDysymtab = 0xB;
inline constexpr uint32_t kLcDyldInfo = 0x22;
inline constexpr uint32_t kLcDyldInfoOnly = 0x80000022;

inline uint32_t le32(std::span<const uint8_t> b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}
inline uint16_t le16(std::span<const uint8_t> b, size_t off) {
    return uint16_t(b[off] | b[off + 1] << 8);
}
inline uint32_t be32(std::span<const uint8_t> b, size_t off) {
    return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
           uint32_t(b[off + 3]);
}

// True when [off, off + len) lies inside a buffer of `size` bytes; computed
// in 64 bits so no 32-bit field can wrap past the check.
inline bool fits(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

// Text decoded as UTF-8, each invalid sequence replaced by U+FFFD.
inline std::string utf8_text(std::string_view bytes) { return utf8_with_replacements(bytes); }

// A cursor over a dyld opcode stream; reads never pass its end.
struct Stream {
    std::span<const uint8_t> data;
    size_t pos = 0;

    bool at_end() const { return pos >= data.size(); }
    uint8_t byte() { return data[pos++]; }
    std::optional<uint64_t> uleb();
    std::optional<int64_t> sleb();
    // A NUL-terminated text; none when the stream ends first.
    std::optional<std::string_view> cstr();
};

struct RawSection {
    Section section;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
};

struct SymtabCommand {
    uint32_t symoff = 0, nsyms = 0, stroff = 0, strsize = 0;
};

struct DysymtabCommand {
    uint32_t extreloff = 0, nextrel = 0, indirectsymoff = 0, nindirectsyms = 0;
};

struct DyldInfoCommand {
    uint32_t rebase_off = 0, rebase_size = 0;
    uint32_t bind_off = 0, bind_size = 0;
    uint32_t lazy_bind_off = 0, lazy_bind_size = 0;
    uint32_t export_off = 0, export_size = 0;
};

// What the walk over the load commands found. Every command and section
// record it read lay inside the slice and inside sizeofcmds.
struct LoadCommands {
    std::vector<Segment> segments;
    std::vector<RawSection> sections;
    std::optional<SymtabCommand> symtab;      // the first one
    std::optional<DysymtabCommand> dysymtab;  // the first one
    std::optional<DyldInfoCommand> dyld_info; // the last one
};

// Checks the header and walks the load commands of a 32-bit slice.
Result<LoadCommands> walk_load_commands(std::span<const uint8_t> slice);

// One entry of the symbol table; position i is symbol index i.
struct RawSymbol {
    std::string name;
    uint8_t n_type = 0;
    uint8_t n_sect = 0;
    uint16_t n_desc = 0;
    uint32_t n_value = 0;
};

Result<std::vector<RawSymbol>> read_symbol_table(std::span<const uint8_t> slice, const SymtabCommand& cmd);

// Fills code_symbols, data_symbols and imports, then the bind maps (from the
// dyld streams, or the fallback tables) and the exports.
Status fill_symbols(MachoImage& image, const LoadCommands& lc, size_t text_index);

struct BindRecord {
    std::string name;
    uint32_t addr = 0;
    int64_t addend = 0;
};

// Fills bind_names and bind_addends: from the dyld bind streams, or, when
// they give no record, from the pointer imports and external relocations.
Status fill_bindings(MachoImage& image, const LoadCommands& lc, const std::vector<RawSymbol>& symbols);

// Fills exports from the export trie, or from the external symbols when the
// trie is missing, unreadable or empty.
void fill_exports(MachoImage& image, const LoadCommands& lc, const std::vector<RawSymbol>& symbols);

// Records of the regular and the lazy bind streams, in stream order; none
// (an empty list) when there is no dyld information or a stream is bad.
std::vector<BindRecord> read_bind_records(std::span<const uint8_t> slice, const LoadCommands& lc);

struct ExportEntry {
    std::string name;
    uint64_t offset = 0;  // from the image base
};

// Entries of the export trie, depth first; none when the trie is missing or
// unreadable (too deep, a cycle, a field past its end).
std::optional<std::vector<ExportEntry>> read_export_trie(std::span<const uint8_t> trie);

// The vmaddr of the first segment with file bytes, or 0.
uint32_t image_base(const std::vector<Segment>& segments);

// Fat files: the table checked against the file, then one entry by index.
struct FatSlice {
    uint32_t cpusubtype = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};
bool is_fat(std::span<const uint8_t> file);
Result<std::vector<FatSlice>> read_fat_table(std::span<const uint8_t> file);

}  // namespace qvx::macho
