/*
 * Scans data sections for words that could be addresses of functions in __text. The test is by
 * value alone, so an integer that happens to fall in that range is reported too.
 */
#include "discover/data_pointers.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qvx {
namespace {

bool skipped_section(const Section& section) {
    // The low byte of a Mach-O section's flags is its type; the higher bits are attributes.
    switch (section.flags & 0xFF) {
        case 1:   // zero fill
        case 12:  // zero fill
        case 2:   // C strings
        case 6:   // non-lazy symbol pointers
        case 7:   // lazy symbol pointers
        case 8:   // symbol stubs
            return true;
        default:
            break;
    }
    if (section.flags & 0x80000000u) return true;  // pure instructions
    return section.sectname.starts_with("__objc_methname");
}

}  // namespace

std::vector<CodePointerEntry> find_data_code_pointers(const MachoImage& image) {
    std::vector<CodePointerEntry> pointers;
    const uint64_t text_begin = image.text_addr;
    const uint64_t text_end = text_begin + image.text_size;
    for (const Section& section : image.sections) {
        if (skipped_section(section)) continue;
        const AddressRange range = image_section_range(image, section);
        // Rounds up to a word boundary, 0x1002 to 0x1004; 64-bit arithmetic keeps a + 4 from
        // wrapping at the top of the address space.
        for (uint64_t a = (range.begin + 3) & ~uint64_t{3}; a + 4 <= range.end; a += 4) {
            std::optional<uint32_t> word = image_try_read_u32(image, static_cast<uint32_t>(a));
            if (!word) continue;
            // Bit 0 marks Thumb code: 0x2001 gives target 0x2000 with thumb set.
            uint32_t target = *word & ~uint32_t{1};
            if (target >= text_begin && target < text_end) {
                pointers.push_back({"data", static_cast<uint32_t>(a), target, (*word & 1) != 0});
            }
        }
    }
    return pointers;
}

}  // namespace qvx
