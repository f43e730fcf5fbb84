// Scripted input from the command line: touches of --tap= and --hold=, keys
// and buttons of --key=, at given frame numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_event.h"

namespace qvx {

// One step of --tap= or --hold=, on the 480 x 320 canvas.
struct ScriptedTouch {
    uint64_t frame = 0;
    uint64_t slot = 0;   // 0 for taps, 1 for holds
    uint32_t phase = 0;  // 0 began, 1 moved, 3 ended
    float x = 0;
    float y = 0;
    bool operator==(const ScriptedTouch&) const = default;
};

enum class KeyScriptKind : uint8_t { Key = 0, PadButton = 1, PadAxis = 2, RightButton = 3, MouseMove = 4, Wheel = 5 };

// One event of --key=. A mouse move stands for one motion at every frame
// from `frame` to `last_frame`, handed out as those frames fall due.
struct KeyScriptEvent {
    uint64_t frame = 0;
    KeyScriptKind kind = KeyScriptKind::Key;
    bool down = false;
    int16_t axis_position = 0;
    int32_t value = 0;  // scancode, button, axis or wheel steps
    float dx = 0, dy = 0;      // mouse move
    uint64_t last_frame = 0;   // mouse move
    bool operator==(const KeyScriptEvent&) const = default;
};

// Every --tap= and --hold= of the argument list, sorted by frame.
std::vector<ScriptedTouch> parse_hold_tap_options(const std::vector<std::string>& args);

// Reads every --key= of the argument list into the key-script queue,
// replacing what it held; a SPEC it cannot read prints its message.
void parse_key_option(const std::vector<std::string>& args);

// The events of one --key= option, in the order they are made, with the
// message to print when its SPEC cannot be read; none for an option that
// is skipped silently (or has no events).
struct KeyOptionEvents {
    std::vector<KeyScriptEvent> events;
    std::optional<std::string> message;
};
KeyOptionEvents key_option_events(std::string_view option);

// Removes the scripted events due at `frame` from the queue, as input
// events in order.
std::vector<InputEvent> take_due_key_events(uint64_t frame);

// Unsigned decimal with an optional leading "+"; none on overflow.
std::optional<uint64_t> parse_script_frame(std::string_view text);
// A finite decimal float with an optional sign; "nan" and "inf" do not parse.
std::optional<float> parse_script_float(std::string_view text);

}  // namespace qvx
