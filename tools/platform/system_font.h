// The system's sans-serif text face ("Arial", or the face the system puts in
// its place), rasterised into grey coverage for the overlay's sharp texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qvx::platform {

// A line of text rendered anti-aliased, white on black, with a margin of 2
// pixels on every side: one coverage byte per pixel, rows top to bottom.
struct TextBitmap {
    std::vector<uint8_t> coverage;  // width x height
    uint32_t width = 0;             // the text's advance + 4
    uint32_t height = 0;            // the face's cell (ascent + descent) + 4
    uint32_t baseline = 0;          // row of the baseline: ascent + 2
};

// The text at an em of px pixels, in the bold face when asked. None when the
// face cannot be found or opened, or the picture would be unreasonably large.
std::optional<TextBitmap> rasterise_text(std::u32string_view text, int32_t px, bool bold);

// The face's capital height as a fraction of its em; none without a face.
std::optional<double> text_cap_height(bool bold);

}  // namespace qvx::platform
