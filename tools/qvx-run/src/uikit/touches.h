// The game's touches: sixteen finger slots, one UITouch per slot, one shared
// UIEvent, and the responder messages sent to the game's views.
#pragma once

#include <cstdint>
#include <vector>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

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

inline constexpr uint64_t TOUCH_SLOT_COUNT = 16;

// Delivers one finger event of slot (0 to 15) at a point of the portrait
// touch space: phase 0 began, 1 moved, 2 cancelled, 3 ended. Events that do
// not fit the slot's state are dropped; the registers come back unchanged.
void dispatch_touches(Machine& machine, Cpu& cpu, uint64_t slot, uint32_t phase, float x, float y);

// The same for a point of the 480 x 320 canvas, turned by the display
// rotation; nothing while no window exists.
void touch_at_canvas_point(Machine& machine, Cpu& cpu, uint64_t slot, uint32_t phase, float x, float y);

struct TouchPoint {
    float x = 0, y = 0;
};
// A canvas point in touch space under the rotation in degrees: (320 - y, x)
// at 90, (y, 480 - x) at -90.
TouchPoint canvas_to_touch(float x, float y, float rotation);

// The view that receives a touch beginning at (x, y): the front-most view
// under the point that answers touchesBegan:withEvent: itself, or its
// fallback; 0 for none.
uint32_t touch_began_responder(Machine& machine, float x, float y);

// The front-most view under (x, y) in the tree from view, hidden views and
// their subviews left out; 0 for none.
uint32_t hit_test_view(const Machine& machine, uint32_t view, float x, float y);

// The sum of the frame origins of the view and its superviews (at most 32
// records).
TouchPoint view_absolute_origin(const Machine& machine, uint32_t view);
// The key window; 0 before one is made key.
uint32_t touch_key_window(const Machine& machine);

// A copy of the items of an array, set or enumerator the runtime made; empty
// for any other object and for nil.
std::vector<uint32_t> host_list_items(const Machine& machine, uint32_t object);

}  // namespace qvx
