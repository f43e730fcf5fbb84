// One presented frame read back for a screenshot.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx {

struct CapturedFrame {
    uint32_t width = 0;   // the window's drawable size at the capture
    uint32_t height = 0;
    // width x height x 3 bytes: blue, green, red per pixel, rows from the
    // bottom of the window to its top, no padding between rows.
    std::vector<uint8_t> pixels;
};

}  // namespace qvx
