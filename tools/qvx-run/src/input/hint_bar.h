// The hint bar and its pieces: which key or controller button does what,
// as key caps or controller glyphs followed by short labels. Everything
// here only builds overlay commands, laid out with measure_overlay_text so
// that layout and drawing agree on the font in use. The actions and the
// widths over any measuring function are in input/hint_items.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "input/hint_items.h"
#include "render/overlay_command.h"

namespace qvx {

// The width of an action's glyph part in the bar, in the overlay's font.
float hint_label_width(bool controller, HintAction action);
// Where the bar for these actions lies; none when no item remains.
std::optional<OverlayRect> hint_bar_rect(bool controller, std::span<const HintAction> actions);
// The whole bar in the bottom-left corner; empty when no item remains.
std::vector<OverlayCommand> hint_bar(bool controller, std::span<const HintAction> actions);

// One hint centred at (x, y), size being its height: the controller glyph
// or the key cap of key_text, built at 13 units and scaled to size.
std::vector<OverlayCommand> hint_glyph(bool controller, std::string_view key_text, const ControllerGlyph& glyph,
                                       float x, float y, float size);
// One accent Text centred on x, its middle at y.
std::vector<OverlayCommand> centred_hint_text(std::string_view text, float x, float y, float size, float alpha);

// A controller glyph centred at (x, y), ring radius 6.5.
void draw_controller_glyph(std::vector<OverlayCommand>& list, const ControllerGlyph& glyph, float x, float y);
// A key cap filling rect with text centred on it.
void draw_key_cap(std::vector<OverlayCommand>& list, std::string_view text, const OverlayRect& rect);

}  // namespace qvx
