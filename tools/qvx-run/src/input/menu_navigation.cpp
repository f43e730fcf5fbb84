// One menu step: the player's keys, controller, pointer and wheel become
// taps, drags and swipes on the game's own buttons, found by name in the
// layout reader's snapshot; then the queued touch steps go to the game and
// the menu overlay is built.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "host/machine.h"
#include "uikit/app_state.h"
#include "input/hint_items.h"
#include "input/input_state.h"
#include "input/input_steps.h"
#include "input/layout.h"
#include "input/menu_overlay.h"
#include "input/menu_screens.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

constexpr uint64_t kGestureSlot = 3;
constexpr int32_t kNone = -1;

// What an action does once it fires.
enum class Effect { Confirm, WindowAction, Back, Ok, Help, Item, PagePrevious, PageNext };

// One action: its key in active_actions, its keys, its controller button and
// whether the right trigger pulled past half way counts.
struct MenuAction {
    std::string_view key;
    Effect effect;
    std::array<int32_t, 3> keys;
    int32_t pad;
    bool right_trigger;
    HintAction item;  // an item action's name in its log line
};

// In the order in which a step evaluates them.
constexpr std::array<MenuAction, 11> kActions = {{
    {"confirm", Effect::Confirm, {40, 88, 44}, 0, false, HintAction::Select},
    {"window_action", Effect::WindowAction, {8, kNone, kNone}, kNone, false, HintAction::Select},
    {"back", Effect::Back, {41, 42, kNone}, 1, false, HintAction::Select},
    {"ok", Effect::Ok, {kNone, kNone, kNone}, 6, false, HintAction::Select},
    {"help", Effect::Help, {58, kNone, kNone}, 4, false, HintAction::Select},
    // The item rows the hints name too: BtnEquip, BtnUse, BtnComb, BtnThrow.
    {MENU_ITEM_ROWS[0].button, Effect::Item, {30, kNone, kNone}, kNone, true, MENU_ITEM_ROWS[0].action},
    {MENU_ITEM_ROWS[1].button, Effect::Item, {30, kNone, kNone}, kNone, true, MENU_ITEM_ROWS[1].action},
    {MENU_ITEM_ROWS[2].button, Effect::Item, {31, kNone, kNone}, 2, false, MENU_ITEM_ROWS[2].action},
    {MENU_ITEM_ROWS[3].button, Effect::Item, {32, kNone, kNone}, 9, false, MENU_ITEM_ROWS[3].action},
    {"page_prev", Effect::PagePrevious, {20, 75, kNone}, 9, false, HintAction::Select},
    {"page_next", Effect::PageNext, {8, 78, kNone}, 10, false, HintAction::Select},
}};

// The four directions: two keys, a D-pad button and the stick past 0.6.
struct Direction {
    std::array<int32_t, 2> keys;
    int32_t pad;
};
constexpr Direction kRight{{79, 7}, 14};
constexpr Direction kLeft{{80, 4}, 13};
constexpr Direction kDown{{81, 22}, 12};
constexpr Direction kUp{{82, 26}, 11};

// A key or button held across a mode switch counts once it is pressed again.
bool key_down(const InputState& s, int32_t key) { return key != kNone && key_counts(s, key); }
bool pad_down(const InputState& s, int32_t pad) { return pad != kNone && pad_counts(s, pad); }

bool action_down(const InputState& s, const MenuAction& a) {
    for (int32_t key : a.keys)
        if (key_down(s, key)) return true;
    return pad_down(s, a.pad) || (a.right_trigger && s.right_trigger > 0.5f);
}

int direction_down(const InputState& s, const Direction& d, bool stick) {
    return key_down(s, d.keys[0]) || key_down(s, d.keys[1]) || pad_down(s, d.pad) || stick ? 1 : 0;
}

// One firing per press: fires when down and not yet handled; a step on
// which it is up makes it ready again.
bool fires(InputState& s, const MenuAction& a) { return new_press(s, a.key, action_down(s, a)); }

const LayoutButton* first_enabled(const std::vector<LayoutButton>& snapshot, std::string_view name) {
    for (const LayoutButton& b : snapshot)
        if (b.enabled && b.name == name) return &b;
    return nullptr;
}

struct Step {
    Machine& m;
    InputState& state;
    const std::vector<LayoutButton>& snapshot;
    const LayoutButton* focused;
    uint64_t frame;
};

void confirm(Step& s) {
    if (s.focused) {
        input_log_line(fmt::format("menu: press {} ({}), frame {}", s.focused->name, s.focused->root, s.frame));
        queue_button_tap(s.state, s.frame, *s.focused);
        return;
    }
    input_log_line(fmt::format("menu: tap the screen, frame {}", s.frame));
    // Queued behind whatever is in flight: a screen without buttons still
    // gets its tap.
    s.state.gesture_queue.push_back({s.frame, 0, 240, 200});
    s.state.gesture_queue.push_back({s.frame + 3, 3, 240, 200});
}

void window_action(Step& s) {
    for (const LayoutButton& b : s.snapshot) {
        if (!is_message_default(s.snapshot, b)) continue;
        input_log_line(fmt::format("menu: action {} ({}), frame {}", b.name, b.root, s.frame));
        queue_button_tap(s.state, s.frame, b);
        return;
    }
}

void back(Step& s) {
    if (is_main_menu(s.snapshot)) {
        input_log_line(fmt::format("menu: quit (main menu), frame {}", s.frame));
        // The run loop ends on its next pass, as for a closed window.
        if (s.m.gfx) s.m.gfx->window_state.quit_requested = true;
        return;
    }
    if (const LayoutButton* b = find_back_button(s.snapshot)) {
        input_log_line(fmt::format("menu: back {} ({}), frame {}", b->name, b->root, s.frame));
        queue_button_tap(s.state, s.frame, *b);
    }
}

void named(Step& s, std::string_view name, std::string_view what) {
    if (const LayoutButton* b = first_enabled(s.snapshot, name)) {
        input_log_line(fmt::format("menu: {} ({}), frame {}", what, b->root, s.frame));
        queue_button_tap(s.state, s.frame, *b);
    }
}

// A swipe across the top of the screen on the page strip, or the mode
// button where there is no strip.
void page(Step& s, bool next) {
    const LayoutButton* strip = nullptr;
    for (const LayoutButton& b : s.snapshot)
        if (b.enabled && b.kind == ElementKind::Page) {
            strip = &b;
            break;
        }
    if (!strip) {
        named(s, "BtnMode", "mode");
        return;
    }
    input_log_line(fmt::format("menu: {} page ({}), frame {}", next ? "next" : "previous", strip->root, s.frame));
    if (!s.state.gesture_queue.empty()) return;
    const float sign = next ? -1.0f : 1.0f;
    const float start = 240 - 100 * sign;
    auto& queue = s.state.gesture_queue;
    queue.push_back({s.frame, 0, start, 20});
    for (uint64_t k = 1; k <= 8; ++k) queue.push_back({s.frame + k, 1, start + 25 * static_cast<float>(k) * sign, 20});
    queue.push_back({s.frame + 10, 3, 240 + 100 * sign, 20});
}

void drain_gestures(Machine& m, Cpu& cpu, InputState& state, uint64_t frame) {
    auto& queue = state.gesture_queue;
    while (!queue.empty() && queue.front().frame <= frame) {
        const GestureStep step = queue.front();
        queue.erase(queue.begin());
        touch_at_canvas_point(m, cpu, kGestureSlot, step.phase, step.x, step.y);
        if (cpu.halt != 0) return;
    }
}

}  // namespace

void menu_navigation(Machine& m, Cpu& cpu, InputState& state, uint64_t frame) {
    const double now = uikit_now(m.app);
    const std::vector<LayoutButton> snapshot = layout_buttons();
    const ButtonRefs candidates = menu_candidates(snapshot);

    update_screen(state, snapshot, candidates);
    const LayoutButton* tracked = track_focus(state, candidates);

    const int h = direction_down(state, kRight, state.stick_x > 0.6f) - direction_down(state, kLeft, state.stick_x < -0.6f);
    const int v = direction_down(state, kDown, state.stick_y > 0.6f) - direction_down(state, kUp, state.stick_y < -0.6f);
    move_menu_focus(state, candidates, tracked, h, v, now, frame);

    wheel_scroll(state, candidates, frame);

    const LayoutButton* focused = state.focus_point ? hit_test_buttons(candidates, *state.focus_point) : nullptr;

    Step s{m, state, snapshot, focused, frame};
    bool page_previous = false, page_next = false;
    for (const MenuAction& a : kActions) {
        if (!fires(state, a)) continue;
        switch (a.effect) {
            case Effect::Confirm: confirm(s); break;
            case Effect::WindowAction: window_action(s); break;
            case Effect::Back: back(s); break;
            case Effect::Ok: named(s, "BtnOK", "OK"); break;
            case Effect::Help: named(s, "BtnHelp", "help"); break;
            case Effect::Item: named(s, a.key, hint_action_row(a.item).name); break;
            case Effect::PagePrevious: page_previous = true; break;
            case Effect::PageNext: page_next = true; break;
        }
    }
    // Both shoulders at once page once, forward.
    if (page_previous || page_next) page(s, page_next);

    drain_gestures(m, cpu, state, frame);

    build_menu_overlay(m, state, snapshot, candidates, focused, frame);
}

}  // namespace qvx
