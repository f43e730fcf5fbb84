#include "macho/macho_format.h"

namespace qvx::macho {

std::string utf8_text(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<uint8_t>(in[i]);
        size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000;
        }
        bool good = len != 0 && i + len <= in.size();
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; good && k < len; ++k) {
            const auto c = static_cast<uint8_t>(in[i + k]);
            good = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        good = good && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (good) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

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
