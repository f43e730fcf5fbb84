// An in-memory image for discovery tests: the given code words form one
// file-backed segment that is all of __text.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "macho/macho_image.h"

namespace qvx::test {

inline MachoImage code_image(uint32_t base, const std::vector<uint32_t>& words) {
    MachoImage image;
    image.bytes.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(image.bytes.data(), words.data(), image.bytes.size());
    const auto size = static_cast<uint32_t>(image.bytes.size());
    image.segments.push_back({base, size, 0, size});
    image.sections.push_back({"__TEXT", "__text", base, size, 0x80000400});
    image.text_addr = base;
    image.text_size = size;
    return image;
}

// Two Thumb halfwords as the little-endian word they make at a 4-aligned address.
constexpr uint32_t halves(uint16_t first, uint16_t second) {
    return first | (static_cast<uint32_t>(second) << 16);
}

}  // namespace qvx::test
