// The runtime's own 4x enlargement of listed game images, the soft alpha edge
// of font sheets and the colour bleed into transparent pixels before a PNG is
// written. Pure functions of their pixels; all arithmetic is 32-bit float.
//
// Images are RGBA8: 4 bytes per pixel (R, G, B, A), rows top to bottom, no
// padding; a pixel span must hold exactly width * height * 4 bytes (floats
// for `sharpen`), anything else stops the program as a broken invariant.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "textures/textures.h"

namespace qvx {

// Worker threads of the row-parallel filters: the processors available
// (4 when the system cannot tell), at most 16. A `threads` argument of 0
// below means this count; any count gives the same result.
unsigned filter_thread_count();

// Edge-aware 4x resampling on premultiplied pixels, then sharpening (amount
// 0.35 for photo, 0.7 otherwise) and, for font, a soft alpha edge. Returns a
// (4 * width) x (4 * height) RGBA8 image. `sharp` is not an edge-aware kind:
// it is treated as ui here (the upload hook sends it to enlarge_sharp).
std::vector<uint8_t> enlarge_edge_aware(TextureKind kind, uint32_t width, uint32_t height,
                                        std::span<const uint8_t> rgba, unsigned threads = 0);

// Unnormalised Catmull-Rom 4x resampling with a mild sharpen, for tiny
// pictures. Runs on the calling thread.
std::vector<uint8_t> enlarge_sharp(uint32_t width, uint32_t height,
                                   std::span<const uint8_t> rgba);

// Alpha below 0.35 to 0, above 0.65 to 1, a smooth step between; colour kept.
void font_edge_step(std::span<uint8_t> rgba);

// Gives fully transparent pixels up to 8 steps from visible ones the mean
// colour of their already coloured neighbours; alpha stays 0.
void bleed_transparent(uint32_t width, uint32_t height, std::span<uint8_t> rgba);

// Unsharp mask on premultiplied float pixels (r, g, b, a per pixel), each
// channel held inside its 3 x 3 minimum and maximum, colour at most alpha.
void sharpen(uint32_t width, uint32_t height, std::span<float> premultiplied, float amount,
             unsigned threads = 0);

}  // namespace qvx
