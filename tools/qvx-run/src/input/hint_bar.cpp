// The hint bar, key caps and controller glyphs.
#include "input/hint_bar.h"

#include <algorithm>
#include <array>

#include "render/overlay.h"

namespace qvx {
namespace {

// Turns hint actions into overlay commands: a whole bar, a single scaled glyph or a centred line
// of text. The bar walks a pen from left to right, drawing each action's buttons or keys and then
// its label. Sizes come from overloads that take a measuring function, and passing
// measure_overlay_text to them keeps the bar's rect in step with the text drawn in it. The key cap
// and the ringed glyph are shared with the controls panel.
constexpr OverlayRgba kBarBackground{0.08f, 0.05f, 0.03f, 0.5f};

float cap_width(std::string_view name) { return key_cap_width(name, measure_overlay_text); }

Text text_command(std::string_view text, float left, float centre, const OverlayRgba& color, float size) {
    return Text{std::string(text), left, centre, color, size};
}

}  // namespace

float hint_label_width(bool controller, HintAction action) {
    return hint_label_width(controller, action, measure_overlay_text);
}

std::optional<OverlayRect> hint_bar_rect(bool controller, std::span<const HintAction> actions) {
    return hint_bar_rect(controller, actions, measure_overlay_text);
}

std::vector<OverlayCommand> hint_bar(bool controller, std::span<const HintAction> actions) {
    std::vector<OverlayCommand> list;
    const std::optional<OverlayRect> rect = hint_bar_rect(controller, actions);
    // No rect means there is no bar to draw, so the caller gets an empty list.
    if (!rect) return list;
    const auto [x, y, w, h] = *rect;
    list.push_back(FillRect{{x, y, w, h}, kBarBackground});
    list.push_back(FillRect{{x, y + h - 1, w, 1}, HINT_ACCENT});

    // Centres the contents in the part above the 1-unit accent line: a bar 19 high puts them at y
    // + 9.
    const float d = y + (h - 1) / 2;
    float pen = x + 6;
    for (HintAction action : collect_hint_items(controller, actions)) {
        const HintActionRow& row = hint_action_row(action);
        if (controller) {
            const std::vector<std::string_view> caps = split_key_names(row.pad_caps);
            // The glyph has radius 6.5, so this centre puts its left edge on the pen. Caps replace
            // it when the row has any; they are 17 wide and 19 apart, so two end at pen + 36.
            if (caps.empty()) draw_controller_glyph(list, row.glyph, pen + 6.5f, d);
            for (size_t i = 0; i < caps.size(); ++i)
                draw_key_cap(list, caps[i], {pen + 19.0f * static_cast<float>(i), d - 5.5f, 17, 11});
        } else {
            // A second pen for the keys, because the label below is placed from the item's start.
            // Caps of 13 and 20 cover pen to pen + 13 and pen + 21 to pen + 41.
            float q = pen;
            bool first = true;
            for (std::string_view name : split_key_names(row.keys)) {
                if (!first) {
                    list.push_back(text_command("/", q + 2, d, HINT_ACCENT, 10));
                    q += 8;
                }
                const float k = cap_width(name);
                draw_key_cap(list, name, {q, d - 6.5f, k, 13});
                q += k;
                first = false;
            }
        }
        // This width must match what the branches above drew; a change to cap sizes or gaps here
        // has to be made there too, or labels will overlap the caps.
        const float label_left = pen + hint_label_width(controller, action) + 3;
        list.push_back(text_command(row.label, label_left, d, HINT_LABEL, 13));
        pen = label_left + measure_overlay_text(row.label, 13) + 9;
    }
    return list;
}

std::vector<OverlayCommand> hint_glyph(bool controller, std::string_view key_text, const ControllerGlyph& glyph,
                                       float x, float y, float size) {
    // Built once at the nominal 13 units about the origin, then scaled.
    std::vector<OverlayCommand> list;
    if (controller) {
        draw_controller_glyph(list, glyph, 0, 0);
    } else {
        const float k = cap_width(key_text);
        draw_key_cap(list, key_text, {-k / 2, -6.5f, k, 13});
    }
    // Both forms are 13 high, so size is the final height: 26 doubles everything and also widens a
    // cap in proportion.
    return transform_commands(list, size / 13, x, y);
}

std::vector<OverlayCommand> centred_hint_text(std::string_view text, float x, float y, float size, float alpha) {
    OverlayRgba color = HINT_ACCENT;
    color.a = alpha;
    // A text 50 wide centred on 100 starts at 75. The width must be measured at the size it is
    // drawn with.
    return {text_command(text, x - measure_overlay_text(text, size) / 2, y, color, size)};
}

// The dark disc over the accent one leaves a ring 1.2 thick, the base of every kind.
void draw_controller_glyph(std::vector<OverlayCommand>& list, const ControllerGlyph& glyph, float x, float y) {
    list.push_back(Disc{HINT_ACCENT, {x, y}, 6.5f});
    list.push_back(Disc{HINT_DARK, {x, y}, 5.3f});
    const OverlayRgb accent{HINT_ACCENT.r, HINT_ACCENT.g, HINT_ACCENT.b};
    switch (glyph.kind) {
    case GlyphKind::Letter:
        list.push_back(
            text_command(glyph.letter, x - measure_overlay_text(glyph.letter, 12) / 2, y, HINT_ACCENT, 12));
        break;
    case GlyphKind::TwoWindows:
        // The second window covers part of the first.
        for (float offset : {-1.3f, 1.3f}) {
            // The centres lie 1.3 up and left, then 1.3 down and right, so the windows share a
            // corner of 1.4 by 0.6. The dark fill hides the first frame there.
            const OverlayRect window{x + offset - 2, y + offset - 1.6f, 4, 3.2f};
            list.push_back(FillRect{window, HINT_DARK});
            list.push_back(FrameRect{window, accent, 0.8f});
        }
        break;
    case GlyphKind::ThreeLines:
        // Bars and gaps are both 0.8 high, so the group runs from -2 to 2 about the centre.
        for (float top : {-2.0f, -0.4f, 1.2f}) list.push_back(FillRect{{x - 2.4f, y + top, 4.8f, 0.8f}, HINT_ACCENT});
        break;
    case GlyphKind::RingOnly3:
    case GlyphKind::RingOnly4:
        break;
    }
}

void draw_key_cap(std::vector<OverlayCommand>& list, std::string_view text, const OverlayRect& rect) {
    const auto [x, y, w, h] = rect;
    list.push_back(GradientRoundRect{{x, y, w, h}, HINT_ACCENT, KEY_CAP_RIM_BOTTOM, 2.5f});
    // The face is inset 1 at the top and sides but 1.5 at the bottom, which gives the cap a
    // thicker lower edge.
    list.push_back(GradientRoundRect{{x + 1, y + 1, w - 2, h - 2.5f}, KEY_CAP_FACE_TOP, HINT_DARK, 1.8f});
    const float size = key_name_size(text);
    const float t = measure_overlay_text(text, size);
    // Raised by 0.5 because the face sits above the cap's middle. Text wider than the cap is not
    // clipped here and sticks out equally on both sides.
    list.push_back(text_command(text, x + (w - t) / 2, y + h / 2 - 0.5f, HINT_ACCENT, size));
}

}  // namespace qvx
