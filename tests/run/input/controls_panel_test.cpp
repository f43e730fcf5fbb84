// The controls panel: its fades on an injected clock, and the rows, the
// pictures and the outline as the commands they build, against lists
// written out from the layout rules with the pixel font's widths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/controls_panel.h"
#include "overlay_list.h"

namespace {

using namespace qvx;
using overlay_test::same_commands;
using List = std::vector<OverlayCommand>;

// Steps the controls panel through chosen clock times and compares the drawing commands it returns
// with lists worked out by hand. The colours and small builders here make up the expected lists,
// and same_commands compares them in drawing order, later commands lying over earlier ones. The
// panel keeps its fade and its last clock time between calls, so the ControlsPanel fixture resets
// it around each test, and a test first builds once to set the clock before time counts. Rows and
// single pictures are drawn straight into an empty list and need no such state.
constexpr OverlayRgba kAmber{0.98f, 0.72f, 0.44f, 1};
constexpr OverlayRgba kBronze{0.8f, 0.5f, 0.26f, 1};
constexpr OverlayRgba kUmber{0.3f, 0.19f, 0.1f, 1};
constexpr OverlayRgba kInk{0.08f, 0.05f, 0.03f, 1};
constexpr OverlayRgba kSoot{0.05f, 0.03f, 0.02f, 1};
constexpr OverlayRgba kSlate{0.4f, 0.31f, 0.24f, 1};
constexpr OverlayRgba kPale{0.93f, 0.93f, 0.89f, 1};
constexpr OverlayRgba kBodyTop{0.17f, 0.11f, 0.06f, 1};
constexpr OverlayRgba kRim{0.8f, 0.5f, 0.26f, 1};
constexpr OverlayRgba kFace{0.2f, 0.12f, 0.06f, 1};
// Triangles take a colour without alpha, so amber is needed in this form too.
constexpr OverlayRgb kAmberRgb{0.98f, 0.72f, 0.44f};

// A character advances 6 units at size 12 and the gap after the last one is not counted: 5
// characters at size 10 give 29 * 10 / 12 = 24.17. It expects n to be at least 1, as 0 would give
// a negative width.
constexpr float width(int n, float size) { return (6.0f * n - 1) * size / 12; }

// The inner face is inset by 1 at the left, top and right and by 1.5 at the bottom: a cap 14 high
// gets a face 11.5 high that starts 1 down. The text sits half a unit above the middle, so a cap
// at y 159 has it at 165.5. The caller works out text_left, since centring depends on the text's
// width.
List cap(OverlayRect r, std::string text, float text_left, float size) {
    return {GradientRoundRect{r, kAmber, kRim, 2.5f},
            GradientRoundRect{{r.x + 1, r.y + 1, r.w - 2, r.h - 2.5f}, kFace, kInk, 1.8f},
            Text{std::move(text), text_left, r.y + r.h / 2 - 0.5f, kAmber, size}};
}
// The dark disc covers the middle of the amber one and leaves a ring 1.2 wide.
List rings(float x, float y) { return {Disc{kAmber, {x, y}, 6.5f}, Disc{kInk, {x, y}, 5.3f}}; }
// Keeps the order of the parts, which is the order of drawing.
List join(std::initializer_list<List> parts) {
    List all;
    for (const List& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Gives null past the end or for another kind of command, so loops can probe each index. The
// pointer aims into the list, which must outlive it.
const Text* text_at(const List& list, size_t i) { return i < list.size() ? std::get_if<Text>(&list[i]) : nullptr; }
// The panel's opacity, read from its first base rectangle (alpha 0.88).
float opacity_of(const List& panel) { return std::get<FillRect>(panel.at(0)).color.a / 0.88f; }
// Where a scheme's list starts: its title.
size_t title_index(const List& panel, std::string_view title) {
    for (size_t i = 0; i < panel.size(); ++i)
        if (const Text* t = text_at(panel, i); t && t->text == title) return i;
    // The list's size means "title not found"; the tests compare with it to show that a scheme is
    // absent.
    return panel.size();
}

class ControlsPanel : public ::testing::Test {
protected:
    // The panel's state lives outside the fixture, so without a reset a test would start from the
    // opacity and clock its predecessor left.
    void SetUp() override { reset_controls_panel(); }
    void TearDown() override { reset_controls_panel(); }
};

TEST_F(ControlsPanel, FadesInOverFourBuildsFiftyMillisecondsApart) {
    EXPECT_TRUE(draw_controls_picture(1.0, false).empty()) << "hidden";
    // The build above has already set the clock. The reset forgets it, so the next build counts as
    // the first again.
    reset_controls_panel();
    toggle_controls_panel();
    EXPECT_TRUE(draw_controls_picture(1.0, false).empty()) << "the first build of the run steps by 0";
    double now = 1.0;
    // A step of 0.05 s adds 0.25, so a whole fade takes 0.2 s. The fifth build shows that the
    // opacity stays at 1.
    for (float expected : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        now += 0.05;
        const List panel = draw_controls_picture(now, false);
        ASSERT_FALSE(panel.empty());
        EXPECT_NEAR(opacity_of(panel), expected, 1e-5);
        EXPECT_EQ(title_index(panel, "Keyboard and mouse"), 4u) << "the four base rectangles, then the keyboard";
        // The title carries the fade itself as its alpha, while the base rectangle multiplies it
        // by 0.88.
        EXPECT_NEAR(text_at(panel, 4)->color.a, expected, 1e-5);
        EXPECT_EQ(title_index(panel, "Controller"), panel.size());
    }
    const List full = draw_controls_picture(1.3, false);
    // The lines follow from the base: its bottom edge is at 30 + 282 - 1 = 311, and the rule under
    // the title is inset by 16 on both sides, from 56 with a width of 400 - 32 = 368.
    EXPECT_TRUE(same_commands(List(full.begin(), full.begin() + 4),
                              {FillRect{{40, 30, 400, 282}, {0.08f, 0.05f, 0.03f, 0.88f}},
                               FillRect{{40, 311, 400, 1}, kAmber}, FillRect{{40, 30, 400, 1}, kAmber},
                               FillRect{{56, 54, 368, 1}, {0.98f, 0.72f, 0.44f, 0.5f}}}));

    // A 2 s gap counts as 0.1 s; a clock that went back as none.
    hide_controls_panel();
    // The last build was at 1.3. The gap of 2 s is cut to 0.1 s, which takes away 0.5 instead of
    // ending the fade in one jump.
    EXPECT_NEAR(opacity_of(draw_controls_picture(3.3, false)), 0.5, 1e-5);
    // The step is none, but the earlier time becomes the new reference. That is why 3.05 then
    // counts as 0.05 s and brings 0.25; measured from 3.3 it would have changed nothing.
    EXPECT_NEAR(opacity_of(draw_controls_picture(3.0, false)), 0.5, 1e-5);
    EXPECT_NEAR(opacity_of(draw_controls_picture(3.05, false)), 0.25, 1e-5);
    EXPECT_TRUE(draw_controls_picture(3.1, false).empty());
}

TEST_F(ControlsPanel, SchemeSwitchCrossFadesKeyboardFirst) {
    toggle_controls_panel();
    // Sets the clock only. The two builds after it add 0.5 each.
    draw_controls_picture(1.0, false);
    draw_controls_picture(1.1, false);
    draw_controls_picture(1.2, false);  // keyboard fully shown
    struct Step {
        double now;
        float keyboard, controller;
    };
    // Each 0.05 s moves 0.25 from one scheme to the other, so the two opacities always add up to 1
    // here.
    for (const Step& s : {Step{1.25, 0.75f, 0.25f}, Step{1.3, 0.5f, 0.5f}, Step{1.35, 0.25f, 0.75f},
                          Step{1.4, 0, 1}}) {
        const List panel = draw_controls_picture(s.now, true);
        // The shared base follows the stronger scheme, so it dips to 0.5 halfway, at 1.3, and then
        // rises again.
        EXPECT_NEAR(opacity_of(panel), std::max(s.keyboard, s.controller), 1e-5) << s.now;
        const size_t keyboard = title_index(panel, "Keyboard and mouse");
        const size_t controller = title_index(panel, "Controller");
        ASSERT_LT(controller, panel.size()) << s.now;
        EXPECT_NEAR(text_at(panel, controller)->color.a, s.controller, 1e-5) << s.now;
        if (s.keyboard > 0) {
            EXPECT_EQ(keyboard, 4u) << s.now;
            EXPECT_LT(keyboard, controller);
            EXPECT_NEAR(text_at(panel, keyboard)->color.a, s.keyboard, 1e-5) << s.now;
        } else {
            // At opacity 0 the keyboard adds no commands at all, so the controller's title moves
            // up to follow the four base rectangles.
            EXPECT_EQ(keyboard, panel.size()) << s.now;
            EXPECT_EQ(controller, 4u);
        }
    }
}

TEST_F(ControlsPanel, ToggleAndHide) {
    // Two toggles before any build cancel out; the later build of 0.1 s would otherwise show the
    // panel at 0.5.
    toggle_controls_panel();
    toggle_controls_panel();
    draw_controls_picture(1.0, true);
    EXPECT_TRUE(draw_controls_picture(1.1, true).empty()) << "toggled twice: hidden";
    toggle_controls_panel();
    EXPECT_NEAR(opacity_of(draw_controls_picture(1.2, true)), 0.5, 1e-5);
    // Hiding twice is the same as hiding once, unlike toggling: the fade goes on down from 0.5 to
    // 0.25.
    hide_controls_panel();
    hide_controls_panel();
    EXPECT_NEAR(opacity_of(draw_controls_picture(1.25, true)), 0.25, 1e-5);
    // The toggle turns the running fade round from where it is, 0.25, instead of starting again
    // from 0.
    toggle_controls_panel();
    EXPECT_NEAR(opacity_of(draw_controls_picture(1.3, true)), 0.5, 1e-5) << "hide then toggle: shown";
}

TEST(ControlRows, EachGlyphFormWithItsCaption) {
    // The caption's distance from the left edge of each column, which is 56 or 262: with the
    // keyboard's 52 the first column's captions start at 108, with the controller's 26 at 82, and
    // the second column's at 288.
    const std::array<float, 2> keyboard = {52, 26}, controller = {26, 26};
    struct Case {
        const char* name;
        int column, index;
        ControlGlyph glyph;
        std::array<float, 2> offsets;
        List expected;
    };
    // The cap leaves 3 on each side of its text: 24.17 + 6. The single letter E, 5 wide in a cap
    // of 13, gets 4 on each side.
    const float shift = width(5, 10) + 6;  // 30.17
    // Row centres are 19 apart from 166, so index 4 lies at 166 + 4 * 19 = 242. A glyph too wide
    // for its column's offset pushes its caption along: Shift + S ends at 107.17, so the caption
    // starts 6 later, at 113.17, and not at 108.
    const Case cases[] = {
        {"one key", 0, 0, {ControlGlyph::Keys{{"E"}}}, keyboard,
         join({cap({56, 159, 13, 14}, "E", 60, 12), {Text{"caption", 108, 166, kPale, 12}}})},
        {"Shift + S", 0, 1, {ControlGlyph::Keys{{"Shift", "S"}}}, keyboard,
         join({cap({56, 178, shift, 14}, "Shift", 59, 10), {Text{"+", 56 + shift + 1, 185, kAmber, 10}},
               cap({56 + shift + 8, 178, 13, 14}, "S", 56 + shift + 12, 12),
               {Text{"caption", 56 + shift + 8 + 13 + 6, 185, kPale, 12}}})},
        {"mouse movement", 1, 0, {ControlGlyph::Mouse{2}}, keyboard,
         [] {
             // The mouse comes from draw_mouse itself, whose shapes are checked in
             // ControlPictures; what counts here is its place and the arrows. It spans 267 to 279,
             // and the arrows stand 1 away on each side, which moves the caption from 288 to 291.
             List l;
             draw_mouse(l, {267, 157.5f, 12, 17}, MouseButtons::None);
             l.push_back(Triangle{{263, 166}, {266, 163.5f}, {266, 168.5f}, kAmberRgb});
             l.push_back(Triangle{{283, 166}, {280, 163.5f}, {280, 168.5f}, kAmberRgb});
             l.push_back(Text{"caption", 291, 166, kPale, 12});
             return l;
         }()},
        {"mouse right button", 1, 1, {ControlGlyph::Mouse{1}}, keyboard,
         [] {
             // Without arrows the mouse keeps within its column's offset, and the caption stays at
             // 288.
             List l;
             draw_mouse(l, {264, 176.5f, 12, 17}, MouseButtons::Right);
             l.push_back(Text{"caption", 288, 185, kPale, 12});
             return l;
         }()},
        {"trigger label", 1, 0, {ControlGlyph::TriggerLabel{"LT"}}, controller,
         join({cap({261, 160, 20, 12}, "LT", 261 + (20 - width(2, 10)) / 2, 10),
               {Text{"caption", 288, 166, kPale, 12}}})},
        {"stick", 0, 0, {ControlGlyph::Stick{"L"}}, controller,
         {Disc{kAmber, {65, 166}, 7}, Disc{kInk, {65, 166}, 5.8f}, Disc{kBronze, {65, 166}, 4.6f},
          Disc{kInk, {65, 166}, 3.8f}, Text{"L", 65 - width(1, 9) / 2, 166, kAmber, 9},
          Text{"caption", 82, 166, kPale, 12}}},
        {"d-pad down", 0, 1, {ControlGlyph::DPad{false, true, false, false}}, controller,
         {GradientRoundRect{{58, 182.69f, 14, 4.62f}, kSlate, kSlate, 1.2f},
          GradientRoundRect{{62.69f, 178, 4.62f, 14}, kSlate, kSlate, 1.2f},
          GradientRoundRect{{62.69f, 187.01f, 4.62f, 4.99f}, kAmber, kAmber, 1},
          FillRect{{62.69f, 182.69f, 4.62f, 4.62f}, kSlate}, Text{"caption", 82, 185, kPale, 12}}},
        {"view button", 0, 4, {ControlGlyph::ViewButton{}}, controller,
         join({rings(65, 242),
               {Text{"", 65, 242, kAmber, 12}, FillRect{{61.6f, 239.1f, 4.4f, 3.4f}, kAmber},
                FillRect{{62.4f, 239.9f, 2.8f, 1.8f}, kInk}, FillRect{{64, 241.5f, 4.4f, 3.4f}, kAmber},
                FillRect{{64.8f, 242.3f, 2.8f, 1.8f}, kInk}, Text{"caption", 82, 242, kPale, 12}}})},
        {"lettered glyph", 1, 2, {ControlGlyph::Glyph{{GlyphKind::Letter, "A"}}}, controller,
         join({rings(271, 204), {Text{"A", 268.5f, 204, kAmber, 12}, Text{"caption", 288, 204, kPale, 12}}})},
    };
    for (const Case& c : cases) {
        List list;
        // Each case draws into a fresh list, so a missing, extra or misplaced command makes the
        // comparison fail.
        draw_control_row(list, c.column, c.index, c.glyph, "caption", c.offsets);
        EXPECT_TRUE(same_commands(list, c.expected)) << c.name;
    }
}

TEST(ControlPictures, MouseAndDPad) {
    List mouse;
    // The sizes scale with the mouse: the corner is 0.45 * 32 = 14.4, less 1 for the body and 2
    // for the buttons. The line under the buttons is at 70 + 0.4 * 56 = 92.4, and the wheel is
    // 0.16 * 32 = 5.12 wide around the middle at 310. The two lit buttons leave a gap of 1, which
    // holds the dividing line of 0.8.
    draw_mouse(mouse, {294, 70, 32, 56}, MouseButtons::Both);
    const OverlayRgba lit_top{0.8f, 0.5f, 0.26f, 0.55f}, lit_bottom{0.8f, 0.5f, 0.26f, 0.3f};
    EXPECT_TRUE(same_commands(mouse, {GradientRoundRect{{294, 70, 32, 56}, kAmber, kBronze, 14.4f},
                                      GradientRoundRect{{295, 71, 30, 54}, kBodyTop, kInk, 13.4f},
                                      GradientRoundRect{{296, 72, 13.5f, 19.9f}, lit_top, lit_bottom, 12.4f},
                                      GradientRoundRect{{310.5f, 72, 13.5f, 19.9f}, lit_top, lit_bottom, 12.4f},
                                      FillRect{{295, 92.4f, 30, 0.8f}, kAmber},
                                      FillRect{{309.6f, 71, 0.8f, 22.4f}, kAmber},
                                      GradientRoundRect{{307.44f, 75.6f, 5.12f, 11.2f}, kSlate, kSlate, 2.56f}}));
    // A small mouse keeps a wheel of at least 1.8 and button corners of 1.
    List small;
    // Scaled down, the wheel would be 0.16 * 4 = 0.64 wide and the button corner 0.45 * 4 - 2 =
    // -0.2, so both lower limits come into play.
    draw_mouse(small, {0, 0, 4, 10}, MouseButtons::Left);
    EXPECT_NEAR(std::get<GradientRoundRect>(small[2]).corner_radius, 1, 1e-6);
    EXPECT_NEAR(std::get<GradientRoundRect>(small.back()).rect.w, 1.8, 1e-6);
    EXPECT_EQ(small.size(), 6u) << "one lit button";

    List dpad;
    // An arm is 0.66 * 8 = 5.28 wide. A lit end is 8 - 2.64 + 0.3 = 5.66 long, so it reaches 0.3
    // under the middle square, which is drawn last and covers the overlap. That square is amber
    // with all four directions lit and slate in the row test with only one.
    draw_dpad(dpad, -20, 12, 8, true, true, true, true);
    EXPECT_TRUE(same_commands(dpad, {GradientRoundRect{{-28, 9.36f, 16, 5.28f}, kSlate, kSlate, 1.2f},
                                     GradientRoundRect{{-22.64f, 4, 5.28f, 16}, kSlate, kSlate, 1.2f},
                                     GradientRoundRect{{-22.64f, 4, 5.28f, 5.66f}, kAmber, kAmber, 1},
                                     GradientRoundRect{{-22.64f, 14.34f, 5.28f, 5.66f}, kAmber, kAmber, 1},
                                     GradientRoundRect{{-28, 9.36f, 5.66f, 5.28f}, kAmber, kAmber, 1},
                                     GradientRoundRect{{-17.66f, 9.36f, 5.66f, 5.28f}, kAmber, kAmber, 1},
                                     FillRect{{-22.64f, 9.36f, 5.28f, 5.28f}, kAmber}}));
}

TEST_F(ControlsPanel, KeyboardPictureKeysLitAndBlank) {
    toggle_controls_panel();
    // The first build only sets the clock; two steps of 0.1 s then bring full opacity, so the
    // colours can be compared unfaded.
    draw_controls_picture(1.0, false);
    draw_controls_picture(1.1, false);
    const List panel = draw_controls_picture(1.2, false);
    // Positions are relative to the picture's corner at (172, 66), which the loop below adds.
    struct Key {
        const char* label;
        float x, y, w;
        bool lit;
    };
    const Key keys[] = {{"Esc", 0, 0, 22, true},   {"F1", 28, 0, 17, true},   {"Tab", 0, 22, 24, true},
                        {"Q", 26, 22, 17, true},   {"W", 45, 22, 17, true},   {"E", 64, 22, 17, true},
                        {"R", 83, 22, 17, true},   {"A", 31, 41, 17, true},   {"S", 50, 41, 17, true},
                        {"D", 69, 41, 17, true},   {"F", 88, 41, 17, true},   {"Shift", 0, 60, 36, true},
                        {"Z", 38, 60, 17, false},  {"X", 57, 60, 17, false},  {"C", 76, 60, 17, false},
                        {"Space", 95, 60, 25, true}};
    // Centred on 240: 18 characters at size 15 are 107 * 15 / 12 = 133.75 wide, so the title
    // starts at 173.125.
    List expected = {Text{"Keyboard and mouse", 240 - width(18, 15) / 2, 44, kPale, 15}};
    for (const Key& k : keys) {
        const OverlayRect r{172 + k.x, 66 + k.y, k.w, 17};
        const int n = static_cast<int>(std::string_view(k.label).size());
        // Single letters are drawn at 12 and longer labels at 10. F1 is then 9.17 wide and starts
        // 3.92 into its key of 17.
        const float size = n == 1 ? 12 : 10;
        if (k.lit) {
            const List c = cap(r, k.label, r.x + (k.w - width(n, size)) / 2, size);
            expected.insert(expected.end(), c.begin(), c.end());
        } else {
            // A key that is not lit has the same two rectangles in dull colours but no text, so
            // its label in the table is there only for the reader.
            expected.push_back(GradientRoundRect{r, kSlate, kSlate, 2.5f});
            expected.push_back(GradientRoundRect{{r.x + 1, r.y + 1, k.w - 2, 14.5f}, kInk, kInk, 1.8f});
        }
    }
    draw_mouse(expected, {294, 70, 32, 56}, MouseButtons::Both);
    // Stops the test before the slice below could run past the end of the panel.
    ASSERT_GT(panel.size(), 4 + expected.size());
    EXPECT_TRUE(same_commands(List(panel.begin() + 4, panel.begin() + 4 + expected.size()), expected));
    // Then the 14 rows, a caption each.
    size_t captions = 0;
    // Starts behind the picture. Key letters in the rows have size 12 too, but they are amber,
    // with a red of 0.98 against the captions' 0.93, so they are not counted.
    for (size_t i = 4 + expected.size(); i < panel.size(); ++i)
        if (const Text* t = text_at(panel, i); t && t->size == 12 && t->color.r == kPale.r) ++captions;
    EXPECT_EQ(captions, 14u);
    EXPECT_EQ(text_at(panel, panel.size() - 1)->text, "Controls");
}

// The picture's local rule: positions s p + (dx, dy), lengths s l.
OverlayCommand placed(OverlayCommand c) {
    // Only the four kinds below are moved; text and triangles would pass through unchanged. The
    // local list holds neither, and a new kind in it needs its own branch here.
    constexpr float s = 0.92f, dx = 240, dy = 106;
    auto point = [](OverlayPoint& p) { p = {dx + s * p.x, dy + s * p.y}; };
    auto rect = [](OverlayRect& r) { r = {dx + s * r.x, dy + s * r.y, s * r.w, s * r.h}; };
    // A radius is a length: it is scaled but not shifted.
    if (auto* g = std::get_if<GradientRoundRect>(&c)) rect(g->rect), g->corner_radius *= s;
    if (auto* f = std::get_if<FillRect>(&c)) rect(f->rect);
    if (auto* d = std::get_if<Disc>(&c)) point(d->centre), d->radius *= s;
    if (auto* p = std::get_if<GradientPolygon>(&c))
        for (OverlayPoint& q : p->points) point(q);
    return c;
}

TEST_F(ControlsPanel, ControllerPictureInItsOrder) {
    toggle_controls_panel();
    draw_controls_picture(1.0, true);
    draw_controls_picture(1.1, true);
    const List panel = draw_controls_picture(1.2, true);
    ASSERT_EQ(title_index(panel, "Controller"), 4u);
    // The title is a single command at index 4, so the picture starts at index 5.
    EXPECT_NEAR(text_at(panel, 4)->left_x, 240 - width(10, 15) / 2, 1e-4);

    // Written in the controller's own coordinates, with x = 0 in the middle: the right-hand shapes
    // repeat the left ones with x negated, as -54 to -34 becomes 34 to 54. They come first so that
    // the body lies over them. The outline grown by 1.6 goes under the plain one and shows as its
    // rim.
    List local = {
        GradientRoundRect{{-54, -45, 20, 12}, kBronze, kUmber, 4},
        GradientPolygon{{{-26, -30}, {-40, -37}, {-55, -35}, {-64, -26}, {-60, -24}, {-52, -30}, {-40, -32}, {-26, -27}},
                        kAmber, kBronze},
        GradientRoundRect{{34, -45, 20, 12}, kBronze, kUmber, 4},
        GradientPolygon{{{26, -30}, {40, -37}, {55, -35}, {64, -26}, {60, -24}, {52, -30}, {40, -32}, {26, -27}},
                        kAmber, kBronze},
        GradientPolygon{offset_outline(controller_outline(), 1.6f), kAmber, kBronze},
        GradientPolygon{controller_outline(), kBodyTop, {0.09f, 0.06f, 0.03f, 1}},
    };
    // Each stick is five discs from the largest to the smallest; in another order the large ones
    // would hide the rest.
    for (OverlayPoint c : {OverlayPoint{-40, -9}, OverlayPoint{20, 12}})
        for (auto [r, color] : {std::pair{11.0f, kSoot}, {8.5f, kAmber}, {7.14f, kInk}, {5.78f, kBronze},
                                {4.25f, OverlayRgba{0.9f, 0.62f, 0.36f, 1}}})
            local.push_back(Disc{color, c, r});
    // The dark plate lies under the d-pad and is wide enough for it: an arm's corner is at (8,
    // 2.64) from the centre, about 8.4 away, within 10.5.
    local.push_back(Disc{kSoot, {-20, 12}, 10.5f});
    draw_dpad(local, -20, 12, 8, true, true, true, true);
    // The four buttons stand around (40, -9), 10 away above and below and 9 away at the sides.
    for (auto [x, y, color] : {std::tuple{40.0f, -19.0f, OverlayRgba{0.95f, 0.8f, 0.25f, 1}},
                               {49.0f, -9.0f, OverlayRgba{0.9f, 0.3f, 0.25f, 1}},
                               {40.0f, 1.0f, OverlayRgba{0.4f, 0.8f, 0.3f, 1}},
                               {31.0f, -9.0f, OverlayRgba{0.3f, 0.55f, 0.95f, 1}}}) {
        local.push_back(Disc{color, {x, y}, 5.4f});
        local.push_back(Disc{kInk, {x, y}, 4.2f});
        // The middle repeats the button's colour at alpha 0.6, so the dark disc under it shows
        // through.
        local.push_back(Disc{{color.r, color.g, color.b, 0.6f}, {x, y}, 2.4f});
    }
    // The small overlapping frames are the view button's mark from the rows at 0.55 of its size:
    // an offset of -3.4 becomes -1.87, so the first frame starts at -12 - 1.87 = -13.87, and its
    // width of 4.4 becomes 2.42.
    local.insert(local.end(), {Disc{kAmber, {0, -17}, 6.5f}, Disc{kUmber, {0, -17}, 5}, Disc{kAmber, {0, -17}, 2.6f},
                               Disc{kSlate, {-12, -5}, 3.6f}, Disc{kInk, {-12, -5}, 2.8f},
                               FillRect{{-13.87f, -6.595f, 2.42f, 1.87f}, kAmber},
                               FillRect{{-13.43f, -6.155f, 1.54f, 0.99f}, kInk},
                               FillRect{{-12.55f, -5.275f, 2.42f, 1.87f}, kAmber},
                               FillRect{{-12.11f, -4.835f, 1.54f, 0.99f}, kInk}, Disc{kSlate, {12, -5}, 3.6f},
                               Disc{kInk, {12, -5}, 2.8f}, FillRect{{10.7f, -6.25f, 2.6f, 0.5f}, kAmber},
                               FillRect{{10.7f, -5.25f, 2.6f, 0.5f}, kAmber},
                               FillRect{{10.7f, -4.25f, 2.6f, 0.5f}, kAmber}});
    List expected;
    // Each shape gives exactly one command, so the order and the count carry over to the slice
    // compared below.
    for (const OverlayCommand& c : local) expected.push_back(placed(c));
    ASSERT_GT(panel.size(), 5 + expected.size());
    EXPECT_TRUE(same_commands(List(panel.begin() + 5, panel.begin() + 5 + expected.size()), expected));
    // The worked point: the left shoulder's corner.
    const auto& shoulder = std::get<GradientRoundRect>(panel[5]);
    // 240 + 0.92 * -54 = 190.32 across, and 106 + 0.92 * -45 = 64.6 down. Written as plain
    // numbers, they also catch a mistake in placed itself.
    EXPECT_NEAR(shoulder.rect.x, 190.32, 1e-4);
    EXPECT_NEAR(shoulder.rect.y, 64.6, 1e-4);
    // Then the 12 rows, the last one the left bumper.
    EXPECT_EQ(text_at(panel, panel.size() - 1)->text, "Mirela: follow / wait");
}

}  // namespace
