// The whole input state of the program in one locked record, the press
// counters and log lines the end-of-run report prints, and the words the
// input step shares with the player hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/layout.h"

namespace qvx {

struct CanvasPoint {
    float x = 0, y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

// One timed touch of touch slot 3, on the 480 x 320 canvas.
struct GestureStep {
    uint64_t frame = 0;
    uint32_t phase = 0;  // 0 began, 1 moved, 2 cancelled, 3 ended
    float x = 0, y = 0;
    bool operator==(const GestureStep&) const = default;
};

struct InputState {
    std::optional<double> knife_press_time;
    std::string screen_signature;  // menu navigation's; emptied at every mode switch
    std::vector<GestureStep> gesture_queue;  // in frame order
    std::optional<std::string> focused_name;
    std::set<int32_t> keys_held;
    std::set<int32_t> pads_held;
    std::set<std::string> active_actions;  // presses already handled
    std::set<int32_t> keys_suppressed;     // held at the last mode switch, not yet released
    std::set<int32_t> pads_suppressed;
    float stick_x = 0, stick_y = 0;  // -1..1, y down
    double knife_drawn_time = 0;
    CanvasPoint mouse_motion;  // summed since the last frame
    CanvasPoint aim_velocity;
    double last_time = 0;
    std::optional<CanvasPoint> focus_point;
    bool focus_on_message_default = false;
    std::optional<CanvasPoint> list_point;
    std::optional<CanvasPoint> list_return_point;
    int32_t repeat_direction[2] = {0, 0};
    double next_repeat_time = 0;
    std::optional<CanvasPoint> pointer_moved;  // the last pointer or hover event
    std::optional<CanvasPoint> pointer;        // the same; none from every switch into a menu
    float left_trigger = 0, right_trigger = 0;  // 0..1
    int32_t wheel_steps = 0;                    // -6..6
    bool right_button = false;
    bool mouse_fire = false;  // the left button acts as fire until released
    bool aiming = false;
    bool knife_drawn = false;
    bool knife_was_drawn = false;
    bool lower_pending = false;
    bool was_gameplay = false;
    bool pointer_on_back = false;  // the last menu press was on a back or date button
    bool controller_hints = false;  // hints show controller glyphs
};

// The one input state, created empty at first use. Hold the lock while
// touching it; it comes before every other lock of the input subsystem.
std::mutex& input_state_lock();
InputState& input_state();

struct InputLog {
    uint64_t key_presses = 0;
    uint64_t pad_presses = 0;
    std::vector<std::string> lines;  // at most 200
};
inline constexpr size_t INPUT_LOG_LINES = 200;

// Appends a line while fewer than 200 are stored.
void input_log_line(std::string line);
// Counts a key (or controller button) press and logs its line.
void input_log_press(bool controller, std::string line);
InputLog input_log_copy();

// Shared with the player hook, written without the state lock.
extern std::atomic<uint32_t> held_pad_bits;
extern std::atomic<uint32_t> pending_presses;
extern std::atomic<uint64_t> last_gameplay_frame;  // the hook's last frame + 1; 0 before
extern std::atomic<uint32_t> player_state;         // 0xFFFFFFFF until the game sets one
extern std::atomic<bool> weapon_equipped;

// Whether the player hook ran in this frame or one of the five before it.
bool is_gameplay_frame(uint64_t frame);

// A key or controller button counts while it is held and was not already
// held at the last mode switch.
bool key_counts(const InputState& state, int32_t key);
bool pad_counts(const InputState& state, int32_t pad);
// One firing per press of an action known by its name in active_actions:
// true on a step where it is down and was not before; a step where it is up
// makes it ready again.
bool new_press(InputState& state, std::string_view name, bool down);

// Queues a tap on a button, or a slide along a Slider, for touch slot 3;
// nothing while a gesture is still queued.
void queue_button_tap(InputState& state, uint64_t frame, const LayoutButton& button);

// The name of an SDL controller button in the log ("A", "DPadUp", ...).
const char* pad_button_name(int32_t button);

// A window point on the letterboxed 480 x 320 canvas; none for a window
// with no area.
std::optional<CanvasPoint> window_to_canvas(float px, float py, int w, int h);
// A window point in the game's portrait 320 x 480 touch space under the
// display rotation in degrees; none for a window with no area.
std::optional<CanvasPoint> window_to_portrait(float px, float py, int w, int h, float rotation);

// Tests start from nothing: the state, the log and the shared words.
void reset_input_state();

}  // namespace qvx
