/*
 * Decodes variable-length numbers and texts by moving one cursor, pos, forward through a stream,
 * and finds the base address of an image. A value cut off by the end gives none and leaves the
 * cursor at the end.
 */
#include "macho/macho_format.h"

namespace qvx::macho {

std::optional<uint64_t> Stream::uleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    while (pos < data.size()) {
        const uint8_t b = data[pos++];
        // Bits beyond 64 are dropped; only the low 32 are ever used.
        if (shift < 64) value |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80)) return value;
    }
    return std::nullopt;
}

std::optional<int64_t> Stream::sleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    while (pos < data.size()) {
        const uint8_t b = data[pos++];
        if (shift < 64) value |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80)) {
            // Bit 6 of the last byte is the sign. The single byte 0x7F leaves shift at 7, and 0x7F
            // | ~0 << 7 is -1.
            if (shift < 64 && (b & 0x40)) value |= ~uint64_t(0) << shift;
            return static_cast<int64_t>(value);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> Stream::cstr() {
    const size_t start = pos;
    while (pos < data.size()) {
        if (data[pos++] == 0)
            return std::string_view(reinterpret_cast<const char*>(data.data()) + start, pos - 1 - start);
    }
    return std::nullopt;
}

uint32_t image_base(const std::vector<Segment>& segments) {
    for (const Segment& s : segments)
        if (s.filesize != 0) return s.vmaddr;
    return 0;
}

}  // namespace qvx::macho
