/*
 * Feeds the same bytes to the reader as they stand, then through rebase_image without a move and
 * at two other bases, and reads back each image that parses, while bytes that do not parse are
 * simply passed over.
 */
#include "exercise_reader.h"

#include <algorithm>

#include "macho/macho_image.h"

namespace macho_fuzz {

namespace {

// Reads that any caller may make of a parsed image: none of them may fault.
void read_back(const qvx::MachoImage& image) {
    // For a section shorter than 4 bytes the end address wraps: addr 0x2000 with size 0 asks for
    // 0x1FFC, which must be answered without a fault.
    for (const qvx::Section& s : image.sections) {
        (void)qvx::image_try_read_u32(image, s.addr);
        (void)qvx::image_try_read_u32(image, s.addr + s.size - 4);
        (void)qvx::image_bytes_at(image, s.addr, std::min<uint32_t>(s.size, 64));
        (void)qvx::image_read_cstr(image, s.addr);
        (void)qvx::image_find_section(image, s.segname, s.sectname);
    }
    for (const auto& [addr, name] : image.bind_names) (void)qvx::image_try_read_u32(image, addr);
    for (const qvx::ImageSymbol& s : image.code_symbols) (void)qvx::image_bytes_at(image, s.addr, 4);
}

}  // namespace

void exercise_reader(std::span<const uint8_t> file) {
    if (auto image = qvx::parse_macho_file(file); image.ok()) read_back(*image);
    auto armv7 = qvx::rebase_image(file, std::nullopt);
    if (!armv7.ok()) return;
    read_back(*armv7);
    uint32_t base = 0;
    // When no segment has file bytes, base stays 0 and the downward move goes to 0xFFFFF000.
    for (const qvx::Segment& s : armv7->segments)
        if (s.filesize) {
            base = s.vmaddr;
            break;
        }
    // Up, and down (a wrapping slide).
    for (uint32_t new_base : {base + 0x00800000u, base - 0x1000u})
        if (auto moved = qvx::rebase_image(file, new_base); moved.ok()) read_back(*moved);
}

}  // namespace macho_fuzz
