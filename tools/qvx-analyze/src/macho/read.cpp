/*
 * Answers reads by guest address from the bytes of a parsed image. Word, span and text reads go
 * through file_offset, which maps an address to a file position or gives none; the stopping
 * readers turn that none into the end of the program, the others pass it on. image_section_range
 * applies the same limits to a whole section, so that a walk can be bounded once before it starts.
 */
#include <algorithm>
#include <cstring>

#include "macho/macho_format.h"
#include "support/stop.h"

namespace qvx {

namespace {

// File offset of `count` bytes at a guest address, when all of them are
// file-backed in the first segment whose memory range holds the address.
std::optional<size_t> file_offset(const MachoImage& image, uint32_t addr, uint32_t count) {
    for (const Segment& s : image.segments) {
        // The end is summed in 64 bits: a segment at 0xFFFFF000 of size 0x1000 ends at 2^32, which
        // would wrap to 0 in 32 bits.
        if (addr < s.vmaddr || uint64_t(addr) >= uint64_t(s.vmaddr) + s.vmsize) continue;
        const uint64_t offset = addr - s.vmaddr;
        // Memory past filesize is zero-filled and has no bytes to read. With filesize 0x1000, 4
        // bytes at offset 0xFFE would end at 0x1002, so the read gives none, and no later segment
        // is tried.
        if (offset + count > s.filesize) return std::nullopt;
        if (uint64_t(s.fileoff) + offset + count > image.bytes.size()) return std::nullopt;
        return size_t(s.fileoff + offset);
    }
    return std::nullopt;
}

constexpr const char* kOutside = "address outside the file-backed segments";

}  // namespace

uint16_t image_read_u16(const MachoImage& image, uint32_t addr) {
    auto off = file_offset(image, addr, 2);
    if (!off) stop_program(kOutside);
    return macho::le16(image.bytes, *off);
}

uint32_t image_read_u32(const MachoImage& image, uint32_t addr) {
    auto v = image_try_read_u32(image, addr);
    if (!v) stop_program(kOutside);
    return *v;
}

std::optional<uint32_t> image_try_read_u32(const MachoImage& image, uint32_t addr) {
    auto off = file_offset(image, addr, 4);
    if (!off) return std::nullopt;
    return macho::le32(image.bytes, *off);
}

std::optional<std::span<const uint8_t>> image_bytes_at(const MachoImage& image, uint32_t addr,
                                                       uint32_t count) {
    auto off = file_offset(image, addr, count);
    if (!off) return std::nullopt;
    return std::span<const uint8_t>(image.bytes).subspan(*off, count);
}

std::optional<std::string> image_read_cstr(const MachoImage& image, uint32_t addr) {
    std::string collected;
    // Each byte is looked up anew, so a text may run on into the next segment.
    for (uint32_t a = addr;; ++a) {
        auto off = file_offset(image, a, 1);
        if (!off) return std::nullopt;
        const uint8_t b = image.bytes[*off];
        // Without a NUL the text is cut once 4097 bytes are collected, and the cut text is
        // returned rather than none.
        if (b == 0 || collected.size() > 4096) break;
        collected.push_back(char(b));
    }
    return macho::utf8_text(collected);
}

const Section* image_find_section(const MachoImage& image, std::string_view segname,
                                  std::string_view sectname) {
    for (const Section& s : image.sections)
        if (s.segname == segname && s.sectname == sectname) return &s;
    return nullptr;
}

AddressRange image_section_range(const MachoImage& image, const Section& section) {
    const uint64_t begin = section.addr;
    for (const Segment& s : image.segments) {
        if (begin < s.vmaddr || begin >= uint64_t(s.vmaddr) + s.vmsize) continue;
        uint64_t end = std::min(begin + section.size, uint64_t{1} << 32);
        // For a section at 0x3000 of size 0x800, in a segment at 0x2000 with vmsize 0x2000 and
        // filesize 0x1400, the end drops from 0x3800 to 0x3400.
        end = std::min(end, uint64_t(s.vmaddr) + std::min(s.vmsize, s.filesize));
        const uint64_t in_slice = s.fileoff < image.bytes.size() ? image.bytes.size() - s.fileoff : 0;
        end = std::min(end, uint64_t(s.vmaddr) + in_slice);
        // A section that starts past the file bytes would get an end below its begin; it becomes
        // empty instead.
        return {begin, std::max(begin, end)};
    }
    return {begin, begin};
}

}  // namespace qvx
