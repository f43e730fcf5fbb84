// The hint actions and the widths of the hint bar's items.
#include "input/hint_items.h"

#include <algorithm>
#include <array>

namespace qvx {
namespace {

constexpr ControllerGlyph letter(std::string_view text) { return {GlyphKind::Letter, text}; }

// Rows stand in HintAction's order because hint_action_row indexes with the enum value. Rows with
// pad_caps leave the ring glyph at its default, and Ok names no key, so collect_hint_items drops
// it for the keyboard.
constexpr std::array<HintActionRow, HINT_ACTION_COUNT> kRows = {{
    {"Select", "Select", letter("A"), "", 13, "Enter"},
    {"Back", "Back", letter("B"), "", 13, "Esc"},
    {"Quit", "Quit", letter("B"), "", 13, "Esc"},
    {"Help", "Help", {GlyphKind::TwoWindows, ""}, "", 13, "F1"},
    {"Ok", "OK", {GlyphKind::ThreeLines, ""}, "", 13, ""},
    {"Page", "Page", {}, "LB/RB", 36, "Q/E"},
    {"Mode", "Mode", {}, "LB/RB", 36, "Q/E"},
    {"Next", "Next", letter("A"), "", 13, "E"},
    {"Skip", "Skip", letter("B"), "", 13, "Esc"},
    {"Equip", "Equip", {}, "RT", 17, "1"},
    {"Use", "Use", {}, "RT", 17, "1"},
    {"Combine", "Combine", letter("X"), "", 13, "2"},
    {"Discard", "Discard", {}, "LB", 17, "3"},
}};

}  // namespace

const HintActionRow& hint_action_row(HintAction action) { return kRows[static_cast<size_t>(action)]; }

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx), so a two-byte
// letter still gets size 12.
float key_name_size(std::string_view name) {
    size_t characters = 0;
    for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
    return characters == 1 ? 12.0f : 10.0f;
}

float key_cap_width(std::string_view name, TextMeasure measure) {
    return std::max(measure(name, key_name_size(name)) + 6, 13.0f);
}

// The names are views into the list's own storage, which must outlive them. "Q/E" gives "Q" and
// "E"; without a slash, substr up to npos takes the whole rest.
std::vector<std::string_view> split_key_names(std::string_view list) {
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const size_t slash = list.find('/');
        names.push_back(list.substr(0, slash));
        if (slash == std::string_view::npos) break;
        list.remove_prefix(slash + 1);
    }
    return names;
}

std::vector<HintAction> collect_hint_items(bool controller, std::span<const HintAction> actions) {
    std::vector<HintAction> items;
    for (HintAction action : actions)
        if (controller || action != HintAction::Ok) items.push_back(action);
    return items;
}

// Keyboard caps are summed with 8 units between neighbours: if Q and E both measure 9, their caps
// are 15 wide and "Q/E" takes 15 + 8 + 15 = 38.
float hint_label_width(bool controller, HintAction action, TextMeasure measure) {
    const HintActionRow& row = hint_action_row(action);
    if (controller) return row.glyph_width;
    float width = 0;
    bool first = true;
    for (std::string_view name : split_key_names(row.keys)) {
        if (!first) width += 8;
        width += key_cap_width(name, measure);
        first = false;
    }
    return width;
}

std::optional<OverlayRect> hint_bar_rect(bool controller, std::span<const HintAction> actions, TextMeasure measure) {
    const std::vector<HintAction> items = collect_hint_items(controller, actions);
    if (items.empty()) return std::nullopt;
    float width = 0;
    for (HintAction action : items)
        width += hint_label_width(controller, action, measure) + 3 + measure(hint_action_row(action).label, 13);
    // Adds 9 between items and 12 of padding. Two controller glyphs of 13 with labels of 40 and 30
    // give 56 + 46 + 9 + 12 = 123. The empty check above keeps size() - 1 from wrapping.
    width += 9.0f * static_cast<float>(items.size() - 1) + 12;
    return OverlayRect{4, 298, width, 18};
}

}  // namespace qvx
