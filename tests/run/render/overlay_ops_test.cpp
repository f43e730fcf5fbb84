// The pure parts of the overlay: fading and moving commands, measuring text
// in either font, the pixel font's rows, and ear clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "render/game_font.h"
#include "render/overlay.h"

namespace qvx {
namespace {

// A command that carries an alpha keeps its type and has that alpha multiplied. Some opaque
// commands have nowhere to store an alpha, so fading must replace them with another type, and the
// second half of the test pins down which data survives that replacement.
TEST(OverlayOps, FadedMultipliesEveryAlphaAndTurnsOpaqueShapesIntoFadableOnes) {
    const OverlayRgba c{0.1f, 0.2f, 0.3f, 0.8f};
    auto alpha_of = [](const OverlayCommand& command) {
        // The visitor is generic, so each alternative compiles only the branch whose member it
        // has. Gradients give two values, so a fade that touched only one end would be caught. An
        // alternative with none of the three members gives an empty list, and the loop below then
        // compares no alpha for it.
        return std::visit(
            [](const auto& v) -> std::vector<float> {
                if constexpr (requires { v.color.a; }) return {v.color.a};
                else if constexpr (requires { v.top.a; }) return {v.top.a, v.bottom.a};
                else if constexpr (requires { v.tint.a; }) return {v.tint.a};
                else return {};
            },
            command);
    };
    const std::vector<OverlayCommand> alpha_commands = {
        FillRect{{1, 2, 3, 4}, c},
        PixelText{"A", 1, 2, c, 1},
        GradientRoundRect{{1, 2, 3, 4}, c, c, 1},
        Disc{c, {1, 2}, 3},
        Text{"A", 1, 2, c, 12},
        GradientPolygon{{{0, 0}, {1, 0}, {0, 1}}, c, c},
        IconQuad{{1, 2, 3, 4}, {5, 6, 7, 8}, c},
        SystemText{"A", 1, 2, c, 10, 0.5f, 1},
    };
    for (const OverlayCommand& command : alpha_commands) {
        const OverlayCommand out = faded(command, 0.5f);
        // The type must not change here. A replacement is due only where the original has no alpha
        // to scale.
        EXPECT_EQ(out.index(), command.index());
        // Fading multiplies and does not overwrite: 0.8 x 0.5 = 0.4, where overwriting would leave
        // 0.5.
        for (float a : alpha_of(out)) EXPECT_FLOAT_EQ(a, 0.4f) << "variant " << command.index();
    }

    // The frame's colour has three channels and no alpha, yet it stays a FrameRect with its
    // thickness unscaled.
    const FrameRect frame{{1, 2, 3, 4}, {0.5f, 0.5f, 0.5f}, 2};
    const OverlayCommand frame_out = faded(frame, 0.5f);
    ASSERT_TRUE(std::holds_alternative<FrameRect>(frame_out));
    EXPECT_EQ(std::get<FrameRect>(frame_out).thickness, 2);

    // A RingDisc has two colours and a Disc only one. The first colour is kept, which the green of
    // 0.2 shows, and the second is dropped. The opaque source counts as alpha 1, so the result is
    // 1 x 0.5 = 0.5.
    const OverlayCommand ring = faded(RingDisc{{10, 20}, 5, {0.1f, 0.2f, 0.3f}, {0.9f, 0.9f, 0.9f}}, 0.5f);
    ASSERT_TRUE(std::holds_alternative<Disc>(ring));
    const Disc& disc = std::get<Disc>(ring);
    EXPECT_FLOAT_EQ(disc.centre.x, 10);
    EXPECT_FLOAT_EQ(disc.radius, 5);
    EXPECT_FLOAT_EQ(disc.color.g, 0.2f);
    EXPECT_FLOAT_EQ(disc.color.a, 0.5f);

    // The three corners become the polygon's points in the same order, and the single colour fills
    // both ends of the gradient, so top and bottom match and the shape still looks flat. The alpha
    // is 1 x 0.25.
    const OverlayCommand tri = faded(Triangle{{0, 0}, {4, 0}, {0, 3}, {0.7f, 0.6f, 0.5f}}, 0.25f);
    ASSERT_TRUE(std::holds_alternative<GradientPolygon>(tri));
    const GradientPolygon& polygon = std::get<GradientPolygon>(tri);
    ASSERT_EQ(polygon.points.size(), 3u);
    EXPECT_FLOAT_EQ(polygon.points[1].x, 4);
    EXPECT_FLOAT_EQ(polygon.top.r, 0.7f);
    EXPECT_FLOAT_EQ(polygon.bottom.a, 0.25f);

    // Fading a list gives one command for each input command, even at a partial alpha.
    EXPECT_EQ(fade_commands(alpha_commands, 0.5f).size(), alpha_commands.size());
}

// Positions follow value x s + offset, while lengths such as radii, widths and thicknesses are
// only multiplied by s. Colours, texture coordinates and flags must come through unchanged.
TEST(OverlayOps, TransformedScalesAndMovesPositionsAndSizesOnly) {
    constexpr float s = 0.92f, dx = 240, dy = 106;
    const OverlayRgba c{0.1f, 0.2f, 0.3f, 0.8f};
    // The local point (-54, -45) lands at (190.32, 64.6); a radius of 11 becomes 10.12.
    const Disc disc = std::get<Disc>(transformed(Disc{c, {-54, -45}, 11}, s, dx, dy));
    // The scale comes before the move: -54 x 0.92 + 240 = 190.32. Moving first would give 171.12.
    // Neighbouring floats near 190 are about 1.5e-5 apart, hence the wider tolerance than for the
    // radius.
    EXPECT_NEAR(disc.centre.x, 190.32f, 1e-4);
    EXPECT_NEAR(disc.centre.y, 64.6f, 1e-4);
    EXPECT_NEAR(disc.radius, 10.12f, 1e-5);
    EXPECT_FLOAT_EQ(disc.color.a, 0.8f);

    const FrameRect frame = std::get<FrameRect>(transformed(FrameRect{{-54, -45, 10, 20}, {1, 1, 1}, 2}, s, dx, dy));
    EXPECT_NEAR(frame.rect.x, 190.32f, 1e-4);
    // A width takes the scale without the offset: 10 x 0.92 = 9.2. The border thins with it, from
    // 2 to 1.84.
    EXPECT_NEAR(frame.rect.w, 9.2f, 1e-5);
    EXPECT_NEAR(frame.rect.h, 18.4f, 1e-5);
    EXPECT_NEAR(frame.thickness, 1.84f, 1e-5);

    const GradientRoundRect round =
        std::get<GradientRoundRect>(transformed(GradientRoundRect{{0, 0, 10, 10}, c, c, 5}, 2, 1, 1));
    // The corner radius has to grow with the rectangle, or the corners would look sharper at
    // larger scales.
    EXPECT_FLOAT_EQ(round.corner_radius, 10);
    EXPECT_FLOAT_EQ(round.rect.x, 1);

    const IconQuad icon = std::get<IconQuad>(transformed(IconQuad{{10, 10, 4, 4}, {5, 6, 7, 8}, c}, 2, 1, 1));
    // The destination is on screen, so x becomes 10 x 2 + 1 = 21 and the width 4 x 2 = 8. The
    // source picks a part of the texture, and scaling it would draw a different part.
    EXPECT_FLOAT_EQ(icon.destination.x, 21);
    EXPECT_FLOAT_EQ(icon.destination.w, 8);
    EXPECT_FLOAT_EQ(icon.source.x, 5);  // texels stay
    EXPECT_FLOAT_EQ(icon.source.w, 7);

    const RingDisc ring = std::get<RingDisc>(transformed(RingDisc{{1, 1}, 3, {}, {}}, 2, 10, 0));
    EXPECT_FLOAT_EQ(ring.centre.x, 12);
    EXPECT_FLOAT_EQ(ring.radius, 6);

    const Triangle tri = std::get<Triangle>(transformed(Triangle{{0, 0}, {1, 0}, {0, 1}, {}}, 2, 10, 20));
    // Every corner gets the offset of its own axis: b.x is 1 x 2 + 10 and c.y is 1 x 2 + 20.
    // Different values for dx and dy expose a swap of the two.
    EXPECT_FLOAT_EQ(tri.b.x, 12);
    EXPECT_FLOAT_EQ(tri.c.y, 22);
    const GradientPolygon poly =
        std::get<GradientPolygon>(transformed(GradientPolygon{{{1, 1}, {2, 3}}, c, c}, 2, 10, 20));
    EXPECT_FLOAT_EQ(poly.points[1].x, 14);
    EXPECT_FLOAT_EQ(poly.points[1].y, 26);

    const PixelText pixel = std::get<PixelText>(transformed(PixelText{"A", 1, 2, c, 1.5f}, 2, 10, 20));
    // The text moves by its anchor, 1 x 2 + 10 = 12 across and 2 x 2 + 20 = 24 down, and grows
    // through its dot size, 1.5 x 2 = 3.
    EXPECT_FLOAT_EQ(pixel.left_x, 12);
    EXPECT_FLOAT_EQ(pixel.centre_y, 24);
    EXPECT_FLOAT_EQ(pixel.dot_size, 3);
    const Text text = std::get<Text>(transformed(Text{"A", 1, 2, c, 12}, 2, 10, 20));
    EXPECT_FLOAT_EQ(text.left_x, 12);
    EXPECT_FLOAT_EQ(text.size, 24);
    const SystemText sys = std::get<SystemText>(transformed(SystemText{"A", 1, 2, c, 10, 0.5f, 1}, 2, 10, 20));
    EXPECT_FLOAT_EQ(sys.anchor_x, 12);
    EXPECT_FLOAT_EQ(sys.centre_y, 24);
    EXPECT_FLOAT_EQ(sys.size, 20);
    // The anchor fraction and the bold flag are neither positions nor sizes. Scaling them would
    // turn 0.5 into 1 and 1 into 2.
    EXPECT_FLOAT_EQ(sys.horizontal_anchor, 0.5f);
    EXPECT_EQ(sys.bold, 1);

    // The list form keeps the number and order of commands, so the second disc is still second, at
    // 2 x 2 + 0 = 4. Order matters for an overlay because later commands draw over earlier ones.
    const auto list = transform_commands({Disc{c, {1, 1}, 1}, Disc{c, {2, 2}, 1}}, 2, 0, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(std::get<Disc>(list[1]).centre.x, 4);
}

// A font of the test's own, installed through a record in guest-like memory.
class MeasureTest : public ::testing::Test {
protected:
    // The parsed font and its texture number are global state shared by the whole process. Both
    // are cleared before each test, so a font left by an earlier test can't change the widths, and
    // again afterwards for the tests that follow.
    void SetUp() override {
        reset_game_font();
        game_font_texture().store(0);
    }
    void TearDown() override {
        reset_game_font();
        game_font_texture().store(0);
    }

    // A record at 0x1000 with cell height 20 and glyphs of the given widths.
    void install_font(const std::vector<std::pair<char16_t, uint8_t>>& glyphs) {
        // The buffer is zeroed on each call, so nothing remains of an earlier record. With the
        // table starting at 0x2000 and 8 bytes per glyph, there is room for 1024 glyphs; more
        // would write past the end.
        memory_.assign(0x4000, 0);
        // Copying bytes avoids misaligned or wrongly typed writes into a byte buffer.
        auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&memory_[at], &v, 4); };
        auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(&memory_[at], &v, 2); };
        put32(0x1000 + 48, 16);
        // This is the cell height, by which measured widths are divided.
        put32(0x1000 + 52, 20);
        put32(0x1000 + 56, 512);
        put32(0x1000 + 60, 256);
        // These two fields hold the start of the glyph table and the address just past its end.
        // Three glyphs give 0x2000 and 0x2018; an empty list gives two equal addresses.
        put32(0x1000 + 1092, 0x2000);
        put32(0x1000 + 1096, 0x2000 + 8 * static_cast<uint32_t>(glyphs.size()));
        // Each 8-byte entry has its 16-bit character at offset 0 and its width in the byte at
        // offset 3. The other bytes stay zero.
        for (size_t i = 0; i < glyphs.size(); ++i) {
            put16(0x2000 + 8 * static_cast<uint32_t>(i), glyphs[i].first);
            memory_[0x2000 + 8 * i + 3] = glyphs[i].second;
        }
        ::testing::internal::CaptureStdout();
        // Addresses in the record are offsets from the start of the buffer, which is passed as the
        // base. Output is captured around this call alone to keep it out of the test log, and the
        // capture must be ended before another can start.
        parse_game_font(memory_.data(), 0x1000);
        ::testing::internal::GetCapturedStdout();
    }

    // Kept as a member so that the record's bytes outlive install_font and last until the next
    // call or the end of the test.
    std::vector<uint8_t> memory_;
};

TEST_F(MeasureTest, PixelFontWidthCountsEveryCharacter) {
    // No font is installed, so the pixel font measures. A character takes a cell of 6 dots, the
    // gap after the last one is left off, and a dot is size / 12 units: "ab" at 24 gives (2 x 6 -
    // 1) x 2 = 22. Empty text must give 0 and not -1. Characters are counted, not bytes, so the
    // four-byte one is a single cell of 5.
    const struct {
        const char* text;
        float size, width;
    } cases[] = {
        {"", 12, 0},         {"ab", 12, 11},       // 2 x 6 - 1 dots at one dot a unit
        {"ab", 24, 22},      {"#", 12, 5},         // no glyph, still a cell
        {"\xC2\xB7x", 12, 11},                     // a two-byte character counts once
        {"\xF0\x9F\x98\x80", 12, 5},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(measure_overlay_text(c.text, c.size), c.width) << c.text;
}

TEST_F(MeasureTest, GameFontWidthWhileItsTextureExists) {
    // A parsed font isn't enough on its own. At size 12 it would give (10 + 6) x 12 / 20 = 9.6, so
    // the 11 below can only come from the pixel font.
    install_font({{u'A', 10}, {u'B', 6}, {u'?', 4}});
    // Without the texture the pixel font still measures.
    EXPECT_FLOAT_EQ(measure_overlay_text("AB", 12), 11);
    // A non-zero number marks the texture as present, and the parsed font takes over without being
    // parsed again.
    game_font_texture().store(7);
    // Widths scale by size / line height (20): A 10 -> 5, B 6 -> 3 at size 10;
    // a missing character takes the "?" glyph.
    const struct {
        const char* text;
        float width;
    } cases[] = {{"", 0}, {"A", 5}, {"AB", 8}, {"AZ", 7}};
    // Glyph widths add up with no gap between them, unlike in the pixel font. "AZ" is 5 plus the
    // "?" width of 4 x 10 / 20 = 2, which makes 7.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(measure_overlay_text(c.text, 10), c.width) << c.text;
    // A deleted font texture switches back at once.
    game_font_texture().store(0);
    EXPECT_FLOAT_EQ(measure_overlay_text("AB", 12), 11);
}

TEST_F(MeasureTest, WithoutQuestionMarkAMissingCharacterTakesNoSpace) {
    install_font({{u'A', 10}});
    game_font_texture().store(7);
    // At size 20 the scale is 1, so the two A glyphs give 10 each and the Z between them adds
    // nothing.
    EXPECT_FLOAT_EQ(measure_overlay_text("AZA", 20), 20);
    // Clears the first font so that the second is parsed from a fresh state.
    reset_game_font();
    install_font({});
    // The pixel font would give 17 x 20 / 12, about 28.3, so the 0 also shows that an empty font
    // still counts as the game font.
    EXPECT_FLOAT_EQ(measure_overlay_text("AZA", 20), 0);  // a font without glyphs
}

TEST(PixelFont, RowsOfEveryGlyph) {
    const struct {
        char32_t c;
        uint8_t rows[7];
    } glyphs[] = {
        {U'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {U'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {U'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {U')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
        {U'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {U',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
        {U'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {U'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {U'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {U'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {U'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {U'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {U'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {U'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {U'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {U'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
        {U'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {U'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
        {U'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {U':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {U'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {U'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {U'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {U'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {U'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {U'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {U'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {U'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {U'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {U'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {U'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {U'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {U'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {U'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {U'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {U'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {U'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {U'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
        {U'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {U'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {U'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {U'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {U'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {U'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {U'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {U'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
        {U'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {U'\u00B7', {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
    };
    // Eleven punctuation marks, ten digits, 26 letters and the middle dot make 48. An entry lost
    // or added by accident stops the test here.
    ASSERT_EQ(std::size(glyphs), 48u);
    // Marks the characters in the table so that the sweep below can skip them. Indexing is
    // unchecked, so a glyph at or above 0x200 would need a larger vector and a wider sweep.
    std::vector<bool> listed(0x200, false);
    for (const auto& g : glyphs) {
        listed[g.c] = true;
        // The cast prints the character as a number, since C++20 doesn't allow a char32_t to be
        // written to a narrow stream.
        for (int r = 0; r < 7; ++r) EXPECT_EQ(pixel_font_row(g.c, r), g.rows[r]) << "glyph " << uint32_t(g.c) << " row " << r;
    }
    // Lower case reads as upper case; everything else in the range is blank.
    for (char32_t c = U'a'; c <= U'z'; ++c)
        for (int r = 0; r < 7; ++r) EXPECT_EQ(pixel_font_row(c, r), pixel_font_row(c - 32, r));
    for (char32_t c = 0; c < 0x200; ++c) {
        // Lower case isn't in the table but does have rows, compared with upper case just above,
        // so it must not be expected blank. A character such as "#" does reach the check: it draws
        // nothing, though it still takes a cell when measured.
        if (listed[c] || (c >= U'a' && c <= U'z')) continue;
        for (int r = 0; r < 7; ++r) EXPECT_EQ(pixel_font_row(c, r), 0) << "glyph " << uint32_t(c);
    }
    // Valid rows are 0 to 6. The row after the last must read as blank and not run into other
    // data.
    EXPECT_EQ(pixel_font_row(U'A', 7), 0);
}

// Twice the signed area of a triangle.
float area2(const OverlayPoint& a, const OverlayPoint& b, const OverlayPoint& c) {
    // The cross product of the edges from a to b and from a to c. (0, 0), (10, 0), (10, 10) gives
    // 10 x 10 - 0 x 10 = 100, and swapping two corners flips the sign.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

float polygon_area2(const std::vector<OverlayPoint>& p) {
    float sum = 0;
    // The shoelace sum, with the modulo closing the outline from the last point to the first. A 10
    // by 10 square gives 200, or -200 when listed the other way round. It is doubled like area2,
    // so the two can be compared directly.
    for (size_t i = 0; i < p.size(); ++i) sum += p[i].x * p[(i + 1) % p.size()].y - p[i].y * p[(i + 1) % p.size()].x;
    return sum;
}

// The outline of the controls panel's controller: a closed Catmull-Rom
// curve of five points per control point.
std::vector<OverlayPoint> controller_outline() {
    // Points i and 26 - i mirror each other about x = 0, so a change on one side needs the same
    // change on the other to keep the outline symmetric.
    const OverlayPoint control[26] = {{0, -27},   {22, -28},  {40, -32},  {54, -29},  {63, -19},  {70, -2},
                                      {76, 20},   {78, 38},   {72, 48},   {60, 49},   {48, 38},   {36, 25},
                                      {20, 21},   {0, 21},    {-20, 21},  {-36, 25},  {-48, 38},  {-60, 49},
                                      {-72, 48},  {-78, 38},  {-76, 20},  {-70, -2},  {-63, -19}, {-54, -29},
                                      {-40, -32}, {-22, -28}};
    std::vector<OverlayPoint> out;
    for (int i = 0; i < 26; ++i) {
        // Adding 25 steps back by one without a negative index: for i = 0 it picks point 25. The
        // other indices wrap the same way, which closes the curve.
        const OverlayPoint p0 = control[(i + 25) % 26], p1 = control[i], p2 = control[(i + 1) % 26],
                           p3 = control[(i + 2) % 26];
        // t stops short of 1 because that is the next segment's point at t = 0; including it would
        // put every control point in the outline twice.
        for (float t : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}) {
            auto f = [&](float a0, float a1, float a2, float a3) {
                // At t = 0 this reduces to a1 and at t = 1 to a2, so the curve passes through the
                // control points and neighbouring segments meet.
                return 0.5f * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t * t +
                               (-a0 + 3 * a1 - 3 * a2 + a3) * t * t * t);
            };
            out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    return out;
}

TEST(EarClipping, FillsSimplePolygonsExactlyOnce) {
    const struct {
        const char* name;
        std::vector<OverlayPoint> points;
        size_t triangles;
    } cases[] = {
        {"convex square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2},
        {"clockwise square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 2},
        {"concave U", {{0, 0}, {3, 0}, {3, 6}, {6, 6}, {6, 0}, {9, 0}, {9, 9}, {0, 9}}, 6},
        {"clockwise arrow", {{0, 0}, {5, 3}, {10, 0}, {5, 10}}, 2},
        {"controller outline", controller_outline(), 128},
    };
    // A simple polygon of n points splits into n - 2 triangles, whichever way it is listed: the U
    // has 8 points and 6 triangles.
    for (const auto& c : cases) {
        const auto triangles = triangulate_polygon(c.points);
        EXPECT_EQ(triangles.size(), c.triangles) << c.name;
        // Triangles that tile the polygon, each turning the polygon's way:
        // their areas add up to the polygon's.
        const float want = polygon_area2(c.points);
        float sum = 0;
        for (const auto& t : triangles) {
            const float a = area2(c.points[t[0]], c.points[t[1]], c.points[t[2]]);
            // The product is positive when both signs agree, which works for either direction: the
            // clockwise square has negative triangles and a negative total. A flipped or zero-area
            // triangle fails.
            EXPECT_GT(a * want, 0) << c.name;
            sum += a;
        }
        // With all the signs equal, an overlap or a gap would show up as a wrong total. The
        // tolerance grows with the area, since rounding does too: 0.02 for the squares.
        EXPECT_NEAR(sum, want, std::abs(want) * 1e-4) << c.name;
    }
    // 26 control points times 5 samples. The 128 triangles expected above are this number less
    // two.
    EXPECT_EQ(controller_outline().size(), 130u);
}

TEST(EarClipping, DegenerateInput) {
    // Fewer than three points enclose nothing, so the result is empty.
    EXPECT_TRUE(triangulate_polygon({}).empty());
    EXPECT_TRUE(triangulate_polygon({{0, 0}, {5, 5}}).empty());
    // Three collinear points: the one last triangle, degenerate as it is.
    const auto line = triangulate_polygon({{0, 0}, {1, 1}, {2, 2}});
    ASSERT_EQ(line.size(), 1u);
    // Triangles are indices into the input points, not coordinates, and here they keep the input
    // order.
    EXPECT_EQ(line[0], (std::array<uint32_t, 3>{0, 1, 2}));
    // Collinear points along an edge and a repeated corner still fill the square.
    const std::vector<OverlayPoint> square = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}};
    // Only the total is checked, because the extra points may yield triangles of no area, which
    // add 0 to it. 200 is twice the square's area of 100.
    float sum = 0;
    for (const auto& t : triangulate_polygon(square)) sum += area2(square[t[0]], square[t[1]], square[t[2]]);
    EXPECT_NEAR(sum, 200, 1e-3);
    // A figure eight has no ear left at some point: what was clipped stays, nothing more.
    const std::vector<OverlayPoint> bow = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    // The outline crosses itself, so the count isn't fixed, but it can't exceed 4 - 2 = 2.
    // Reaching this check also shows that clipping ends when no ear can be found.
    EXPECT_LE(triangulate_polygon(bow).size(), 2u);
}

}  // namespace
}  // namespace qvx
