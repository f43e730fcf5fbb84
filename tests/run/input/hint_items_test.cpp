// The hint actions and the widths of the hint bar's items over the pixel
// font's measure, (6 n - 1) x size / 12 for n characters, and the outline
// of the controls panel's controller.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/control_rows.h"
#include "input/hint_items.h"

namespace {

using namespace qvx;
using A = HintAction;

constexpr float width(int n, float size) { return (6.0f * n - 1) * size / 12; }

// This is the measure handed to the layout functions, so these tests need no font state. Empty
// text would give 6 x 0 - 1 = -1, hence the floor at zero.
float pixel_width(std::string_view text, float size) {
    return std::max(0.0f, 6.0f * static_cast<float>(text.size()) - 1) * size / 12;
}

TEST(HintBar, ItemsAndGlyphWidths) {
    const std::vector<A> actions = {A::Ok, A::Back, A::Ok, A::Page};
    // Items keep their order and repeats are not merged: both OKs stay with a controller, and both
    // go on the keyboard, where OK has no key.
    EXPECT_EQ(collect_hint_items(true, actions), actions);
    EXPECT_EQ(collect_hint_items(false, actions), (std::vector<A>{A::Back, A::Page}));

    struct Case {
        bool controller;
        A action;
        float width;
    };
    // A key cap is its text plus 3 on either side, but at least 13 wide; names of several
    // characters are measured at size 10, single ones at 12. Controller caps are 17 wide, and Page
    // has two of them 2 apart: 17 + 2 + 17 = 36.
    const Case cases[] = {
        {true, A::Select, 13},
        {true, A::Page, 36},
        {true, A::Discard, 17},
        {true, A::Use, 17},
        {false, A::Select, width(5, 10) + 6},  // "Enter"
        {false, A::Back, width(3, 10) + 6},    // "Esc": 20.17
        {false, A::Help, width(2, 10) + 6},    // "F1": 15.17
        {false, A::Equip, 13},                 // "1": 11 rounds up to 13
        {false, A::Page, 34},                  // "Q" / "E": 13 + 8 + 13
        {false, A::Ok, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(hint_label_width(c.controller, c.action, pixel_width), c.width, 1e-4)
            << hint_action_row(c.action).name << (c.controller ? " (controller)" : " (keyboard)");
}

TEST(HintBar, RectangleInTheBottomLeftCorner) {
    for (bool controller : {false, true}) EXPECT_EQ(hint_bar_rect(controller, {}, pixel_width), std::nullopt);
    const std::vector<A> ok = {A::Ok};
    EXPECT_EQ(hint_bar_rect(false, ok, pixel_width), std::nullopt) << "OK alone without a controller";

    struct Case {
        bool controller;
        std::vector<A> actions;
        float width;
    };
    // The second case equals the first because a dropped OK must leave neither its width nor a gap
    // of 9 behind.
    const Case cases[] = {
        // The "Esc" cap 20.17, 3, "Back" at 13 24.92, and 12.
        {false, {A::Back}, width(3, 10) + 6 + 3 + width(4, 13) + 12},
        {false, {A::Ok, A::Back}, width(3, 10) + 6 + 3 + width(4, 13) + 12},
        {true, {A::Page}, 36 + 3 + width(4, 13) + 12},
        // 9 between items.
        {true, {A::Ok, A::Equip, A::Back}, 13 + 3 + width(2, 13) + 9 + 17 + 3 + width(5, 13) + 9 + 13 + 3 + width(4, 13) + 12},
    };
    for (const Case& c : cases) {
        // Only the width depends on the items; the corner and the height are the same in each
        // case.
        const std::optional<OverlayRect> rect = hint_bar_rect(c.controller, c.actions, pixel_width);
        ASSERT_TRUE(rect);
        EXPECT_FLOAT_EQ(rect->x, 4);
        EXPECT_FLOAT_EQ(rect->y, 298);
        EXPECT_NEAR(rect->w, c.width, 1e-4);
        EXPECT_FLOAT_EQ(rect->h, 18);
    }
    // The literal checks the sum without going through width(), which the cases above rely on.
    EXPECT_NEAR(hint_bar_rect(false, std::vector<A>{A::Back}, pixel_width)->w, 60.0833, 1e-3);
}

TEST(ControlOutline, CatmullRomThroughTheControlPoints) {
    const std::vector<OverlayPoint> points = controller_outline();
    // Each span between control points gives 5 points, so 130 points mean 26 spans. Index 5 is the
    // second control point and index 125 starts the last span, which closes the curve without
    // repeating the first point.
    ASSERT_EQ(points.size(), 130u);
    EXPECT_FLOAT_EQ(points[0].x, 0);
    EXPECT_FLOAT_EQ(points[0].y, -27);
    EXPECT_FLOAT_EQ(points[5].x, 22);
    EXPECT_FLOAT_EQ(points[5].y, -28);
    EXPECT_FLOAT_EQ(points[125].x, -22);
    // t = 0.2 between (0, -27) and (22, -28), with (-22, -28) and (40, -32) beside them.
    EXPECT_NEAR(points[1].x, 4.464, 1e-5);
    // Both neighbours of (0, -27) have y -28, so the curve starts level there: y = (-54 - 0.04 -
    // 0.008) / 2 = -27.024.
    EXPECT_NEAR(points[1].y, -27.024, 1e-5);
}

TEST(ControlOutline, OffsetMovesOutwardEitherWinding) {
    const float d = 1.6f;
    // The point (5, 0) lies in the middle of a straight side and must move straight out by d,
    // while a corner moves by d along both axes.
    const std::vector<OverlayPoint> square = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<OverlayPoint> moved = {{-d, -d}, {5, -d}, {10 + d, -d}, {10 + d, 10 + d}, {-d, 10 + d}};
    // Points are compared index by index, so the offset must also keep their number and order.
    auto near = [](const std::vector<OverlayPoint>& a, const std::vector<OverlayPoint>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i].x - b[i].x) > 1e-4f || std::abs(a[i].y - b[i].y) > 1e-4f) return false;
        return true;
    };
    EXPECT_TRUE(near(offset_outline(square, d), moved));
    // Reversing the points swaps left and right along the path, so the outward side has to follow
    // from the winding.
    EXPECT_TRUE(near(offset_outline({square.rbegin(), square.rend()}, d), {moved.rbegin(), moved.rend()}));
    // A repeated point has no direction of its own and stays finite.
    for (OverlayPoint p : offset_outline({{0, 0}, {0, 0}, {10, 0}, {10, 10}}, d))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    // The controller's outline: every point moves by d to 2 d, and the
    // outline grows.
    auto area = [](const std::vector<OverlayPoint>& p) {
        // This is the shoelace sum; the modulo closes the outline, and the absolute value makes
        // the result the same for both windings.
        float sum = 0;
        for (size_t i = 0; i < p.size(); ++i) sum += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
        return std::abs(sum) / 2;
    };
    for (bool reversed : {false, true}) {
        std::vector<OverlayPoint> outline = controller_outline();
        if (reversed) outline = {outline.rbegin(), outline.rend()};
        const std::vector<OverlayPoint> rim = offset_outline(outline, d);
        // The loop below indexes both lists by i, so unequal sizes must end the test here.
        ASSERT_EQ(rim.size(), outline.size());
        for (size_t i = 0; i < rim.size(); ++i) {
            const float moved_by = std::hypot(rim[i].x - outline[i].x, rim[i].y - outline[i].y);
            // Moving both edges at a corner out by d moves the corner itself further, never less
            // than d. With d = 1.6 the accepted range is 1.6 to 3.2, with 0.1% of slack for
            // rounding.
            EXPECT_GE(moved_by, d * 0.999f) << i;
            EXPECT_LE(moved_by, 2 * d * 1.001f) << i;
        }
        // The distances alone would also pass for an inward offset; the area must grow by more
        // than 100 x 1.6 = 160, which rules that out.
        EXPECT_GT(area(rim), area(outline) + 100 * d);
    }
}

}  // namespace
