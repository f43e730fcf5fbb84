// Stand-ins until the menu screens and the menu overlay are built: no
// candidates, no focus, nothing drawn.
#include "input/menu_overlay.h"
#include "input/menu_screens.h"

namespace qvx {

// These definitions have the same signatures as those in menu_screens.cpp and menu_overlay.cpp, so
// a program can link only one of the two sets. A changed signature in the headers has to be
// followed here too.
ButtonRefs menu_candidates(const std::vector<LayoutButton>&) { return {}; }
std::string screen_signature(const ButtonRefs&) { return {}; }
bool is_confirm_button(std::string_view) { return false; }
bool is_message_default(const std::vector<LayoutButton>&, const LayoutButton&) { return false; }
const LayoutButton* find_back_button(const std::vector<LayoutButton>&) { return nullptr; }
bool is_main_menu(const std::vector<LayoutButton>&) { return false; }
ButtonRefs message_window_buttons(const std::vector<LayoutButton>&) { return {}; }
const LayoutButton* hit_test_buttons(const ButtonRefs&, CanvasPoint) { return nullptr; }
// Leaves the input state as it is, including the signature and the focus.
void update_screen(InputState&, const std::vector<LayoutButton>&, const ButtonRefs&) {}
const LayoutButton* track_focus(InputState&, const ButtonRefs&) { return nullptr; }
void move_menu_focus(InputState&, const ButtonRefs&, const LayoutButton*, int, int, double, uint64_t) {}
// Does not use up wheel_steps, so pending steps stay in the state.
void wheel_scroll(InputState&, const ButtonRefs&, uint64_t) {}
std::vector<HintAction> menu_hint_actions(const std::vector<LayoutButton>&, const ButtonRefs&, const LayoutButton*) {
    return {};
}
// Touches neither the window's overlay nor the keep-clear rectangle, and leaves a cursor request
// pending.
void build_menu_overlay(Machine&, InputState&, const std::vector<LayoutButton>&, const ButtonRefs&,
                        const LayoutButton*, uint64_t) {}

}  // namespace qvx
