// What builders do with overlay commands before they are drawn: measure
// text, fade, scale and move.
#include <algorithm>
#include <atomic>
#include <type_traits>

#include "render/game_font.h"
#include "render/overlay.h"
#include "support/utf8.h"

namespace qvx {

namespace {

// Pixels per canvas unit as SystemText uses it. While it is 0, system text is drawn through the
// Text fallback.
std::atomic<float> g_overlay_pixel_scale{0};

// Scales about the canvas origin and then shifts: x = 5 with s = 2 and dx = 10 becomes 20.
OverlayPoint moved(OverlayPoint p, float s, float dx, float dy) { return {dx + s * p.x, dy + s * p.y}; }

// Width and height are only scaled; the shift applies to the corner alone.
OverlayRect moved(OverlayRect r, float s, float dx, float dy) {
    return {dx + s * r.x, dy + s * r.y, s * r.w, s * r.h};
}

OverlayRgba with_alpha(OverlayRgb c, float a) { return {c.r, c.g, c.b, a}; }

}  // namespace

float overlay_pixel_scale() { return g_overlay_pixel_scale.load(); }
void set_overlay_pixel_scale(float scale) { g_overlay_pixel_scale.store(scale); }

// Picks the font the way drawing a Text does, so a caller can align text by this width before it
// is drawn.
float measure_overlay_text(std::string_view text, float size) {
    if (game_font_texture().load() != 0)
        if (const auto font = current_font()) return measure_text(*font, text, size);
    const auto n = static_cast<float>(utf8_to_code_points(text).size());
    // n characters span 6n - 1 dots, as the last has no gap after it: three at size 12 measure 17
    // units. Empty text would give -1, hence the lower limit of 0.
    return std::max(0.0f, 6 * n - 1) * size / 12;
}

// Multiplies the alpha of commands that have one, so fades combine: 0.5 applied twice leaves a
// quarter. RingDisc and Triangle hold only RGB colours and come back as a different command type,
// so callers must not rely on the variant index staying the same.
OverlayCommand faded(const OverlayCommand& command, float f) {
    return std::visit(
        [f](const auto& c) -> OverlayCommand {
            using T = std::decay_t<decltype(c)>;
            T out = c;
            if constexpr (std::is_same_v<T, FillRect> || std::is_same_v<T, PixelText> || std::is_same_v<T, Text> ||
                          std::is_same_v<T, Disc> || std::is_same_v<T, SystemText>) {
                out.color.a *= f;
            } else if constexpr (std::is_same_v<T, GradientRoundRect> || std::is_same_v<T, GradientPolygon>) {
                out.top.a *= f;
                out.bottom.a *= f;
            } else if constexpr (std::is_same_v<T, IconQuad>) {
                out.tint.a *= f;
            } else if constexpr (std::is_same_v<T, RingDisc>) {
                // Only the fill survives, with f as its alpha; the outline is dropped even when f
                // is 1.
                return Disc{with_alpha(c.fill, f), c.centre, c.radius};
            } else if constexpr (std::is_same_v<T, Triangle>) {
                // Equal top and bottom colours make the gradient flat, so the triangle keeps its
                // single colour.
                return GradientPolygon{{c.a, c.b, c.c}, with_alpha(c.color, f), with_alpha(c.color, f)};
            }
            return out;  // a FrameRect has no alpha
        },
        command);
}

// Keeps the command's type and scales lengths along with positions, so borders, corner radii and
// text sizes stay in proportion. A new command type needs its own branch here, or it passes
// through unmoved.
OverlayCommand transformed(const OverlayCommand& command, float s, float dx, float dy) {
    return std::visit(
        [=](const auto& c) -> OverlayCommand {
            using T = std::decay_t<decltype(c)>;
            // The copy carries over whatever the branches leave alone, such as colours, text and
            // anchors.
            T out = c;
            if constexpr (std::is_same_v<T, FillRect>) {
                out.rect = moved(c.rect, s, dx, dy);
            } else if constexpr (std::is_same_v<T, FrameRect>) {
                out.rect = moved(c.rect, s, dx, dy);
                out.thickness = c.thickness * s;
            } else if constexpr (std::is_same_v<T, GradientRoundRect>) {
                out.rect = moved(c.rect, s, dx, dy);
                out.corner_radius = c.corner_radius * s;
            } else if constexpr (std::is_same_v<T, IconQuad>) {
                // The source rectangle is in texels of the icon texture, so it must not move with
                // the canvas.
                out.destination = moved(c.destination, s, dx, dy);
            } else if constexpr (std::is_same_v<T, RingDisc> || std::is_same_v<T, Disc>) {
                out.centre = moved(c.centre, s, dx, dy);
                out.radius = c.radius * s;
            } else if constexpr (std::is_same_v<T, Triangle>) {
                out.a = moved(c.a, s, dx, dy);
                out.b = moved(c.b, s, dx, dy);
                out.c = moved(c.c, s, dx, dy);
            } else if constexpr (std::is_same_v<T, GradientPolygon>) {
                // out already owns a copy of the points, so they are changed in place and the
                // input stays intact.
                for (OverlayPoint& p : out.points) p = moved(p, s, dx, dy);
            } else if constexpr (std::is_same_v<T, PixelText>) {
                out.left_x = dx + s * c.left_x;
                out.centre_y = dy + s * c.centre_y;
                out.dot_size = c.dot_size * s;
            } else if constexpr (std::is_same_v<T, Text>) {
                out.left_x = dx + s * c.left_x;
                out.centre_y = dy + s * c.centre_y;
                out.size = c.size * s;
            } else if constexpr (std::is_same_v<T, SystemText>) {
                out.anchor_x = dx + s * c.anchor_x;
                out.centre_y = dy + s * c.centre_y;
                out.size = c.size * s;
            }
            return out;
        },
        command);
}

// Keeps the order of the commands, which is their paint order.
std::vector<OverlayCommand> fade_commands(const std::vector<OverlayCommand>& commands, float f) {
    std::vector<OverlayCommand> out;
    out.reserve(commands.size());
    for (const OverlayCommand& c : commands) out.push_back(faded(c, f));
    return out;
}

// For nested calls the inner transform applies first: scaling by 2 and then shifting by 10 takes x
// = 5 to 20, the reverse order to 30.
std::vector<OverlayCommand> transform_commands(const std::vector<OverlayCommand>& commands, float s, float dx,
                                               float dy) {
    std::vector<OverlayCommand> out;
    out.reserve(commands.size());
    for (const OverlayCommand& c : commands) out.push_back(transformed(c, s, dx, dy));
    return out;
}

}  // namespace qvx
