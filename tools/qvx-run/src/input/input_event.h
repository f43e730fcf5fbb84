// The one record in which host input reaches the input step: the window
// event pump and the scripted input append these, one list per pass of the
// run loop, in order; the input step dispatches on the variant.
#pragma once

#include <cstdint>
#include <variant>

namespace qvx {

// The left mouse button as a finger: phase 0 began, 1 moved (button held,
// relative mode off), 3 ended; window coordinates.
struct PointerEvent {
    int32_t phase = 0;
    float x = 0, y = 0;
    bool operator==(const PointerEvent&) const = default;
};

struct RightButtonEvent {
    bool down = false;
    bool operator==(const RightButtonEvent&) const = default;
};

// Vertical wheel steps, positive away from the user.
struct WheelEvent {
    int32_t steps = 0;
    bool operator==(const WheelEvent&) const = default;
};

// An SDL scancode pressed or released.
struct KeyEvent {
    int32_t scancode = 0;
    bool down = false;
    bool shift = false;
    bool operator==(const KeyEvent&) const = default;
};

// An SDL game-controller button (0 A, 1 B, ... 20 Touchpad).
struct PadButtonEvent {
    int32_t button = 0;
    bool down = false;
    bool operator==(const PadButtonEvent&) const = default;
};

// An SDL game-controller axis (0 left x ... 5 right trigger) at its position.
struct PadAxisEvent {
    int32_t axis = 0;
    int16_t position = 0;
    bool operator==(const PadAxisEvent&) const = default;
};

// The mouse moved with no button held, relative mode off; window coordinates.
struct HoverEvent {
    float x = 0, y = 0;
    bool operator==(const HoverEvent&) const = default;
};

// Relative motion of one mouse motion, whatever the mouse mode.
struct MotionEvent {
    float dx = 0, dy = 0;
    bool operator==(const MotionEvent&) const = default;
};

// A controller was opened (true) or an open one removed (false).
struct ControllerEvent {
    bool connected = false;
    bool operator==(const ControllerEvent&) const = default;
};

struct FocusEvent {
    bool gained = false;
    bool operator==(const FocusEvent&) const = default;
};

// The variant index is the event's kind.
using InputEvent = std::variant<PointerEvent, RightButtonEvent, WheelEvent, KeyEvent, PadButtonEvent, PadAxisEvent,
                                HoverEvent, MotionEvent, ControllerEvent, FocusEvent>;

}  // namespace qvx
