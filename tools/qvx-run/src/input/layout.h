// The layout reader: the game's 2D screens are trees of pane objects in guest
// memory, drawn through one pane-draw routine. Hooked at its entry, the reader
// lists the game's on-screen buttons of the last finished frame, and adapts a
// few panes for keyboard, mouse and controller play before they are drawn:
// the touch controls' artwork is hidden, the buttons of two message windows
// go to fixed places, buttons of the lower half are lifted above the hint
// bar, the context-action icon goes under the action message window, and the
// title's touch prompt is hidden with its place recorded.
//
// Everything runs on the main thread; each record has its own lock, and the
// readers hand out copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/layout_hooks.h"
#include "render/overlay_command.h"

namespace qvx {

enum class ElementKind : uint8_t { Button = 0, Action = 1, Slider = 2, Toggle = 3, Item = 4, Page = 5 };

// "Button", "Action", ...: the text form of the logs.
std::string_view element_kind_name(ElementKind kind);

// One on-screen element of the game's current 2D screen.
struct LayoutButton {
    std::string name;
    std::string root;        // name of the layout root it was found under
    float x = 0, y = 0, w = 0, h = 0;  // on the 480 x 320 canvas, after the reader's own moves
    bool enabled = false;    // the pane and every ancestor up to the root are enabled
    ElementKind kind = ElementKind::Button;
};

// Top to bottom, then left to right; a NaN compares as not less, so a stable
// sort keeps such buttons in their order.
bool button_reading_order(const LayoutButton& a, const LayoutButton& b);

// The hook's entries (layout_draw_hook, rehide_recorded_pane and
// walk_layout_replay) are declared in input/layout_hooks.h.

// Readers for the input step, menu navigation and the overlay.

// The buttons of the last finished frame, roots in draw order, each tree in
// pre-order; empty before the first hook call.
std::vector<LayoutButton> layout_buttons();

// The first enabled button of the list named exactly `name`.
std::optional<LayoutButton> find_enabled_button(std::vector<LayoutButton> buttons, std::string_view name);

// Where the context-action icon was put this frame, when it was.
std::optional<OverlayRect> event_button_rect();

// The hint bar's rectangle, which buttons of the lower half are kept clear
// of; none clears it.
void set_keep_clear_rect(std::optional<OverlayRect> rect);

struct TitlePromptPlace {
    OverlayRect rect;
    float opacity = 0;  // 0 to 1
};
// The title's touch prompt as recorded in `frame` or the frame before it.
std::optional<TitlePromptPlace> title_prompt(uint64_t frame);

// QVX_LYT: decimal 0..255 with an optional leading "+"; anything else is 0.
uint8_t parse_lyt_log_level(std::string_view text);

// For tests: every record back to its state at process start, and QVX_LYT
// read again at its next use.
void reset_layout_reader();

}  // namespace qvx
