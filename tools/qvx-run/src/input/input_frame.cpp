/*
 * Turns one pass's host events into held-input state and guest touches, then runs either the
 * gameplay or the menu half of the step. input_frame holds the input state lock throughout and
 * fixes the frame number, time and mode before fold_event handles the events in order. Scripted
 * touches follow, then mode-switch cleanup, aiming, the stick and the actions, which all read the
 * state the events left behind. Touch dispatch can halt the CPU, so the step checks for a halt
 * after such calls and stops early. Mouse, stick and queued gestures use separate touch slots, so
 * that one finger does not disturb another.
 */
#include "input/input_frame.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "host/hooks.h"
#include "host/machine.h"
#include "input/controls_panel.h"
#include "input/hint_bar.h"
#include "input/input_state.h"
#include "input/input_steps.h"
#include "input/layout.h"
#include "render/game_font.h"
#include "render/notice.h"
#include "render/window_events.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

constexpr uint64_t kMenuFingerSlot = 0;
constexpr uint64_t kStickSlot = 2;
constexpr uint64_t kGestureSlot = 3;

// What the helpers of one pass share. Frame, time and mode are read once, so all events of a pass
// are judged alike even if the guest runs in between.
struct FrameContext {
    Machine& m;
    Cpu& cpu;
    InputState& state;
    uint64_t frame = 0;
    double now = 0;
    bool gameplay = false;
};

bool halted(const Cpu& cpu) { return cpu.halt != 0; }

// False means there is no gfx at all, so callers may use m.gfx after true. A gfx without a window
// gives true with a size of 0 x 0, which the coordinate conversions turn into no point.
bool window_size(const Machine& m, int& w, int& h) {
    w = h = 0;
    if (!m.gfx || m.gfx->window_state.window == nullptr) return m.gfx.has_value();
    SDL_GetWindowSize(m.gfx->window_state.window, &w, &h);
    return true;
}

// Ends slot's finger at its own stored point, when it is down.
void end_slot(Machine& m, Cpu& cpu, uint64_t slot) {
    // A slot that is out of range or already up is left alone, so callers can end slots without
    // checking them first.
    if (slot >= m.touch_slots.size() || !m.touch_slots[slot].active) return;
    const TouchSlot& s = m.touch_slots[slot];
    dispatch_touches(m, cpu, slot, 3, s.point[0], s.point[1]);
}

// The right and bottom edges are outside, so a point on the border of two adjoining buttons
// belongs to one of them.
bool inside(const LayoutButton& b, const CanvasPoint& p) {
    return b.x <= p.x && p.x < b.x + b.w && b.y <= p.y && p.y < b.y + b.h;
}

// Routes the left button to one of three uses: a press on a back or date button, weapon fire, or a
// menu finger. The first two claim the button from press to release, so their moves and releases
// never reach the guest as touches.
void pointer_event(FrameContext& c, const PointerEvent& e) {
    InputState& s = c.state;
    set_control_scheme(ControlScheme::Keyboard, c.now);
    int w = 0, h = 0;
    const bool window = window_size(c.m, w, h);
    const std::optional<CanvasPoint> point = window ? window_to_canvas(e.x, e.y, w, h) : std::nullopt;
    s.pointer_moved = point;
    s.pointer = point;

    // Decided anew at each menu press, so a claim left from an earlier press cannot swallow this
    // one.
    if (e.phase == 0 && !c.gameplay) {
        s.pointer_on_back = false;
        if (point) {
            const std::vector<LayoutButton> buttons = layout_buttons();
            for (const char* name : {"BtnBack", "BtnDate"})
                if (const auto b = find_enabled_button(buttons, name); b && inside(*b, *point)) s.pointer_on_back = true;
        }
    }
    if (s.pointer_on_back) {
        if (e.phase == 3) s.pointer_on_back = false;
        return;
    }
    // Fire needs the right button held or the knife drawn at the moment of the press; letting go
    // of either later does not end it, the left button's release does.
    if (e.phase == 0 && c.gameplay && (s.right_button || s.knife_drawn)) {
        s.mouse_fire = true;
        return;
    }
    if (s.mouse_fire) {
        if (e.phase == 3) s.mouse_fire = false;
        return;
    }
    const std::optional<CanvasPoint> touch =
        window ? window_to_portrait(e.x, e.y, w, h, c.m.gfx->rotation) : std::nullopt;
    if (e.phase == 3) {
        // A finger that went down in a menu is lifted whatever the mode is
        // now, or its slot would stay down and refuse every later press.
        const bool down = kMenuFingerSlot < c.m.touch_slots.size() && c.m.touch_slots[kMenuFingerSlot].active;
        if (!down) return;
        // In a menu the finger lifts where the mouse is. After a switch to gameplay, or without a
        // valid window point, it lifts at the slot's stored point instead.
        if (!c.gameplay && touch)
            dispatch_touches(c.m, c.cpu, kMenuFingerSlot, 3, touch->x, touch->y);
        else
            end_slot(c.m, c.cpu, kMenuFingerSlot);
        return;
    }
    if (!c.gameplay && touch) dispatch_touches(c.m, c.cpu, kMenuFingerSlot, static_cast<uint32_t>(e.phase), touch->x, touch->y);
}

// Held buttons are not recorded per controller, so everything is cleared even when another
// controller remains; otherwise a button of the removed one could stay held.
void controller_removed(FrameContext& c) {
    const bool remains = c.m.gfx && any_controller_attached(c.m.gfx->window_state);
    post_controller_removed(c.now, remains);
    InputState& s = c.state;
    s.pads_held.clear();
    s.stick_x = s.stick_y = 0;
    s.left_trigger = s.right_trigger = 0;
}

// Losing focus lets go of everything, since a release made in another window may never arrive
// here. State is cleared before the fingers are lifted, and lifting stops as soon as the guest
// halts.
void focus_event(FrameContext& c, const FocusEvent& e) {
    input_log_line(fmt::format("window {} the keyboard focus, frame {}", e.gained ? "got" : "lost", c.frame));
    if (e.gained) return;
    InputState& s = c.state;
    s.keys_held.clear();
    s.right_button = s.mouse_fire = s.pointer_on_back = false;
    s.pads_held.clear();
    s.stick_x = s.stick_y = 0;
    s.left_trigger = s.right_trigger = 0;
    s.wheel_steps = 0;
    s.gesture_queue.clear();
    for (uint64_t slot = 0; slot < c.m.touch_slots.size() && !halted(c.cpu); ++slot) end_slot(c.m, c.cpu, slot);
    if (c.m.gfx) set_mouse_capture(c.m.gfx->window_state, false);
}

// Folds one event into the state. Presses, the wheel and the mouse buttons also select the control
// scheme, while hover and relative motion leave it unchanged.
void fold_event(FrameContext& c, const InputEvent& event) {
    InputState& s = c.state;
    if (const auto* e = std::get_if<PointerEvent>(&event)) {
        pointer_event(c, *e);
    } else if (const auto* e = std::get_if<RightButtonEvent>(&event)) {
        s.right_button = e->down;
        set_control_scheme(ControlScheme::Keyboard, c.now);
    } else if (const auto* e = std::get_if<WheelEvent>(&event)) {
        set_control_scheme(ControlScheme::Keyboard, c.now);
        // In 64 bits: steps near the 32-bit limits must not wrap.
        s.wheel_steps = static_cast<int32_t>(std::clamp<int64_t>(int64_t{s.wheel_steps} + e->steps, -6, 6));
    } else if (const auto* e = std::get_if<KeyEvent>(&event)) {
        // A release just leaves the held set; it is neither logged nor counted and does not change
        // the control scheme.
        if (!e->down) {
            s.keys_held.erase(e->scancode);
            return;
        }
        input_log_press(false, fmt::format("key {} down, frame {}",
                                           SDL_GetScancodeName(static_cast<SDL_Scancode>(e->scancode)), c.frame));
        s.keys_held.insert(e->scancode);
        set_control_scheme(ControlScheme::Keyboard, c.now);
    } else if (const auto* e = std::get_if<PadButtonEvent>(&event)) {
        if (!e->down) {
            s.pads_held.erase(e->button);
            return;
        }
        input_log_press(true, fmt::format("controller {} down, frame {}", pad_button_name(e->button), c.frame));
        s.pads_held.insert(e->button);
        set_control_scheme(ControlScheme::Controller, c.now);
    } else if (const auto* e = std::get_if<PadAxisEvent>(&event)) {
        if (e->axis < 0 || e->axis > 5) return;
        // Widened to 32 bits first, because -32768 has no positive counterpart in 16 bits.
        const int32_t magnitude = std::abs(int32_t{e->position});
        // Sticks must pass a quarter of their range and triggers half before the hints switch to
        // the controller, so slight drift does not flip the scheme. The position is stored below
        // even under the threshold.
        if (magnitude >= (e->axis <= 3 ? 8192 : 16384)) set_control_scheme(ControlScheme::Controller, c.now);
        // Dividing -32768 by 32767 gives slightly less than -1, hence the clamp.
        const float v = std::clamp(static_cast<float>(e->position) / 32767.0f, -1.0f, 1.0f);
        switch (e->axis) {
            case 0: s.stick_x = v; break;
            case 1: s.stick_y = v; break;
            case 4: s.left_trigger = v; break;
            case 5: s.right_trigger = v; break;
            default: break;
        }
    } else if (const auto* e = std::get_if<HoverEvent>(&event)) {
        int w = 0, h = 0;
        const bool window = window_size(c.m, w, h);
        s.pointer_moved = window ? window_to_canvas(e->x, e->y, w, h) : std::nullopt;
        s.pointer = s.pointer_moved;
    } else if (const auto* e = std::get_if<MotionEvent>(&event)) {
        // Summed because one pass can bring several motion events.
        s.mouse_motion.x += e->dx;
        s.mouse_motion.y += e->dy;
    } else if (const auto* e = std::get_if<ControllerEvent>(&event)) {
        if (!e->connected) controller_removed(c);
    } else if (const auto* e = std::get_if<FocusEvent>(&event)) {
        focus_event(c, *e);
    }
}

// Lifts the suppression of whatever has been released, so its next press counts again.
template <class Set>
void keep_held(Set& suppressed, const Set& held) {
    std::erase_if(suppressed, [&](auto v) { return !held.contains(v); });
}

std::vector<OverlayCommand> gameplay_overlay(FrameContext& c) {
    std::vector<OverlayCommand> list;
    const bool controller = c.state.controller_hints;
    auto append = [&](std::vector<OverlayCommand> more) {
        list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    // The hint is 30 high and centred 15 past the button's right edge, level with the button's
    // middle.
    if (const auto r = event_button_rect())
        append(hint_glyph(controller, "E", {GlyphKind::Letter, "A"}, r->x + r->w + 15, r->y + r->h / 2, 30));
    list.push_back(IconQuad{{6, 6, 28, 28}, {163, 1, 52, 52}, {0.96f, 0.66f, 0.42f, 1.0f}});
    // Centred under the icon: the icon spans 6 to 34, so its middle is x = 20, and a hint 12 high
    // at y = 41 starts at 35, one unit below it.
    append(hint_glyph(controller, "F1", {GlyphKind::TwoWindows, {}}, 20, 41, 12));
    append(draw_controls_picture(uikit_now(c.m.app), controller));
    append(build_notice_overlay(c.m));
    return list;
}

// Plays the steps that are due, in queue order, catching up on those of skipped frames. Each step
// is copied and removed before its touch is dispatched, so it cannot be played twice.
void gameplay_gestures(FrameContext& c) {
    auto& queue = c.state.gesture_queue;
    while (!queue.empty() && queue.front().frame <= c.frame && !halted(c.cpu)) {
        const GestureStep step = queue.front();
        queue.erase(queue.begin());
        touch_at_canvas_point(c.m, c.cpu, kGestureSlot, step.phase, step.x, step.y);
    }
}

}  // namespace

void input_frame(Machine& m, Cpu& cpu, std::vector<InputEvent> events) {
    // Held until the step returns, guest calls included. The mutex is not recursive, so nothing
    // called from here may lock it again.
    std::lock_guard lock(input_state_lock());
    InputState& state = input_state();
    FrameContext c{m, cpu, state};
    c.frame = current_frame(m);
    c.now = uikit_now(m.app);
    c.gameplay = is_gameplay_frame(c.frame);

    for (const InputEvent& event : events) {
        fold_event(c, event);
        if (halted(cpu)) return;
    }

    const std::optional<ControlScheme> scheme = control_scheme();
    // Until a scheme has been chosen, an attached controller decides which hints are shown.
    state.controller_hints = scheme ? *scheme == ControlScheme::Controller
                                    : m.gfx && any_controller_attached(m.gfx->window_state);

    while (!m.scripted_touches.empty() && m.scripted_touches.front().frame <= c.frame && !halted(cpu)) {
        const ScriptedTouch t = m.scripted_touches.front();
        m.scripted_touches.erase(m.scripted_touches.begin());
        touch_at_canvas_point(m, cpu, t.slot, t.phase, t.x, t.y);
    }

    drain_font_queue(m.mem);

    if (halted(cpu) || !m.gfx) return;

    // Runs before the mode switch below, which replaces both suppressed sets with what is held
    // now.
    keep_held(state.keys_suppressed, state.keys_held);
    keep_held(state.pads_suppressed, state.pads_held);

    // On a mode switch, keys and buttons still held are suppressed until released, so the press
    // that closed a menu does not also act in gameplay. Menu leftovers such as the signature,
    // return point and highlight go too.
    if (c.gameplay != state.was_gameplay) {
        state.was_gameplay = c.gameplay;
        hide_controls_panel();
        state.keys_suppressed = state.keys_held;
        state.pads_suppressed = state.pads_held;
        state.screen_signature.clear();
        state.list_return_point.reset();
        if (!c.gameplay) state.pointer.reset();
        m.gfx->highlight.reset();
    }

    knife_expiry(state, uikit_now(m.app));
    mouse_aim(m, state, uikit_now(m.app), c.gameplay);
    set_mouse_capture(m.gfx->window_state, c.gameplay);

    // Outside gameplay the stick's finger is lifted, or the guest would keep seeing it down in the
    // menu.
    if (c.gameplay)
        virtual_stick(m, cpu, state);
    else
        end_slot(m, cpu, kStickSlot);
    // A halt in the stick's touch ends the step: no guest call after it.
    if (halted(cpu)) return;

    gameplay_actions(m, cpu, state, c.frame, c.now, c.gameplay);

    if (halted(cpu)) return;
    if (c.gameplay) {
        gameplay_wheel(state);
        // Steps not used in this frame are dropped, so they cannot pile up into later ones.
        state.wheel_steps = 0;
        gameplay_gestures(c);
        set_keep_clear_rect(std::nullopt);
        // Tested again because the gestures may have called into the guest since the first test.
        if (!m.gfx) return;
        m.gfx->pointer.reset();
        m.gfx->overlay = gameplay_overlay(c);
    } else {
        menu_navigation(m, cpu, state, c.frame);
    }
}

}  // namespace qvx
