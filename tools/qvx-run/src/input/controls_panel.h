// The controls panel of gameplay: a picture of the controller or of the
// keyboard and mouse with the controls of the active scheme, fading in and
// out over 0.2 s and cross-fading when the scheme changes while it is open.
// Built each gameplay frame as overlay commands; time comes only from the
// caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "input/control_rows.h"
#include "input/hint_bar.h"
#include "render/overlay_command.h"

namespace qvx {

// The panel of this gameplay frame at now (seconds), for the controller
// scheme or the keyboard one; empty while the panel is fully hidden.
std::vector<OverlayCommand> draw_controls_picture(double now, bool controller);
// Opens a closed panel and closes an open one.
void toggle_controls_panel();
void hide_controls_panel();

// For tests: hidden, both opacities 0 and no earlier build, as at start.
void reset_controls_panel();

// The pieces of the panel.

// The centred title of a scheme.
void push_scheme_title(std::vector<OverlayCommand>& list, std::string_view text);
// Row index of its column (0 for the column's first row): the glyph and the
// caption, which starts at offsets[column] from the column's left edge or
// just after the glyph when that is further right.
void draw_control_row(std::vector<OverlayCommand>& list, int column, int index, const ControlGlyph& glyph,
                      std::string_view caption, const std::array<float, 2>& offsets);
// A D-pad centred at (cx, cy) with arms of half-length e.
void draw_dpad(std::vector<OverlayCommand>& list, float cx, float cy, float e, bool up, bool down, bool left,
               bool right);
enum class MouseButtons : uint8_t { None, Left, Right, Both };
// A mouse filling rect with the given buttons lit.
void draw_mouse(std::vector<OverlayCommand>& list, const OverlayRect& rect, MouseButtons buttons);

}  // namespace qvx
