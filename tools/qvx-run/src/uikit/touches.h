// One finger of the game's touch delivery; the machine state keeps sixteen
// once the first touch arrives.
#pragma once

#include <cstdint>

namespace qvx {

struct TouchSlot {
    float point[2] = {0, 0};           // touch space: portrait 320 x 480
    float previous_point[2] = {0, 0};
    double timestamp = 0;
    double ended_at = 0;
    uint32_t touch = 0;  // the guest UITouch of this slot
    uint32_t view = 0;   // the responder chosen when the touch began
    uint32_t phase = 0;  // 0 began, 1 moved, 2 cancelled, 3 ended
    uint32_t tap_count = 0;
    bool active = false;
};

}  // namespace qvx
