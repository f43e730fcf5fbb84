// One parsed 32-bit Mach-O image (the game's executable or one of its ARM
// libraries), read by guest address. Built by parse_macho_file or
// rebase_image, then only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.h"

namespace qvx {

struct Segment {
    uint32_t vmaddr = 0;
    uint32_t vmsize = 0;
    uint32_t fileoff = 0;
    uint32_t filesize = 0;
};

struct Section {
    std::string segname;
    std::string sectname;
    uint32_t addr = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct ImageSymbol {
    std::string name;
    uint32_t addr = 0;
    bool thumb = false;
};

// The same record that imports.json writes: addr is "{:#x}" text.
struct ImportRecord {
    std::string addr;
    std::string kind;  // "stub", "lazy_ptr" or "ptr"
    std::string name;
};

struct ImageExport {
    std::string name;
    uint32_t addr = 0;  // Thumb bit left as stored
};

struct MachoImage {
    std::vector<uint8_t> bytes;
    std::vector<Segment> segments;
    std::vector<Section> sections;
    std::vector<ImageSymbol> code_symbols;
    std::vector<ImageSymbol> data_symbols;
    std::vector<ImportRecord> imports;
    std::vector<ImageExport> exports;
    std::unordered_map<uint32_t, std::string> bind_names;
    std::unordered_map<uint32_t, uint32_t> bind_addends;
    uint32_t text_addr = 0;
    uint32_t text_size = 0;
    uint32_t slice_count = 1;
};

// Chooses slice 0 of a fat file (or the whole thin file) and parses it.
Result<MachoImage> parse_macho_file(std::span<const uint8_t> file);

// Parses one slice the caller has chosen; the image keeps the bytes.
Result<MachoImage> parse_macho_image(std::vector<uint8_t> slice, uint32_t slice_count);

// Parses a library from its ARMv7 slice and, given a new base, moves it there
// by its dyld rebase information.
Result<MachoImage> rebase_image(std::span<const uint8_t> file, std::optional<uint32_t> new_base);

// Readers by guest address; only file-backed bytes are readable. The two
// stopping readers are for addresses known to be file-backed.
uint16_t image_read_u16(const MachoImage& image, uint32_t addr);
uint32_t image_read_u32(const MachoImage& image, uint32_t addr);
std::optional<uint32_t> image_try_read_u32(const MachoImage& image, uint32_t addr);
std::optional<std::span<const uint8_t>> image_bytes_at(const MachoImage& image, uint32_t addr,
                                                       uint32_t count);
std::optional<std::string> image_read_cstr(const MachoImage& image, uint32_t addr);
const Section* image_find_section(const MachoImage& image, std::string_view segname,
                                  std::string_view sectname);

// Guest addresses [begin, end); end may be 2^32 but never beyond.
struct AddressRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// The part of a section that reads can reach: from its address up to the
// first of its stated end, the end of its segment (the first holding its
// address) and of that segment's file bytes in the slice; empty when its
// address is not file-backed. A section's size is untrusted, so every walk
// over its words or entries ends here, never at addr + size.
AddressRange image_section_range(const MachoImage& image, const Section& section);

}  // namespace qvx
