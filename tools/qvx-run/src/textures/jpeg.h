// The one JPEG reader of qvx-run (the game's artwork for the window icon and
// the desktop shortcut), over libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace qvx {

// A decoded RGB image, rows top to bottom.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 3
};

// The artwork comes from the player's copy of the game, yet a header may
// claim any size: pictures beyond this are refused instead of allocated.
inline constexpr uint64_t kMaxJpegPixels = 4096ull * 4096ull;

// Decodes a baseline or progressive JPEG of three colour components. Errors:
// the decoder's own text; "no picture" when there is no picture information
// (no bytes, or a picture without a size); "not an RGB picture" for any other
// number of components (greyscale, CMYK); "picture too large" beyond
// kMaxJpegPixels.
Result<RgbImage> read_rgb_jpeg(std::span<const uint8_t> jpeg);

}  // namespace qvx
