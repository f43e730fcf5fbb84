// The hint bar, key caps and controller glyphs as the commands they build,
// against lists written out from the layout rules with the pixel font's
// widths: (6 n - 1) x size / 12 for n characters.
#include <gtest/gtest.h>

#include <vector>

#include "guest_memory.h"
#include "host/guest_access.h"
#include "input/hint_bar.h"
#include "overlay_list.h"
#include "render/game_font.h"
#include "render/overlay.h"

namespace {

using namespace qvx;
using overlay_test::same_commands;
using A = HintAction;
using List = std::vector<OverlayCommand>;

// The expected colours are written out here by value, so a change to the bar's palette has to be
// made here as well. kAccentRgb repeats kAccent without alpha because FrameRect takes a three-part
// colour.
constexpr OverlayRgba kAccent{0.98f, 0.72f, 0.44f, 1};
constexpr OverlayRgba kDark{0.08f, 0.05f, 0.03f, 1};
constexpr OverlayRgba kLabel{0.93f, 0.93f, 0.89f, 1};
constexpr OverlayRgba kRim{0.8f, 0.5f, 0.26f, 1};
constexpr OverlayRgba kFace{0.2f, 0.12f, 0.06f, 1};
constexpr OverlayRgb kAccentRgb{0.98f, 0.72f, 0.44f};

// Pixel-font width of n characters.
constexpr float width(int n, float size) { return (6.0f * n - 1) * size / 12; }

// The dark disc comes second and covers the middle of the accent one, which leaves a visible ring
// 1.2 wide at scale 1.
List rings(float x, float y, float scale = 1) {
    return {Disc{kAccent, {x, y}, 6.5f * scale}, Disc{kDark, {x, y}, 5.3f * scale}};
}

// A key cap's three commands, text_left and size worked out by the case.
List cap(OverlayRect r, std::string text, float text_left, float size) {
    // The face is inset by 1 at the left, right and top but 1.5 at the bottom, so more rim shows
    // below. For {10, 20, 17, 13} the face is {11, 21, 15, 10.5} and the text's y is 26, half a
    // unit above the cap's middle.
    return {GradientRoundRect{r, kAccent, kRim, 2.5f},
            GradientRoundRect{{r.x + 1, r.y + 1, r.w - 2, r.h - 2.5f}, kFace, kDark, 1.8f},
            Text{std::move(text), text_left, r.y + r.h / 2 - 0.5f, kAccent, size}};
}

// The parts keep their order, which is the order of drawing: later commands paint over earlier
// ones.
List join(std::initializer_list<List> parts) {
    List all;
    for (const List& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(HintGlyph, ControllerGlyphOfEachKind) {
    struct Case {
        const char* name;
        ControllerGlyph glyph;
        List inside;
    };
    // Each glyph is centred on (100, 50): the lines are 4.8 wide from 97.6, the letter 5 wide from
    // 97.5. The second window sits 2.6 further right and down, and its dark fill precedes its
    // frame so that it hides the first one's corner. The first ring-only case passes a letter to
    // show that the text is ignored for that kind.
    const Case cases[] = {
        {"letter", {GlyphKind::Letter, "A"}, {Text{"A", 100 - width(1, 12) / 2, 50, kAccent, 12}}},
        {"two windows",
         {GlyphKind::TwoWindows, ""},
         {FillRect{{96.7f, 47.1f, 4, 3.2f}, kDark}, FrameRect{{96.7f, 47.1f, 4, 3.2f}, kAccentRgb, 0.8f},
          FillRect{{99.3f, 49.7f, 4, 3.2f}, kDark}, FrameRect{{99.3f, 49.7f, 4, 3.2f}, kAccentRgb, 0.8f}}},
        {"three lines",
         {GlyphKind::ThreeLines, ""},
         {FillRect{{97.6f, 48, 4.8f, 0.8f}, kAccent}, FillRect{{97.6f, 49.6f, 4.8f, 0.8f}, kAccent},
          FillRect{{97.6f, 51.2f, 4.8f, 0.8f}, kAccent}}},
        {"ring only (3)", {GlyphKind::RingOnly3, "A"}, {}},
        {"ring only (4)", {GlyphKind::RingOnly4, ""}, {}},
    };
    for (const Case& c : cases) {
        List list;
        draw_controller_glyph(list, c.glyph, 100, 50);
        EXPECT_TRUE(same_commands(list, join({rings(100, 50), c.inside}))) << c.name;
    }
}

TEST(HintGlyph, KeyCapsCentreTheirNameAtItsSize) {
    // One character at size 12, more at size 10.
    List e, esc;
    // "E" is 5 wide at size 12, so it starts (17 - 5) / 2 = 6 into the cap, at 16. "Esc" is
    // 14.1667 wide at size 10, which leaves 3 on either side and puts it at 13.
    draw_key_cap(e, "E", {10, 20, 17, 13});
    draw_key_cap(esc, "Esc", {10, 20, 20.1667f, 13});
    EXPECT_TRUE(same_commands(e, cap({10, 20, 17, 13}, "E", 16, 12)));
    EXPECT_TRUE(same_commands(esc, cap({10, 20, 20.1667f, 13}, "Esc", 13, 10)));
}

TEST(HintGlyph, SingleHintsScaleAboutTheirCentre) {
    // At size 26 every length doubles; colours stay.
    EXPECT_TRUE(same_commands(hint_glyph(true, "Esc", {GlyphKind::Letter, "B"}, 200, 100, 26),
                              join({rings(200, 100, 2), {Text{"B", 195, 100, kAccent, 24}}})));
    // At twice the size the nominal width k is also half the drawn width, so the cap runs from 200
    // - k to 200 + k. Insets, radii and text size double too: the face starts 2 in, the text 6 in,
    // and the text's y is 1 above the centre.
    const float k = width(3, 10) + 6;  // the nominal "Esc" cap, 20.17
    EXPECT_TRUE(same_commands(
        hint_glyph(false, "Esc", {GlyphKind::Letter, "B"}, 200, 100, 26),
        {GradientRoundRect{{200 - k, 87, 2 * k, 26}, kAccent, kRim, 5},
         GradientRoundRect{{200 - k + 2, 89, 2 * k - 4, 21}, kFace, kDark, 3.6f},
         Text{"Esc", 200 - k + 6, 99, kAccent, 20}}));
    // At the nominal size nothing moves but the centre.
    EXPECT_TRUE(same_commands(hint_glyph(true, "", {GlyphKind::ThreeLines, ""}, 10, 20, 13),
                              [] {
                                  // Drawing the glyph directly gives the expected list, so this
                                  // case fails if size 13 stops meaning a scale of exactly 1.
                                  List l;
                                  draw_controller_glyph(l, {GlyphKind::ThreeLines, ""}, 10, 20);
                                  return l;
                              }()));
    // The last argument becomes the text's alpha while the accent colour stays. "Skip" is 24.9167
    // wide at size 13 and so starts at 227.54.
    EXPECT_TRUE(same_commands(centred_hint_text("Skip", 240, 100, 13, 0.5f),
                              {Text{"Skip", 240 - width(4, 13) / 2, 100, {0.98f, 0.72f, 0.44f, 0.5f}, 13}}));
}

TEST(HintBar, NoItemsNoBar) {
    for (bool controller : {false, true}) {
        EXPECT_EQ(hint_bar_rect(controller, {}), std::nullopt);
        EXPECT_TRUE(hint_bar(controller, {}).empty());
    }
    // OK has no keyboard label, so without a controller the bar is left with no items and the
    // rectangle is absent, not merely narrow.
    const std::vector<A> ok = {A::Ok};
    EXPECT_EQ(hint_bar_rect(false, ok), std::nullopt);
    EXPECT_TRUE(hint_bar(false, ok).empty());
    EXPECT_NE(hint_bar_rect(true, ok), std::nullopt);
}

// Only the width varies with the items. The accent line is the last unit of the 18 high bar, so
// 298 + 17 = 315.
List background(float w) {
    return {FillRect{{4, 298, w, 18}, {0.08f, 0.05f, 0.03f, 0.5f}}, FillRect{{4, 315, w, 1}, kAccent}};
}

TEST(HintBar, KeyboardBars) {
    // Back: the "Esc" cap from x 10, 20.17 wide, then 3, then "Back".
    const std::vector<A> back = {A::Back};
    // The width is 20.1667 + 3 + 24.9167 + 12 = 60.0833, the 12 being 6 of padding at each end;
    // that is why items start at 4 + 6 = 10.
    const std::optional<OverlayRect> rect = hint_bar_rect(false, back);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->x, 4, 1e-4);
    EXPECT_NEAR(rect->y, 298, 1e-4);
    EXPECT_NEAR(rect->w, 60.0833, 1e-3);
    EXPECT_NEAR(rect->h, 18, 1e-4);
    const float esc = width(3, 10) + 6;
    EXPECT_TRUE(same_commands(hint_bar(false, back),
                              join({background(60.0833f), cap({10, 300, esc, 13}, "Esc", 13, 10),
                                    {Text{"Back", 33.1667f, 306.5f, kLabel, 13}}})));

    // Page: two 13-wide caps with the slash between them.
    const std::vector<A> page = {A::Page};
    // The caps stand 8 apart with the slash 2 into the gap, so the pair takes 13 + 8 + 13 = 34 and
    // the label starts at 10 + 34 + 3 = 47.
    EXPECT_TRUE(same_commands(hint_bar(false, page),
                              join({background(34 + 3 + width(4, 13) + 12), cap({10, 300, 13, 13}, "Q", 14, 12),
                                    {Text{"/", 25, 306.5f, kAccent, 10}}, cap({31, 300, 13, 13}, "E", 35, 12),
                                    {Text{"Page", 47, 306.5f, kLabel, 13}}})));
}

TEST(HintBar, ControllerBars) {
    const std::vector<A> page = {A::Page};
    const float lb_left = (17 - width(2, 10)) / 2;
    EXPECT_TRUE(same_commands(hint_bar(true, page),
                              join({background(36 + 3 + width(4, 13) + 12),
                                    cap({10, 301, 17, 11}, "LB", 10 + lb_left, 10),
                                    cap({29, 301, 17, 11}, "RB", 29 + lb_left, 10),
                                    {Text{"Page", 49, 306.5f, kLabel, 13}}})));

    // An icon, a single cap and a letter, each with its label and the 9
    // between items.
    const std::vector<A> three = {A::Ok, A::Equip, A::Back};
    const float equip = 10 + 13 + 3 + width(2, 13) + 9;  // 46.92
    // The last label ends at 107.33 + 16 + 24.92 = 148.25; less the bar's left edge 4 and plus 6
    // of padding, the background is 150.25 wide.
    const float back = equip + 17 + 3 + width(5, 13) + 9;  // 107.33
    EXPECT_TRUE(same_commands(
        hint_bar(true, three),
        join({background(150.25f), rings(16.5f, 306.5f),
              {FillRect{{14.1f, 304.5f, 4.8f, 0.8f}, kAccent}, FillRect{{14.1f, 306.1f, 4.8f, 0.8f}, kAccent},
               FillRect{{14.1f, 307.7f, 4.8f, 0.8f}, kAccent}, Text{"OK", 26, 306.5f, kLabel, 13}},
              cap({equip, 301, 17, 11}, "RT", equip + lb_left, 10), {Text{"Equip", equip + 20, 306.5f, kLabel, 13}},
              rings(back + 6.5f, 306.5f),
              {Text{"B", back + 4, 306.5f, kAccent, 12}, Text{"Back", back + 16, 306.5f, kLabel, 13}}})));
}

TEST(HintBar, LaidOutInTheGameFontOnceCaptured) {
    // A captured font of 20-texel lines whose six glyphs are 8 wide, and
    // its texture: text is 8 x size / 20 a character.
    uint8_t* mem = platform::reserve_guest_memory();
    ASSERT_NE(mem, nullptr);
    const uint32_t record = 0x40001000, table = 0x40002000;
    // Each pair is a byte offset into the record and the 32-bit value stored there.
    const uint32_t words[][2] = {{20, 18}, {24, 15}, {28, 3}, {32, 1}, {48, 16}, {52, 20}, {56, 512}, {60, 256}};
    for (const auto& w : words) write_guest_u32(mem, record + w[0], w[1]);
    // Six characters are enough for both "Esc" and "Back", since the two share the c.
    const std::u16string characters = u"EscBak";
    write_guest_u32(mem, record + 1092, table);
    // The record holds the table's start and its end, one past the last entry: six entries of 8
    // bytes put the end at table + 48.
    write_guest_u32(mem, record + 1096, table + 8 * static_cast<uint32_t>(characters.size()));
    for (uint32_t i = 0; i < characters.size(); ++i) {
        write_guest_u16(mem, table + 8 * i, characters[i]);
        write_guest_u8(mem, table + 8 * i + 3, 8);
        write_guest_u16(mem, table + 8 * i + 4, static_cast<uint16_t>(i));
    }
    // Font state outlives a test, so it is cleared before parsing and again at the end; otherwise
    // later cases would be measured with this font.
    reset_game_font();
    ::testing::internal::CaptureStdout();
    parse_game_font(mem, record);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(current_font(), nullptr);

    const std::vector<A> back = {A::Back};
    EXPECT_NEAR(hint_bar_rect(false, back)->w, 60.0833, 1e-3) << "no font texture yet: the pixel font";
    // A nonzero texture is what switches the layout over. This test only builds commands and draws
    // nothing, so the 7 need not name a real texture.
    game_font_texture() = 7;
    // "Esc" at 10 is 12 wide, so its cap 18; "Back" at 13 is 20.8.
    EXPECT_NEAR(hint_bar_rect(false, back)->w, 18 + 3 + 20.8 + 12, 1e-3);
    // The narrower cap still leaves 3 beside its text, so "Esc" stays at 13, while the label moves
    // to 10 + 18 + 3 = 31.
    EXPECT_TRUE(same_commands(hint_bar(false, back),
                              join({background(53.8f), cap({10, 300, 18, 13}, "Esc", 13, 10),
                                    {Text{"Back", 31, 306.5f, kLabel, 13}}})));
    game_font_texture() = 0;
    EXPECT_NEAR(hint_bar_rect(false, back)->w, 60.0833, 1e-3) << "the texture gone: the pixel font again";
    reset_game_font();
}

}  // namespace
