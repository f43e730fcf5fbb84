// Textures of qvx-run: the one PNG writer and reader of the project.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace qvx {

// An RGBA8 image: 4 bytes a pixel (R, G, B, A), rows top to bottom, no padding.
struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Replacement files come from the player (often from someone else's pack), so
// the reader refuses sides beyond this instead of allocating what a header claims.
inline constexpr uint32_t kMaxPngSide = 16384;

// A PNG file (8-bit RGBA, one IDAT at zlib level 6) of `rgba`, split into rows
// of width × 4 bytes. Width must be at least 1.
std::vector<uint8_t> write_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Decodes 8-bit RGB or RGBA without interlacing; RGB gets A = 255. Every
// failure is a short text the caller prints after the file's path.
Result<PngImage> read_png(std::span<const uint8_t> bytes);

}  // namespace qvx
