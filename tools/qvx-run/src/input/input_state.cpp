/*
 * Keeps the input state and the input log, each in a lazily created record with its own mutex,
 * beside atomics shared with the player hook. The log functions lock for themselves, whereas
 * input_state() hands out a bare reference and relies on its caller holding input_state_lock().
 * The remaining helpers decide which presses count, queue timed gestures for the input step to
 * play, and map window points through one shared letterbox calculation.
 */
#include "input/input_state.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "input/player_hook.h"

namespace qvx {
namespace {

struct LockedLog {
    std::mutex lock;
    InputLog log;
};

// A function-local static is built at first use, safely even when several threads arrive together.
LockedLog& locked_log() {
    static LockedLog log;
    return log;
}

struct LockedState {
    std::mutex lock;
    InputState state;
};

LockedState& locked_state() {
    static LockedState state;
    return state;
}

// The letterboxed viewport of aspect 1.5 inside a window of w x h.
struct Viewport {
    float left = 0, top = 0, width = 0, height = 0;
};

// Fits the largest 3:2 area and centres it. A 1920 x 1080 window is wider than 1080 * 1.5 = 1620,
// so the viewport is 1620 x 1080 with bars of 150 at left and right.
std::optional<Viewport> viewport(int w, int h) {
    if (w <= 0 || h <= 0) return std::nullopt;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Compared without dividing, so a window of no height never divides.
    Viewport v;
    if (fw > fh * 1.5f) {
        v.width = fh * 1.5f;
        v.height = fh;
    } else {
        v.width = fw;
        v.height = fw / 1.5f;
    }
    v.left = (fw - v.width) / 2;
    v.top = (fh - v.height) / 2;
    return v;
}

}  // namespace

std::atomic<uint32_t> held_pad_bits{0};
std::atomic<uint32_t> pending_presses{0};
// Zero means the hook has not run, which is why it stores its frame plus 1: frame 0 stays
// distinguishable.
std::atomic<uint64_t> last_gameplay_frame{0};
std::atomic<uint32_t> player_state{0xFFFFFFFFu};
std::atomic<bool> weapon_equipped{true};

std::mutex& input_state_lock() { return locked_state().lock; }
InputState& input_state() { return locked_state().state; }

void input_log_line(std::string line) {
    LockedLog& l = locked_log();
    std::lock_guard lock(l.lock);
    if (l.log.lines.size() < INPUT_LOG_LINES) l.log.lines.push_back(std::move(line));
}

// The count goes on after the log is full, so the totals stay right when lines are dropped.
void input_log_press(bool controller, std::string line) {
    LockedLog& l = locked_log();
    std::lock_guard lock(l.lock);
    (controller ? l.log.pad_presses : l.log.key_presses) += 1;
    if (l.log.lines.size() < INPUT_LOG_LINES) l.log.lines.push_back(std::move(line));
}

InputLog input_log_copy() {
    LockedLog& l = locked_log();
    std::lock_guard lock(l.lock);
    return l.log;
}

void print_input_summary() {
    LockedLog& l = locked_log();
    std::lock_guard lock(l.lock);
    fmt::print("input: {} key presses, {} controller button presses\n", l.log.key_presses, l.log.pad_presses);
    for (const std::string& line : l.log.lines) fmt::print("  {}\n", line);
}

// If the hook last ran in frame 100, last is 101: frame 105 gives 4 and is gameplay, 106 gives 5
// and is not. Testing frame < last first keeps the unsigned subtraction from wrapping.
bool is_gameplay_frame(uint64_t frame) {
    const uint64_t last = last_gameplay_frame.load(std::memory_order_relaxed);
    return last != 0 && (frame < last || frame - last < 5);
}

bool key_counts(const InputState& state, int32_t key) {
    return state.keys_held.contains(key) && !state.keys_suppressed.contains(key);
}

bool pad_counts(const InputState& state, int32_t pad) {
    return state.pads_held.contains(pad) && !state.pads_suppressed.contains(pad);
}

bool new_press(InputState& state, std::string_view name, bool down) {
    if (!down) {
        state.active_actions.erase(std::string(name));
        return false;
    }
    // insert reports true just when the name was not in the set, which is the first step of a
    // press.
    return state.active_actions.insert(std::string(name)).second;
}

void queue_button_tap(InputState& state, uint64_t frame, const LayoutButton& b) {
    if (!state.gesture_queue.empty()) return;
    const float cy = b.y + b.h / 2;
    if (b.kind == ElementKind::Slider) {
        // The slide runs from 12 inside the left edge to 4 inside the right. With x = 100 and w =
        // 216 it goes from 112 to 312 in ten moves of 20, one per frame.
        const float f = b.x + 12;
        const float end = b.x + b.w - 4;
        const float g = end - f;
        state.gesture_queue.push_back({frame, 0, f, cy});
        for (uint64_t k = 1; k <= 10; ++k)
            state.gesture_queue.push_back({frame + k, 1, f + static_cast<float>(k) * g / 10, cy});
        // Lifts four frames after the last move, which already reached the end point.
        state.gesture_queue.push_back({frame + 14, 3, end, cy});
        return;
    }
    const float cx = b.x + b.w / 2;
    state.gesture_queue.push_back({frame, 0, cx, cy});
    // The finger stays down for three frames at the button's centre before it lifts.
    state.gesture_queue.push_back({frame + 3, 3, cx, cy});
}

const char* pad_button_name(int32_t button) {
    static const char* const names[] = {"A",          "B",           "X",          "Y",        "Back",
                                        "Guide",      "Start",       "LeftStick",  "RightStick",
                                        "LeftShoulder", "RightShoulder", "DPadUp", "DPadDown", "DPadLeft",
                                        "DPadRight",  "Misc1",       "Paddle1",    "Paddle2",  "Paddle3",
                                        "Paddle4",    "Touchpad"};
    // Keeps the index within the 21 names.
    if (button < 0 || button > 20) return "Invalid";
    return names[button];
}

// Points in the letterbox bars are not clamped: in a 1920 x 1080 window, x = 960 maps to 240, but
// x = 75 maps to about -22.
std::optional<CanvasPoint> window_to_canvas(float px, float py, int w, int h) {
    const auto v = viewport(w, h);
    if (!v) return std::nullopt;
    return CanvasPoint{(px - v->left) / v->width * 480.0f, (py - v->top) / v->height * 320.0f};
}

std::optional<CanvasPoint> window_to_portrait(float px, float py, int w, int h, float rotation) {
    const auto v = viewport(w, h);
    if (!v) return std::nullopt;
    // Both coordinates run from 0 to 2 here and become centred on 0 below, with y turned upward,
    // so that the rotation turns about the middle of the viewport.
    const float nx = 2 * (px - v->left) / v->width;
    const float ny = 2 * (py - v->top) / v->height;
    const float a = rotation * 0.017453292f;
    const float s = std::sin(a), c = std::cos(a);
    const float u = 1 - ny, w2 = nx - 1;
    // At 0 degrees the viewport's top-left corner maps to (0, 0); at 90 degrees it maps to (320,
    // 0).
    return CanvasPoint{(u * s + w2 * c + 1) * 0.5f * 320.0f, ((u * c - w2 * s + 1) * -0.5f + 1) * 480.0f};
}

void reset_input_state() {
    {
        // The two locks are taken one after the other, never together, so no lock order can be
        // violated.
        LockedState& s = locked_state();
        std::lock_guard lock(s.lock);
        s.state = InputState{};
    }
    {
        LockedLog& l = locked_log();
        std::lock_guard lock(l.lock);
        l.log = InputLog{};
    }
    held_pad_bits = 0;
    pending_presses = 0;
    last_gameplay_frame = 0;
    player_state = 0xFFFFFFFFu;
    weapon_equipped = true;
}

}  // namespace qvx
