/*
 * Turns the text of --tap=, --hold= and --key= options into timed input. Touches go straight back
 * to the caller as one list sorted by frame. Key events go into a single process-wide queue
 * instead: parse_key_option fills it and take_due_key_events drains it frame by frame, both under
 * its lock. Until parse_key_option has run the queue is empty and nothing falls due. The small
 * parsers answer nullopt for text they cannot read to its last character, and the option functions
 * then skip the option or attach a message.
 */
#include "input/scripted_input.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

namespace qvx {
namespace {

// The queue keeps each entry's creation number, so a mouse move put back at
// its next frame still comes before the later options' events of that frame.
struct QueuedKeyEvent {
    KeyScriptEvent event;
    uint64_t order = 0;
};

// `events` must stay sorted by before(), since take_due_key_events looks only at the front to
// decide whether anything is due.
struct KeyScriptQueue {
    std::mutex lock;
    std::deque<QueuedKeyEvent> events;  // by frame, then creation number
};

KeyScriptQueue& key_queue() {
    static KeyScriptQueue queue;
    return queue;
}

bool before(const QueuedKeyEvent& a, const QueuedKeyEvent& b) {
    return a.event.frame != b.event.frame ? a.event.frame < b.event.frame : a.order < b.order;
}

// Tests against max - b, so the check itself cannot overflow. A frame near the top of the range
// sticks at the maximum instead of wrapping round to an early frame.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// std::from_chars takes a leading "-" but not "+", so the plus is stripped by hand. The second
// sign check is needed because "+-5" would otherwise read as -5.
std::optional<int32_t> parse_i32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// "A-B": the press frame and the release frame max(B, A + 1).
std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view range) {
    // Frames are unsigned, so the first dash can only be the separator. In "5-10-12" the second
    // half is "10-12", which parse_script_frame rejects for its leftover characters.
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto a = parse_script_frame(range.substr(0, dash));
    const auto b = parse_script_frame(range.substr(dash + 1));
    if (!a || !b) return std::nullopt;
    // B is handed back as written, even below A; each caller applies its own minimum for the
    // release.
    return std::pair{*a, *b};
}

struct CanvasXY {
    float x = 0, y = 0;
};

std::optional<CanvasXY> parse_point(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = parse_script_float(text.substr(0, comma));
    const auto y = parse_script_float(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return CanvasXY{*x, *y};
}

// Leaves the axis position, the mouse deltas and last_frame at zero; the callers that need them
// set them afterwards.
KeyScriptEvent event_at(uint64_t frame, KeyScriptKind kind, bool down, int32_t value) {
    KeyScriptEvent e;
    e.frame = frame;
    e.kind = kind;
    e.down = down;
    e.value = value;
    return e;
}

InputEvent input_event_of(const KeyScriptEvent& e) {
    switch (e.kind) {
        case KeyScriptKind::Key: return KeyEvent{e.value, e.down, false};
        case KeyScriptKind::PadButton: return PadButtonEvent{e.value, e.down};
        // `down` is not passed on for an axis: its release is simply an event whose position is 0.
        case KeyScriptKind::PadAxis: return PadAxisEvent{e.value, e.axis_position};
        case KeyScriptKind::RightButton: return RightButtonEvent{e.down};
        case KeyScriptKind::MouseMove: return MotionEvent{e.dx, e.dy};
        case KeyScriptKind::Wheel: return WheelEvent{e.value};
    }
    return KeyEvent{};
}

}  // namespace

std::optional<uint64_t> parse_script_frame(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Demanding a digit here turns away "-1", "++1" and an empty text before the number is read.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<float> parse_script_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // from_chars itself accepts "inf" and "nan", so the isfinite test is what keeps them out.
    // Exponents are allowed: "1e2" is 100.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

KeyOptionEvents key_option_events(std::string_view option) {
    KeyOptionEvents out;
    // Only the first colon splits, so "10-20:Pad:a" gives the range "10-20" and the spec "Pad:a".
    // A missing colon or a bad range returns with neither events nor message.
    const size_t colon = option.find(':');
    if (colon == std::string_view::npos) return out;
    const auto range = parse_range(option.substr(0, colon));
    if (!range) return out;
    const uint64_t a = range->first;
    // A press lasts at least one frame: "10-10" presses at 10 and releases at 11.
    const uint64_t release = std::max(range->second, saturating_add(a, 1));
    const std::string_view spec = option.substr(colon + 1);
    auto pair = [&](KeyScriptKind kind, int32_t value) {
        out.events.push_back(event_at(a, kind, true, value));
        out.events.push_back(event_at(release, kind, false, value));
    };

    if (spec == "MouseRight") {
        pair(KeyScriptKind::RightButton, 0);
        return out;
    }
    if (spec.starts_with("Wheel:")) {
        // A wheel event has no release, so B only has to parse. An unreadable count falls through
        // to the key-name lookup at the end, which reports the whole spec as an unknown key.
        if (const auto n = parse_i32(spec.substr(6))) {
            out.events.push_back(event_at(a, KeyScriptKind::Wheel, true, *n));
            return out;
        }
    }
    if (spec.starts_with("MouseMove:")) {
        const std::string_view rest = spec.substr(10);
        const auto d = parse_point(rest);
        if (!d) {
            out.message = fmt::format("--key: bad mouse move {}", rest);
            return out;
        }
        KeyScriptEvent e = event_at(a, KeyScriptKind::MouseMove, true, 0);
        e.dx = d->x;
        e.dy = d->y;
        // The last frame is inclusive and the release frame gets no motion: "5-8" moves at 5, 6
        // and 7. `release` is at least 1, so the subtraction cannot wrap.
        e.last_frame = release - 1;
        out.events.push_back(e);
        return out;
    }
    if (spec.starts_with("Pad:")) {
        // SDL wants a NUL-terminated name, which a string_view does not promise, hence the copy.
        const std::string name(spec.substr(4));
        const int button = SDL_GameControllerGetButtonFromString(name.c_str());
        if (button < 0 || button > 20) {
            out.message = fmt::format("--key: unknown controller button {}", name);
            return out;
        }
        pair(KeyScriptKind::PadButton, button);
        return out;
    }
    if (spec.starts_with("Axis:")) {
        const std::string_view rest = spec.substr(5);
        const size_t eq = rest.find('=');
        // Without "=" `eq` is npos, so the name is the whole rest and the value stays at full
        // deflection, 1.0.
        const std::string name(rest.substr(0, eq));
        const int axis = SDL_GameControllerGetAxisFromString(name.c_str());
        std::optional<float> value = 1.0f;
        if (eq != std::string_view::npos) value = parse_script_float(rest.substr(eq + 1));
        if (axis < 0 || axis > 5 || !value) {
            out.message = fmt::format("--key: bad axis {}", rest);
            return out;
        }
        KeyScriptEvent held = event_at(a, KeyScriptKind::PadAxis, true, axis);
        // Clamping first keeps the product inside int16_t. The cast drops the fraction: -0.5
        // becomes -16383, and -1 becomes -32767.
        held.axis_position = static_cast<int16_t>(std::clamp(*value, -1.0f, 1.0f) * 32767.0f);
        out.events.push_back(held);
        out.events.push_back(event_at(release, KeyScriptKind::PadAxis, false, axis));
        return out;
    }
    // Whatever matched no prefix above is taken as an SDL key name.
    const std::string name(spec);
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name.c_str());
    if (scancode == SDL_SCANCODE_UNKNOWN) {
        out.message = fmt::format("--key: unknown key name {}", spec);
        return out;
    }
    pair(KeyScriptKind::Key, static_cast<int32_t>(scancode));
    return out;
}

void parse_key_option(const std::vector<std::string>& args) {
    std::vector<QueuedKeyEvent> events;
    for (const std::string& arg : args) {
        if (!arg.starts_with("--key=")) continue;
        KeyOptionEvents made = key_option_events(std::string_view(arg).substr(6));
        if (made.message) fmt::print("{}\n", *made.message);
        // The list's size before the push is the creation number, so it keeps counting across
        // options: if the first option made two events, the second option's start at 2.
        for (const KeyScriptEvent& e : made.events) events.push_back({e, events.size()});
    }
    std::stable_sort(events.begin(), events.end(), before);
    KeyScriptQueue& q = key_queue();
    // Taken only now, so parsing and printing happen without holding up a reader of the queue.
    std::lock_guard lock(q.lock);
    q.events.assign(events.begin(), events.end());
}

std::vector<InputEvent> take_due_key_events(uint64_t frame) {
    std::vector<InputEvent> out;
    KeyScriptQueue& q = key_queue();
    std::lock_guard lock(q.lock);
    // Compares with <=, so events of frames that were never asked for are handed out late rather
    // than lost.
    while (!q.events.empty() && q.events.front().event.frame <= frame) {
        QueuedKeyEvent next = q.events.front();
        q.events.pop_front();
        out.push_back(input_event_of(next.event));
        if (next.event.kind == KeyScriptKind::MouseMove && next.event.frame < next.event.last_frame) {
            next.event.frame += 1;
            // Puts the move back at its sorted place for the next frame. If that frame is still
            // due, the loop takes it again: a move over 5 to 7 first asked for at frame 7 yields
            // three motions in one call. It ends because the frame rises to last_frame.
            q.events.insert(std::upper_bound(q.events.begin(), q.events.end(), next, before), next);
        }
    }
    return out;
}

std::vector<ScriptedTouch> parse_hold_tap_options(const std::vector<std::string>& args) {
    std::vector<ScriptedTouch> steps;
    for (const std::string& arg : args) {
        if (!arg.starts_with("--hold=")) continue;
        const std::string_view option = std::string_view(arg).substr(7);
        const size_t colon = option.find(':');
        if (colon == std::string_view::npos) continue;
        const auto range = parse_range(option.substr(0, colon));
        if (!range) continue;
        const std::string_view points = option.substr(colon + 1);
        const size_t arrow = points.find('>');
        const auto start = parse_point(points.substr(0, arrow));
        // Without ">" the start text is the whole of `points` and the end equals the start, so the
        // finger stays in place.
        const auto end = arrow == std::string_view::npos ? start : parse_point(points.substr(arrow + 1));
        if (!start || !end) continue;
        const uint64_t a = range->first;
        steps.push_back({a, 1, 0, start->x, start->y});
        if (end->x != start->x || end->y != start->y)
            for (uint64_t k = 1; k <= 4; ++k) {
                // Quarter steps at frames a + 2 to a + 5. A hold from x 100 to 200 beginning at
                // frame 10 moves to 125 at 12, 150 at 13, 175 at 14 and 200 at 15.
                const float f = static_cast<float>(k) * 0.25f;
                steps.push_back({saturating_add(a, 1 + k), 1, 1, start->x + (end->x - start->x) * f,
                                 start->y + (end->y - start->y) * f});
            }
        // The earliest release is one frame after the last possible move, and applies to a still
        // finger too: "10-12" ends at 16.
        steps.push_back({std::max(saturating_add(a, 6), range->second), 1, 3, end->x, end->y});
    }
    for (const std::string& arg : args) {
        if (!arg.starts_with("--tap=")) continue;
        const std::string_view option = std::string_view(arg).substr(6);
        const size_t colon = option.find(':');
        if (colon == std::string_view::npos) continue;
        const auto f = parse_script_frame(option.substr(0, colon));
        const auto point = parse_point(option.substr(colon + 1));
        if (!f || !point) continue;
        steps.push_back({*f, 0, 0, point->x, point->y});
        // A tap lifts three frames after it began, at the same point.
        steps.push_back({saturating_add(*f, 3), 0, 3, point->x, point->y});
    }
    // Stability matters: steps of the same frame keep the order they were added in, holds before
    // taps and each kind in argument order.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.frame < b.frame; });
    return steps;
}

}  // namespace qvx
