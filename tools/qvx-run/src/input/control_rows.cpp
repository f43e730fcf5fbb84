// The controls panel's rows and the controller's outline.
#include "input/control_rows.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qvx {
namespace {

// Puts all the names into a single Keys glyph, so a combination such as Shift and S is one glyph
// in its row.
ControlRow keys_row(int column, std::vector<std::string> names, std::string caption) {
    return {{ControlGlyph::Keys{std::move(names)}}, column, std::move(caption)};
}
ControlRow row(int column, ControlGlyph glyph, std::string caption) { return {std::move(glyph), column, std::move(caption)}; }

}  // namespace

const std::vector<ControlRow>& keyboard_control_rows() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<ControlRow> rows = {
        keys_row(0, {"WASD"}, "Move / aim"),
        keys_row(0, {"Shift", "S"}, "Turn around (aiming: dodge back)"),
        keys_row(0, {"Shift", "AD"}, "While aiming - Dodge"),
        keys_row(0, {"Shift", "W"}, "While aiming - Step forward"),
        keys_row(0, {"E"}, "Action / Pick up"),
        keys_row(0, {"R"}, "Reload"),
        keys_row(0, {"F"}, "Knife"),
        keys_row(0, {"Q"}, "Mirela: follow / wait"),
        row(1, {ControlGlyph::Mouse{1}}, "Aim (hold)"),
        row(1, {ControlGlyph::Mouse{2}}, "While aiming - Aim"),
        row(1, {ControlGlyph::Mouse{0}}, "While aiming - Fire"),
        keys_row(1, {"Space"}, "Fire"),
        keys_row(1, {"Tab"}, "Inventory / Map (Esc too)"),
        keys_row(1, {"F1"}, "Controls"),
    };
    return rows;
}

// Many captions here are worded as in the keyboard list, so a change of wording usually belongs in
// both.
const std::vector<ControlRow>& controller_control_rows() {
    using G = ControlGlyph;
    static const std::vector<ControlRow> rows = {
        row(0, {G::Stick{"L"}}, "Move / aim"),
        row(0, {G::DPad{false, true, false, false}}, "Turn around"),
        row(0, {G::DPad{false, false, true, true}}, "While aiming - Dodge"),
        row(0, {G::DPad{true, false, false, false}}, "While aiming - Step forward"),
        row(0, {G::ViewButton{}}, "Controls"),
        row(1, {G::TriggerLabel{"LT"}}, "Aim (hold)"),
        row(1, {G::TriggerLabel{"RT"}}, "While aiming - Fire"),
        row(1, {G::Glyph{{GlyphKind::Letter, "A"}}}, "Action / Pick up"),
        row(1, {G::Glyph{{GlyphKind::Letter, "B"}}}, "Knife"),
        row(1, {G::Glyph{{GlyphKind::Letter, "X"}}}, "Reload"),
        row(1, {G::Glyph{{GlyphKind::Letter, "Y"}}}, "Inventory / Map"),
        row(1, {G::TriggerLabel{"LB"}}, "Mirela: follow / wait"),
    };
    return rows;
}

std::vector<OverlayPoint> controller_outline() {
    // The corner points of a closed shape, mirrored left to right around x = 0. A point moved on
    // one side needs its partner moved too, or the outline turns lopsided.
    static constexpr std::array<OverlayPoint, 26> control = {{
        {0, -27},   {22, -28},  {40, -32},   {54, -29},   {63, -19},   {70, -2},   {76, 20},
        {78, 38},   {72, 48},   {60, 49},    {48, 38},    {36, 25},    {20, 21},   {0, 21},
        {-20, 21},  {-36, 25},  {-48, 38},   {-60, 49},   {-72, 48},   {-78, 38},  {-76, 20},
        {-70, -2},  {-63, -19}, {-54, -29},  {-40, -32},  {-22, -28},
    }};
    constexpr size_t n = control.size();
    std::vector<OverlayPoint> points;
    // Five points for each of the 26 corners make 130.
    points.reserve(5 * n);
    for (size_t i = 0; i < n; ++i) {
        // The neighbours wrap around the ends, which closes the curve: for i = 0, p0 is point 25.
        // Adding n before subtracting 1 keeps the unsigned index from going below zero.
        const OverlayPoint p0 = control[(i + n - 1) % n], p1 = control[i], p2 = control[(i + 1) % n],
                           p3 = control[(i + 2) % n];
        // 1.0 is left out because it would repeat the next corner's point at 0.
        for (float t : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}) {
            const float t2 = t * t, t3 = t2 * t;
            auto spline = [&](float a, float b, float c, float d) {
                // A Catmull-Rom curve from b to c, with a and d shaping its direction at the ends.
                // At t = 0 it gives exactly b, so the outline passes through each corner. Evenly
                // spaced values stay even: 0, 1, 2, 3 at t = 0.4 give 1.4.
                return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
            };
            points.push_back({spline(p0.x, p1.x, p2.x, p3.x), spline(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    return points;
}

std::vector<OverlayPoint> offset_outline(const std::vector<OverlayPoint>& points, float d) {
    const size_t n = points.size();
    if (n == 0) return {};
    float area = 0;
    for (size_t i = 0; i < n; ++i) {
        const OverlayPoint& p = points[i];
        const OverlayPoint& q = points[(i + 1) % n];
        // Sums up twice the signed area, whose sign tells in which direction the points run round
        // the shape. With it a positive d moves the outline outwards for either direction, and a
        // negative d inwards.
        area += p.x * q.y - q.x * p.y;
    }
    const float sign = area > 0 ? 1.0f : -1.0f;
    std::vector<OverlayPoint> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const OverlayPoint& prev = points[(i + n - 1) % n];
        const OverlayPoint& p = points[i];
        const OverlayPoint& next = points[(i + 1) % n];
        const float ax = p.x - prev.x, ay = p.y - prev.y, bx = next.x - p.x, by = next.y - p.y;
        // The lower bounds here and on l keep repeated points, whose edge has no length, from
        // causing a division by zero.
        const float la = std::max(std::hypot(ax, ay), 0.0001f), lb = std::max(std::hypot(bx, by), 0.0001f);
        const float mx = sign * (ay / la + by / lb), my = sign * (-ax / la - bx / lb);
        const float l = std::max(std::hypot(mx, my), 0.0001f);
        // Both edges should move by d, so a corner has to move further: l / 2 shrinks as the turn
        // sharpens. On a unit square the corner (1, 0) has l / 2 = 0.707, moves 1.414 d along the
        // diagonal and lands on (1 + d, -d). The bound of 0.5 limits the move to 2 d, so that
        // sharp tips do not shoot out.
        const float k = d / std::max(l / 2, 0.5f);
        out.push_back({p.x + mx / l * k, p.y + my / l * k});
    }
    return out;
}

}  // namespace qvx
