// System text: overlay texts in the system's vector face, rasterised once
// per (text, pixel size, weight) into a white texture whose alpha is the
// coverage, and kept in a per-thread cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "system_font.h"

namespace qvx {

// A texture of the cache: its picture has a 2-pixel margin on every side.
struct SystemTextTexture {
    uint32_t texture = 0;
    uint32_t width = 0, height = 0;  // pixels
    uint32_t baseline = 0;           // row from the top
    bool operator==(const SystemTextTexture&) const = default;
};

// The cached texture of the text, rasterising and uploading it on the first
// request; a text that could not be rasterised stays absent and is not
// tried again. The texture is left bound on a miss. GL context current.
std::optional<SystemTextTexture> system_text_texture(std::string_view text, int32_t px, bool bold);

using RasterisedText = platform::TextBitmap;
// The text at an em of px pixels; none when it cannot be rasterised.
std::optional<RasterisedText> rasterise_system_text(std::string_view text, int32_t px, bool bold);

// The face's capital height as a fraction of its em (what the overlay sizes
// system text by, so capitals come out as tall as asked); none without a face.
std::optional<float> system_text_cap_height(bool bold);

// Tests count and fail rasterisations through this; answers the previous one.
using SystemTextRasteriser = std::optional<RasterisedText> (*)(std::string_view text, int32_t px, bool bold);
SystemTextRasteriser set_system_text_rasteriser(SystemTextRasteriser rasteriser);

}  // namespace qvx
