// PVRTC version 1 (2 and 4 bits per pixel) decoded to RGBA8 on the CPU, since
// desktop OpenGL cannot take it. Shared by the compressed texture upload and
// texture extraction.
#pragma once

#include <cstdint>
#include <vector>

#include "support/result.h"

namespace qvx {

// Bytes of PVRTC data an image of this size carries: the extents are first
// raised to the format's minimum (8 x 8 at 4 bits, 16 x 8 at 2 bits).
// Negative extents are the caller's to reject.
int64_t pvrtc_data_size(int64_t width, int64_t height, bool two_bits_per_pixel);

// width x height RGBA8 pixels, row by row from the top: the top-left corner of
// the picture decoded at the padded size. An error when an extent is negative
// or image_size is not pvrtc_data_size; the message names the failed condition
// (the GL layer stops the run with it, extraction skips the entry).
Result<std::vector<uint8_t>> decode_pvrtc(const uint8_t* data, int64_t image_size,
                                          bool two_bits_per_pixel, int32_t width, int32_t height);

}  // namespace qvx
