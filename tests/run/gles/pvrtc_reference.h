// A slow second PVRTC 1 decoder for comparison: every pixel worked out on its
// own from the block words, in the plainest form the format allows. Extents
// must be powers of two.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx::testing {

// width x height RGBA8 pixels of `data`, decoded at the format's minimum extents
// (8 x 8, or 16 x 8 at 2 bits per pixel) when the image is smaller.
std::vector<uint8_t> reference_decode_pvrtc(const std::vector<uint8_t>& data, bool two_bits_per_pixel,
                                            int width, int height);

}  // namespace qvx::testing
