// Menu navigation's model of the game's current screen: which of its
// on-screen buttons can hold the focus, when a screen counts as new and
// where the focus lands on it, how the focus follows its button, the
// pointer and the direction inputs, and how a list is scrolled with a
// synthesised drag when the focus cannot move further. Also the predicates
// on the button snapshot that the menu actions and the menu overlay share.
//
// Everything works on the layout reader's snapshot (layout_buttons) and
// runs under the input state's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/layout.h"

namespace qvx {

// Buttons picked out of a snapshot, in snapshot order; they point into the
// snapshot, which must outlive them.
using ButtonRefs = std::vector<const LayoutButton*>;

// The buttons that can take the focus: enabled, at least 8 x 8, not a
// back, mode, date, help or page element, and no BtnSkip outside the
// message window beside a BtnNext.
ButtonRefs menu_candidates(const std::vector<LayoutButton>& snapshot);

// The candidates' keys (the name, or "#list" once for all Items) joined
// with ","; empty for no candidates.
std::string screen_signature(const ButtonRefs& candidates);

// The seven names a confirm press prefers.
bool is_confirm_button(std::string_view name);
// The default button of an open message window.
bool is_message_default(const std::vector<LayoutButton>& snapshot, const LayoutButton& button);
// The button "back" taps, or null.
const LayoutButton* find_back_button(const std::vector<LayoutButton>& snapshot);
// Whether the snapshot is the game's main menu with no question open.
bool is_main_menu(const std::vector<LayoutButton>& snapshot);
// The enabled buttons of an open message window, in snapshot order.
ButtonRefs message_window_buttons(const std::vector<LayoutButton>& snapshot);

// The first button containing p, else a lone button however far, else
// the one whose centre is nearest (the earlier on ties); null for none.
const LayoutButton* hit_test_buttons(const ButtonRefs& buttons, CanvasPoint p);

// Detects a new screen and places the focus on it.
void update_screen(InputState& state, const std::vector<LayoutButton>& snapshot, const ButtonRefs& candidates);
// Lets the focus follow its named button and the pointer; returns the
// focused button (null when focus_point is none).
const LayoutButton* track_focus(InputState& state, const ButtonRefs& candidates);
// One direction step: h is right minus left, v down minus up (-1, 0, 1);
// now is the run clock in seconds.
void move_menu_focus(InputState& state, const ButtonRefs& candidates, const LayoutButton* focused, int h, int v,
                     double now, uint64_t frame);
// Pending wheel steps as one drag on the list.
void wheel_scroll(InputState& state, const ButtonRefs& candidates, uint64_t frame);

}  // namespace qvx
