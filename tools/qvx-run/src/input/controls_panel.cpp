// The controls panel.
#include "input/controls_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "render/overlay.h"

namespace qvx {
namespace {

// Builds the controls panel as a list of overlay commands, later ones lying over earlier ones. On
// each build draw_controls_picture moves two stored opacities, one per scheme, by the time since
// the last build, then joins a shared background with the list of each scheme that is still
// visible. The toggle and hide calls only change the wanted state under the same lock, so their
// effect shows over the builds that follow. The schemes share the row, D-pad and mouse pieces,
// which work in absolute overlay units and keep no state.
constexpr OverlayRgba kAmber{0.98f, 0.72f, 0.44f, 1};
constexpr OverlayRgba kBronze{0.8f, 0.5f, 0.26f, 1};
constexpr OverlayRgba kUmber{0.3f, 0.19f, 0.1f, 1};
constexpr OverlayRgba kInk{0.08f, 0.05f, 0.03f, 1};
constexpr OverlayRgba kSoot{0.05f, 0.03f, 0.02f, 1};
constexpr OverlayRgba kSlate{0.4f, 0.31f, 0.24f, 1};
constexpr OverlayRgba kPale{0.93f, 0.93f, 0.89f, 1};
constexpr OverlayRgba kBodyTop{0.17f, 0.11f, 0.06f, 1};

constexpr float kFadeSeconds = 0.2f;
// One build counts at most 0.1 s, a step of 0.1 / 0.2 = 0.5, so a full fade takes at least two
// builds however long the pause was.
constexpr double kLongestStep = 0.1;

// The schemes have separate opacities so that one can rise while the other falls. The shown flag
// belongs to the panel, not to a scheme, and so survives a change of scheme.
struct ControlsPanelState {
    bool shown = false;
    float keyboard_opacity = 0, controller_opacity = 0;
    double last_time = 0;  // 0: no build yet
};

// Guards g_state. The four functions that use the state take it themselves, and it is not
// recursive, so none of them may be called while it is held; the drawing helpers do not lock.
std::mutex g_lock;
ControlsPanelState g_state;

OverlayRgb rgb(const OverlayRgba& c) { return {c.r, c.g, c.b}; }
OverlayRgba with_alpha(OverlayRgba c, float a) {
    c.a = a;
    return c;
}

float width(std::string_view text, float size) { return measure_overlay_text(text, size); }

void round_rect(std::vector<OverlayCommand>& list, const OverlayRect& rect, const OverlayRgba& top,
                const OverlayRgba& bottom, float radius) {
    list.push_back(GradientRoundRect{rect, top, bottom, radius});
}

void disc(std::vector<OverlayCommand>& list, float x, float y, float radius, const OverlayRgba& color) {
    list.emplace_back(std::in_place_type<Disc>, color, OverlayPoint{x, y}, radius);
}

void fill(std::vector<OverlayCommand>& list, const OverlayRect& rect, const OverlayRgba& color) {
    list.push_back(FillRect{rect, color});
}

void text(std::vector<OverlayCommand>& list, std::string_view s, float x, float y, const OverlayRgba& color,
          float size) {
    list.push_back(Text{std::string(s), x, y, color, size});
}

void polygon(std::vector<OverlayCommand>& list, std::vector<OverlayPoint> points, const OverlayRgba& top,
             const OverlayRgba& bottom) {
    list.push_back(GradientPolygon{std::move(points), top, bottom});
}

// Each opacity moves toward its target by step without passing it.
float approach(float value, float target, float step) {
    return value < target ? std::min(target, value + step) : std::max(target, value - step);
}

// Position and width are relative to the keyboard's top left corner; every key is 17 high. The
// label is drawn for lit keys only.
struct KeyboardKey {
    std::string_view label;
    float x, y, w;
    bool lit;
};
// Neighbours in a row stand 2 apart: Tab ends at 24 and Q starts at 26. Lower rows are 19 apart,
// while the first is followed by a gap of 5, since 0 + 17 + 5 = 22.
constexpr std::array<KeyboardKey, 16> kKeyboard = {{
    {"Esc", 0, 0, 22, true},    {"F1", 28, 0, 17, true},     {"Tab", 0, 22, 24, true},   {"Q", 26, 22, 17, true},
    {"W", 45, 22, 17, true},    {"E", 64, 22, 17, true},     {"R", 83, 22, 17, true},    {"A", 31, 41, 17, true},
    {"S", 50, 41, 17, true},    {"D", 69, 41, 17, true},     {"F", 88, 41, 17, true},    {"Shift", 0, 60, 36, true},
    {"Z", 38, 60, 17, false},   {"X", 57, 60, 17, false},    {"C", 76, 60, 17, false},   {"Space", 95, 60, 25, true},
}};

// Counts the rows of each column separately, so left and right rows may be mixed in the source
// list. The column indexes two-element arrays and must be 0 or 1.
void draw_rows(std::vector<OverlayCommand>& list, const std::vector<ControlRow>& rows, const std::array<float, 2>& offsets) {
    int index[2] = {0, 0};
    for (const ControlRow& r : rows) draw_control_row(list, r.column, index[r.column]++, r.glyph, r.caption, offsets);
}

std::vector<OverlayCommand> keyboard_list() {
    std::vector<OverlayCommand> list;
    push_scheme_title(list, "Keyboard and mouse");
    for (const KeyboardKey& key : kKeyboard) {
        const OverlayRect rect{172 + key.x, 66 + key.y, key.w, 17};
        if (key.lit) {
            draw_key_cap(list, key.label, rect);
        } else {
            // An unlit key has the same rim and face proportions as draw_key_cap, in duller
            // colours and without text.
            round_rect(list, rect, kSlate, kSlate, 2.5f);
            round_rect(list, {rect.x + 1, rect.y + 1, rect.w - 2, 14.5f}, kInk, kInk, 1.8f);
        }
    }
    // Space ends at 172 + 95 + 25 = 292, which leaves 2 units before the mouse. Moving or widening
    // the keyboard means moving this too.
    draw_mouse(list, {294, 70, 32, 56}, MouseButtons::Both);
    draw_rows(list, keyboard_control_rows(), {52, 26});
    return list;
}

// The controller's picture about the origin.
std::vector<OverlayCommand> controller_picture() {
    std::vector<OverlayCommand> p;
    round_rect(p, {-54, -45, 20, 12}, kBronze, kUmber, 4);
    polygon(p, {{-26, -30}, {-40, -37}, {-55, -35}, {-64, -26}, {-60, -24}, {-52, -30}, {-40, -32}, {-26, -27}},
            kAmber, kBronze);
    round_rect(p, {34, -45, 20, 12}, kBronze, kUmber, 4);
    polygon(p, {{26, -30}, {40, -37}, {55, -35}, {64, -26}, {60, -24}, {52, -30}, {40, -32}, {26, -27}}, kAmber,
            kBronze);
    const std::vector<OverlayPoint> outline = controller_outline();
    // The widened outline goes under the plain one, so only a rim of about 1.6 units stays visible
    // around the body.
    polygon(p, offset_outline(outline, 1.6f), kAmber, kBronze);
    polygon(p, outline, kBodyTop, {0.09f, 0.06f, 0.03f, 1});
    for (OverlayPoint stick : {OverlayPoint{-40, -9}, OverlayPoint{20, 12}}) {
        disc(p, stick.x, stick.y, 11, kSoot);
        disc(p, stick.x, stick.y, 8.5f, kAmber);
        disc(p, stick.x, stick.y, 7.14f, kInk);
        disc(p, stick.x, stick.y, 5.78f, kBronze);
        disc(p, stick.x, stick.y, 4.25f, {0.9f, 0.62f, 0.36f, 1});
    }
    disc(p, -20, 12, 10.5f, kSoot);
    draw_dpad(p, -20, 12, 8, true, true, true, true);
    struct Face {
        float x, y;
        OverlayRgba color;
    };
    // The four buttons lie around (40, -9), 10 units away vertically and 9 horizontally. Each is a
    // coloured ring with a dimmer dot of the same colour.
    for (const Face& f : {Face{40, -19, {0.95f, 0.8f, 0.25f, 1}}, Face{49, -9, {0.9f, 0.3f, 0.25f, 1}},
                          Face{40, 1, {0.4f, 0.8f, 0.3f, 1}}, Face{31, -9, {0.3f, 0.55f, 0.95f, 1}}}) {
        disc(p, f.x, f.y, 5.4f, f.color);
        disc(p, f.x, f.y, 4.2f, kInk);
        disc(p, f.x, f.y, 2.4f, with_alpha(f.color, 0.6f));
    }
    disc(p, 0, -17, 6.5f, kAmber);
    disc(p, 0, -17, 5, kUmber);
    disc(p, 0, -17, 2.6f, kAmber);
    // View: two overlapping windows.
    disc(p, -12, -5, 3.6f, kSlate);
    disc(p, -12, -5, 2.8f, kInk);
    // These are the windows of the ViewButton row icon at 0.55 of their size: 4.4 by 3.4 becomes
    // 2.42 by 1.87. A change to one picture has to be repeated in the other.
    fill(p, {-13.87f, -6.595f, 2.42f, 1.87f}, kAmber);
    fill(p, {-13.43f, -6.155f, 1.54f, 0.99f}, kInk);
    fill(p, {-12.55f, -5.275f, 2.42f, 1.87f}, kAmber);
    fill(p, {-12.11f, -4.835f, 1.54f, 0.99f}, kInk);
    // Menu: three lines.
    disc(p, 12, -5, 3.6f, kSlate);
    disc(p, 12, -5, 2.8f, kInk);
    for (float y : {-6.25f, -5.25f, -4.25f}) fill(p, {10.7f, y, 2.6f, 0.5f}, kAmber);
    return p;
}

std::vector<OverlayCommand> controller_list() {
    std::vector<OverlayCommand> list;
    push_scheme_title(list, "Controller");
    // The shapes are made about the origin, so scaling keeps them centred; x = 240 is the middle
    // of the panel, which spans 40 to 440.
    const std::vector<OverlayCommand> picture = transform_commands(controller_picture(), 0.92f, 240, 106);
    list.insert(list.end(), picture.begin(), picture.end());
    draw_rows(list, controller_control_rows(), {26, 26});
    return list;
}

void append(std::vector<OverlayCommand>& to, const std::vector<OverlayCommand>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::vector<OverlayCommand> draw_controls_picture(double now, bool controller) {
    // Held for the whole build, so both fade targets come from the same value of shown.
    std::lock_guard lock(g_lock);
    ControlsPanelState& s = g_state;
    // A long pause between builds (a menu, a stall) fades by one short step.
    const double dt = s.last_time == 0 ? 0 : std::min(kLongestStep, std::max(0.0, now - s.last_time));
    // Stored even when nothing is drawn, so time spent hidden does not pile up into the first step
    // after opening. The first build has dt 0 and changes no opacity.
    s.last_time = now;
    const float step = static_cast<float>(dt) / kFadeSeconds;
    // At most one target is 1. A fade reversed halfway continues from its present opacity, so it
    // does not jump.
    s.keyboard_opacity = approach(s.keyboard_opacity, s.shown && !controller ? 1.0f : 0.0f, step);
    s.controller_opacity = approach(s.controller_opacity, s.shown && controller ? 1.0f : 0.0f, step);

    // One background serves both schemes and takes the stronger opacity; halfway through a full
    // cross-fade both are 0.5, and so is the background.
    const float opacity = std::max(s.keyboard_opacity, s.controller_opacity);
    if (opacity <= 0) return {};
    std::vector<OverlayCommand> base;
    fill(base, {40, 30, 400, 282}, {0.08f, 0.05f, 0.03f, 0.88f});
    fill(base, {40, 311, 400, 1}, kAmber);
    fill(base, {40, 30, 400, 1}, kAmber);
    fill(base, {56, 54, 368, 1}, with_alpha(kAmber, 0.5f));
    std::vector<OverlayCommand> result = fade_commands(base, opacity);
    // A scheme at opacity 0 is not built at all. Both are appended after the background so that
    // they lie on top of it.
    if (s.keyboard_opacity > 0) append(result, fade_commands(keyboard_list(), s.keyboard_opacity));
    if (s.controller_opacity > 0) append(result, fade_commands(controller_list(), s.controller_opacity));
    return result;
}

void toggle_controls_panel() {
    std::lock_guard lock(g_lock);
    g_state.shown = !g_state.shown;
}

void hide_controls_panel() {
    std::lock_guard lock(g_lock);
    // Changes only the target: a visible panel still fades out over the next builds.
    g_state.shown = false;
}

void reset_controls_panel() {
    std::lock_guard lock(g_lock);
    g_state = {};
}

void push_scheme_title(std::vector<OverlayCommand>& list, std::string_view title) {
    // Text is placed by its left edge, hence the half width: a title 100 wide starts at 190.
    text(list, title, 240 - width(title, 15) / 2, 44, kPale, 15);
}

void draw_control_row(std::vector<OverlayCommand>& list, int column, int index, const ControlGlyph& glyph,
                      std::string_view caption, const std::array<float, 2>& offsets) {
    const float L = column == 0 ? 56.0f : 262.0f;
    // Vertical centre of the row. Index 7 gives 166 + 133 = 299, the last that fits above the
    // panel's lower edge at 312.
    const float B = 166 + 19.0f * static_cast<float>(index);
    const float C = L + 9;
    // E is the glyph's right edge, from which the caption keeps its distance. Icons that stay
    // within the 18-unit slot centred on C leave it alone; wider or narrower ones set it.
    float E = L + 18;
    std::visit(
        [&](const auto& form) {
            using T = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<T, ControlGlyph::Keys>) {
                bool first = true;
                for (const std::string& k : form.names) {
                    // Caps of 16 and 20 cover L to L + 16 and L + 24 to L + 44, with the "+" in
                    // the 8 units between. Only the first cap moves E back to L, so a row without
                    // names keeps the default slot.
                    const float w = std::max(width(k, 10) + 6, 13.0f);
                    if (first) {
                        E = L;
                    } else {
                        text(list, "+", E + 1, B, kAmber, 10);
                        E += 8;
                    }
                    draw_key_cap(list, k, {E, B - 7, w, 14});
                    E += w;
                    first = false;
                }
            } else if constexpr (std::is_same_v<T, ControlGlyph::Mouse>) {
                if (form.part == 2) {
                    draw_mouse(list, {L + 5, B - 8.5f, 12, 17}, MouseButtons::None);
                    list.push_back(Triangle{{L + 1, B}, {L + 4, B - 2.5f}, {L + 4, B + 2.5f}, rgb(kAmber)});
                    list.push_back(Triangle{{L + 21, B}, {L + 18, B - 2.5f}, {L + 18, B + 2.5f}, rgb(kAmber)});
                    E = L + 23;
                } else {
                    draw_mouse(list, {L + 2, B - 8.5f, 12, 17}, form.part == 0 ? MouseButtons::Left : MouseButtons::Right);
                    E = L + 14;
                }
            } else if constexpr (std::is_same_v<T, ControlGlyph::TriggerLabel>) {
                // The least width of 20 runs from L - 1 to L + 19. Longer text grows both ways
                // from C.
                const float w = std::max(width(form.text, 10) + 6, 20.0f);
                draw_key_cap(list, form.text, {C - w / 2, B - 6, w, 12});
                E = C + w / 2;
            } else if constexpr (std::is_same_v<T, ControlGlyph::Stick>) {
                disc(list, C, B, 7, kAmber);
                disc(list, C, B, 5.8f, kInk);
                disc(list, C, B, 4.6f, kBronze);
                disc(list, C, B, 3.8f, kInk);
                text(list, form.text, C - width(form.text, 9) / 2, B, kAmber, 9);
            } else if constexpr (std::is_same_v<T, ControlGlyph::DPad>) {
                draw_dpad(list, C, B, 7, form.up, form.down, form.left, form.right);
            } else if constexpr (std::is_same_v<T, ControlGlyph::ViewButton>) {
                draw_controller_glyph(list, {GlyphKind::Letter, ""}, C, B);
                fill(list, {C - 3.4f, B - 2.9f, 4.4f, 3.4f}, kAmber);
                fill(list, {C - 2.6f, B - 2.1f, 2.8f, 1.8f}, kInk);
                // Shifted by 2.4 both ways and drawn later, this window hides the corner of the
                // first where they overlap.
                fill(list, {C - 1, B - 0.5f, 4.4f, 3.4f}, kAmber);
                fill(list, {C - 0.2f, B + 0.3f, 2.8f, 1.8f}, kInk);
            } else {
                draw_controller_glyph(list, form.glyph, C, B);
            }
        },
        glyph.form);
    // With an offset of 52, a glyph ending at L + 44 leaves the caption at L + 52, while one
    // ending at L + 50 pushes it to L + 56.
    text(list, caption, std::max(L + offsets[column], E + 6), B, kPale, 12);
}

void draw_dpad(std::vector<OverlayCommand>& list, float cx, float cy, float e, bool up, bool down, bool left,
               bool right) {
    // g is the arm's thickness, h half of it, and a the length of a lit arm, which reaches 0.3
    // into the centre square. For e = 8 they are 5.28, 2.64 and 5.66.
    const float g = 0.66f * e, h = g / 2, a = e - h + 0.3f;
    round_rect(list, {cx - e, cy - h, 2 * e, g}, kSlate, kSlate, 1.2f);
    round_rect(list, {cx - h, cy - e, g, 2 * e}, kSlate, kSlate, 1.2f);
    if (up) round_rect(list, {cx - h, cy - e, g, a}, kAmber, kAmber, 1);
    if (down) round_rect(list, {cx - h, cy + h - 0.3f, g, a}, kAmber, kAmber, 1);
    if (left) round_rect(list, {cx - e, cy - h, a, g}, kAmber, kAmber, 1);
    if (right) round_rect(list, {cx + h - 0.3f, cy - h, a, g}, kAmber, kAmber, 1);
    // Drawn last to cover the inner ends of the arms; it lights only when all four directions do,
    // otherwise a lit arm stops at the square.
    fill(list, {cx - h, cy - h, g, g}, up && down && left && right ? kAmber : kSlate);
}

void draw_mouse(std::vector<OverlayCommand>& list, const OverlayRect& rect, MouseButtons buttons) {
    const auto [x, y, w, h] = rect;
    round_rect(list, {x, y, w, h}, kAmber, kBronze, 0.45f * w);
    round_rect(list, {x + 1, y + 1, w - 2, h - 2}, kBodyTop, kInk, 0.45f * w - 1);
    // The sizes follow the rect so that one routine serves the large picture and the 12 by 17 row
    // icon, where bh is 6.8, hw 6 and the radius 3.4.
    const float bh = 0.4f * h, hw = 0.5f * w, radius = std::max(0.45f * w - 2, 1.0f);
    const OverlayRgba lit_top{0.8f, 0.5f, 0.26f, 0.55f}, lit_bottom{0.8f, 0.5f, 0.26f, 0.3f};
    if (buttons == MouseButtons::Left || buttons == MouseButtons::Both)
        round_rect(list, {x + 2, y + 2, hw - 2.5f, bh - 2.5f}, lit_top, lit_bottom, radius);
    // The lit halves stop 0.5 short of the middle on each side, which leaves room for the 0.8-wide
    // dividing line.
    if (buttons == MouseButtons::Right || buttons == MouseButtons::Both)
        round_rect(list, {x + hw + 0.5f, y + 2, hw - 2.5f, bh - 2.5f}, lit_top, lit_bottom, radius);
    fill(list, {x + 1, y + bh, w - 2, 0.8f}, kAmber);
    fill(list, {x + hw - 0.4f, y + 1, 0.8f, bh}, kAmber);
    // The wheel is at least 1.8 wide, a floor that takes effect below a mouse width of 11.25. It
    // comes last so that it covers the dividing line.
    const float ww = std::max(0.16f * w, 1.8f);
    round_rect(list, {x + hw - ww / 2, y + 0.25f * bh, ww, 0.5f * bh}, kSlate, kSlate, ww / 2);
}

}  // namespace qvx
