/*
 * Hashes an image's format, sides and bytes into one 64-bit key. The one-span form calls the
 * two-span form with an empty rest, so where the bytes are split never changes the key.
 */
#include "textures/textures.h"

namespace qvx {

uint64_t texture_key(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
    return texture_key(format, width, height, bytes, {});
}

uint64_t texture_key(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> first,
                     std::span<const uint8_t> rest) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    // Shifting makes the order independent of the host: 0x1908 adds 08 19 00 00.
    for (uint32_t word : {format, width, height})
        for (int i = 0; i < 4; ++i) add(uint8_t(word >> (8 * i)));
    for (uint8_t byte : first) add(byte);
    for (uint8_t byte : rest) add(byte);
    return hash;
}

}  // namespace qvx
