// The player's acts in gameplay: keys, mouse buttons, triggers and
// controller buttons turned into pad bits for the player hook, taps on the
// game's own action buttons, the controls panel and the reload shake.
#include "input/gameplay_actions.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/float_text.h"
#include "host/game_library.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "input/controls_panel.h"
#include "input/input_steps.h"
#include "input/layout.h"
#include "libc/guest_range.h"

namespace qvx {
namespace {

constexpr int32_t kLeftShift = 225;
constexpr int32_t kRightShift = 229;

// The game's buttons the two tap actions look for.
constexpr const char* kEventButton = "ActBtn_Event";
constexpr const char* kMirelaButton = "ActBtn_Mrl";

// The shake method: slot 12 of the reload object's virtual table.
constexpr uint32_t kShakeSlotOffset = 48;

constexpr double kKnifeExpiry = 0.5;  // seconds in player state 0
constexpr double kKnifeHoldToLower = 0.3;

bool aim_state(uint32_t state) { return state == 1 || state == 2 || state == 4 || state == 6; }
bool weapon_ready(uint32_t state) { return state == 2 || state == 4 || state == 6; }

bool shift_held(const InputState& s) { return s.keys_held.contains(kLeftShift) || s.keys_held.contains(kRightShift); }

// Whether any of the row's keys or buttons counts now; the letter keys of a
// flick only with a Shift key held.
bool row_counts(const InputState& s, const ActionRow& row) {
    const bool letters = !row.keys_need_shift || shift_held(s);
    if (letters && std::any_of(row.keys.begin(), row.keys.end(), [&](int32_t k) { return k != 0 && key_counts(s, k); }))
        return true;
    return std::any_of(row.pads.begin(), row.pads.end(), [&](int32_t p) { return p >= 0 && pad_counts(s, p); });
}

const ActionRow& row(ActionId id) { return ACTION_ROWS[static_cast<size_t>(id)]; }

// Marks the action pressed or not; true for a new press.
bool new_press(InputState& s, ActionId id, bool pressed) { return qvx::new_press(s, row(id).name, pressed); }

// The moved context-action icon stands for the event button it belongs to.
void tap_button(InputState& s, uint64_t frame, LayoutButton button, bool event) {
    if (event) {
        if (const std::optional<OverlayRect> r = event_button_rect()) {
            button.x = r->x;
            button.y = r->y;
            button.w = r->w;
            button.h = r->h;
        }
    }
    input_log_line(fmt::format("gameplay: tap {} at ({}, {}), frame {}", button.name,
                               shortest_float(button.x + button.w / 2), shortest_float(button.y + button.h / 2),
                               frame));
    queue_button_tap(s, frame, button);
}

// A tap on the game's button when one of that name is enabled on screen,
// else the pad bit.
uint32_t tap_or_bit(InputState& s, uint64_t frame, bool gameplay, ActionId id, const char* name) {
    if (!gameplay) return row(id).bit;
    const std::optional<LayoutButton> button = find_enabled_button(layout_buttons(), name);
    if (!button) return row(id).bit;
    tap_button(s, frame, *button, id == ActionId::Event);
    return 0;
}

void reload(Machine& machine, Cpu& cpu, uint64_t frame) {
    const ReloadObject target = reload_object();
    if (target.object == 0) return;
    // The object may have been deleted since the hook saw it: its table
    // rewritten by a destructor or its block reused. Only the object as it
    // was, with a method the game library knows, is called.
    const uint8_t* mem = machine.mem;
    const uint32_t table = read_guest_word(mem, target.object);
    const uint32_t method = table == target.table ? read_guest_word(mem, table + kShakeSlotOffset) : 0;
    if (table != target.table || game_library().rc_lookup(method) == nullptr) {
        input_log_line(fmt::format("gameplay: shake target gone, frame {}", frame));
        return;
    }
    call_guest(cpu, method, {target.object});
    input_log_line(fmt::format("gameplay: shake (reload), frame {}", frame));
}

}  // namespace

void knife_expiry(InputState& s, double now) {
    if (s.knife_drawn && player_state.load(std::memory_order_relaxed) == 0 && now - s.knife_drawn_time > kKnifeExpiry)
        s.knife_drawn = false;
}

void gameplay_actions(Machine& machine, Cpu& cpu, InputState& s, uint64_t frame, double now, bool gameplay) {
    const uint32_t state = player_state.load(std::memory_order_relaxed);
    uint32_t presses = 0;

    // Aim.
    const bool aim = row_counts(s, row(ActionId::Aim)) || s.left_trigger > 0.5f || s.right_button;
    if (new_press(s, ActionId::Aim, aim)) {
        if (gameplay && (aim_state(state) || weapon_equipped.load(std::memory_order_relaxed))) {
            if (!aim_state(state)) presses |= PAD_AIM;
            s.aiming = true;
            s.lower_pending = false;
        }
    } else if (!aim && s.aiming) {
        s.aiming = false;
        s.lower_pending = true;
    }

    // Lowering the weapon after aiming or a long knife press.
    if (s.lower_pending) {
        if (!gameplay || state == 0) {
            s.lower_pending = false;
        } else if (state == 2 || state == 4) {
            presses |= PAD_LOWER;
            s.knife_drawn = false;
        }
    }

    const bool aim_or_bare = aim || !s.knife_drawn;

    // Fire.
    const bool fire = row_counts(s, row(ActionId::Fire)) || s.mouse_fire || s.right_trigger > 0.5f;
    if (new_press(s, ActionId::Fire, fire) && gameplay) {
        if (!aim_or_bare)
            presses |= PAD_KNIFE;
        else if (weapon_ready(state))
            presses |= PAD_AIM;
    }

    // Knife.
    const bool knife = row_counts(s, row(ActionId::Knife));
    if (new_press(s, ActionId::Knife, knife)) {
        if (gameplay) {
            presses |= PAD_KNIFE;
            s.knife_was_drawn = s.knife_drawn;
            if (!s.knife_drawn) {
                s.knife_drawn = true;
                s.knife_drawn_time = now;
                s.knife_press_time = now;
                s.lower_pending = false;
            }
        }
    } else if (!knife) {
        if (s.knife_press_time && now - *s.knife_press_time >= kKnifeHoldToLower && s.knife_drawn) s.lower_pending = true;
        s.knife_press_time.reset();
        s.knife_was_drawn = false;
    }

    // Held bits, every frame.
    uint32_t held = 0;
    if (gameplay) {
        if ((knife && s.knife_was_drawn) || (fire && !aim_or_bare)) held |= PAD_KNIFE;
        if (fire && aim_or_bare && weapon_ready(state)) held |= PAD_AIM;
    }
    held_pad_bits.store(held, std::memory_order_relaxed);

    // Flicks.
    for (ActionId id : {ActionId::FlickF, ActionId::FlickB, ActionId::FlickL, ActionId::FlickR})
        if (new_press(s, id, row_counts(s, row(id)))) presses |= row(id).bit;

    // Event, reload, menu, Mirela.
    if (new_press(s, ActionId::Event, row_counts(s, row(ActionId::Event))))
        presses |= tap_or_bit(s, frame, gameplay, ActionId::Event, kEventButton);
    if (new_press(s, ActionId::Reload, row_counts(s, row(ActionId::Reload))) && gameplay) reload(machine, cpu, frame);
    if (new_press(s, ActionId::Menu, row_counts(s, row(ActionId::Menu)))) presses |= row(ActionId::Menu).bit;
    if (new_press(s, ActionId::Mirela, row_counts(s, row(ActionId::Mirela))))
        presses |= tap_or_bit(s, frame, gameplay, ActionId::Mirela, kMirelaButton);

    // The controls panel.
    if (new_press(s, ActionId::Controls, row_counts(s, row(ActionId::Controls))) && gameplay) {
        toggle_controls_panel();
        input_log_line(fmt::format("gameplay: controls picture, frame {}", frame));
    }

    if (gameplay && presses != 0) {
        pending_presses.fetch_or(presses);
        input_log_line(fmt::format("gameplay bits {:#x}, frame {}", presses, frame));
    }
}

void gameplay_wheel(InputState& s) {
    if (s.wheel_steps != 0 && player_state.load(std::memory_order_relaxed) == 4) pending_presses.fetch_or(PAD_WHEEL);
    s.wheel_steps = 0;
}

}  // namespace qvx
