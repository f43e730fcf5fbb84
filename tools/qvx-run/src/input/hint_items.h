// What a hint names and how much room it takes: the actions with their
// labels, controller glyphs and key caps, and the widths of the hint bar's
// items. Widths come from a text-measuring function, so the layout follows
// whichever font the overlay draws with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/overlay_command.h"

namespace qvx {

// The actions a hint can name, in their log order.
enum class HintAction : uint8_t { Select, Back, Quit, Help, Ok, Page, Mode, Next, Skip, Equip, Use, Combine, Discard };
inline constexpr size_t HINT_ACTION_COUNT = 13;

// What sits inside a controller glyph's ring.
enum class GlyphKind : uint8_t { Letter = 0, TwoWindows = 1, ThreeLines = 2, RingOnly3 = 3, RingOnly4 = 4 };

struct ControllerGlyph {
    GlyphKind kind = GlyphKind::Letter;
    std::string_view letter;  // for Letter
};

struct HintActionRow {
    std::string_view name;      // as printed in logs
    std::string_view label;     // shown after the glyph
    ControllerGlyph glyph;      // the ring glyph, when pad_caps is empty
    std::string_view pad_caps;  // controller caps instead of a ring: "RT", "LB" or "LB/RB"
    float glyph_width = 0;      // reserved for the controller glyph
    std::string_view keys;      // keyboard key caps separated by '/'; empty for none
};
const HintActionRow& hint_action_row(HintAction action);

inline constexpr OverlayRgba HINT_ACCENT{0.98f, 0.72f, 0.44f, 1};
inline constexpr OverlayRgba HINT_DARK{0.08f, 0.05f, 0.03f, 1};
inline constexpr OverlayRgba HINT_LABEL{0.93f, 0.93f, 0.89f, 1};
inline constexpr OverlayRgba KEY_CAP_RIM_BOTTOM{0.8f, 0.5f, 0.26f, 1};
inline constexpr OverlayRgba KEY_CAP_FACE_TOP{0.2f, 0.12f, 0.06f, 1};

// The width in canvas units of a Text of that text and size.
using TextMeasure = float (*)(std::string_view text, float size);

// The text size of a key name on its cap: 12 for one character, 10 for more.
float key_name_size(std::string_view name);
// A key cap's width: its name at its size plus 6, at least 13.
float key_cap_width(std::string_view name, TextMeasure measure);
// The names of a '/'-separated list, in order; none for an empty list.
std::vector<std::string_view> split_key_names(std::string_view list);

// The actions in their order, without Ok when no controller is shown.
std::vector<HintAction> collect_hint_items(bool controller, std::span<const HintAction> actions);
// The width of an action's glyph part in the bar.
float hint_label_width(bool controller, HintAction action, TextMeasure measure);
// Where the bar for these actions lies, in the bottom-left corner; none
// when no item remains.
std::optional<OverlayRect> hint_bar_rect(bool controller, std::span<const HintAction> actions, TextMeasure measure);

}  // namespace qvx
