// What the port lays over the game's menus each menu step: the hint bar,
// glyphs under an open message window's buttons, the title's "Press any
// key" prompt with the credit line, and the notices; then the hand-over of
// the list, the focus highlight and the menu pointer to the window.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "input/hint_items.h"
#include "input/input_state.h"
#include "input/menu_screens.h"

namespace qvx {

struct Machine;

// The item screen's buttons and the actions that reach them, in hint order.
struct MenuItemRow {
    std::string_view button;
    HintAction action;
};
inline constexpr MenuItemRow MENU_ITEM_ROWS[] = {{"BtnEquip", HintAction::Equip},
                                                 {"BtnUse", HintAction::Use},
                                                 {"BtnComb", HintAction::Combine},
                                                 {"BtnThrow", HintAction::Discard}};

// The actions the current screen offers, in bar order; empty while a
// message window is open (its buttons get their own glyphs).
std::vector<HintAction> menu_hint_actions(const std::vector<LayoutButton>& snapshot, const ButtonRefs& candidates,
                                          const LayoutButton* focused);

// The menu step's last part: builds the overlay list and, when a window
// exists, hands it with the highlight and the pointer to the window and
// writes list_point. focused is the button the step's actions used.
void build_menu_overlay(Machine& machine, InputState& state, const std::vector<LayoutButton>& snapshot,
                        const ButtonRefs& candidates, const LayoutButton* focused, uint64_t frame);

}  // namespace qvx
