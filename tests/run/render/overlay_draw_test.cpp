// The overlay's draw list drawn on an offscreen window and read back: each
// variant at known scales probed at chosen pixels or compared with the
// picture it must make, the game font from a record in guest-like memory,
// system text sized by its capitals, and a composed frame carrying them all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "offscreen_window.h"
#include "gles/gl2_functions.h"
#include "gles/gl_dispatch.h"
#include "render/compose.h"
#include "render/game_font.h"
#include "render/notice.h"
#include "render/overlay.h"
#include "render/system_text.h"
#include "render/window.h"

namespace qvx {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << fmt::format("({}, {}, {})", c.r, c.g, c.b); }

bool near(const Rgb& a, const Rgb& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb rgb(float r, float g, float b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

const Rgb kBlack{0, 0, 0};

// A window-sized picture read back, rows from the top.
struct Picture {
    int width = 0, height = 0;
    float scale = 1;
    std::vector<uint8_t> rgb;
    Rgb pixel(int x, int y) const {
        const size_t at = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    // The window pixel under a canvas point.
    Rgb at(float x, float y) const {
        return pixel(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
    }
};

class OverlayDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qvx::testing::open_offscreen_window(gfx_, "1440x960"); }

    void SetUp() override {
        ASSERT_NE(gfx_, nullptr);
        gles_ = gles_context(*gfx_);
        reset_game_font();
        game_font_texture().store(0);
        game_icon_texture().store(0);
    }

    void TearDown() override {
        reset_game_font();
        game_font_texture().store(0);
        game_icon_texture().store(0);
        for (GLuint t : textures_) gl2().glDeleteTextures(1, &t);
    }

    // The commands drawn over black on a canvas of 480 x 320 units at scale
    // window pixels per unit, as the composition sets things up.
    Picture render(const std::vector<OverlayCommand>& commands, float scale, float stored_scale = -1) {
        const GL2Functions& gl = gl2();
        Picture p;
        p.scale = scale;
        p.width = static_cast<int>(std::lround(480 * scale));
        p.height = static_cast<int>(std::lround(320 * scale));
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glViewport(0, 0, p.width, p.height);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            gl.glMatrixMode(mode);
            gl.glLoadIdentity();
        }
        gl.glDisable(GL_TEXTURE_2D);
        set_overlay_pixel_scale(stored_scale < 0 ? scale : stored_scale);
        draw_overlay_commands(commands);
        p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
        gl.glReadBuffer(GL_BACK);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
        return p;
    }

    // A 512 x 256 RGBA texture whose texel (x, y) is fill(x, y).
    template <typename Fill>
    GLuint make_texture(Fill fill) {
        std::vector<uint8_t> texels(512 * 256 * 4);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 512; ++x) {
                const std::array<uint8_t, 4> c = fill(x, y);
                std::memcpy(&texels[(static_cast<size_t>(y) * 512 + x) * 4], c.data(), 4);
            }
        const GL2Functions& gl = gl2();
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        textures_.push_back(name);
        return name;
    }

    // The game's font record: line height 32, 'A' at texels (0..16, 0..32),
    // 'B' at (16..24, 32..64); "?" only when asked.
    void install_game_font(bool question_mark) {
        memory_.assign(0x4000, 0);
        auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&memory_[at], &v, 4); };
        auto entry = [&](uint32_t at, uint16_t code, uint8_t x, uint8_t w, uint16_t col, uint16_t row) {
            std::memcpy(&memory_[at], &code, 2);
            memory_[at + 2] = x;
            memory_[at + 3] = w;
            std::memcpy(&memory_[at + 4], &col, 2);
            std::memcpy(&memory_[at + 6], &row, 2);
        };
        put32(0x1000 + 48, 16);
        put32(0x1000 + 52, 32);
        put32(0x1000 + 56, 512);
        put32(0x1000 + 60, 256);
        put32(0x1000 + 1092, 0x2000);
        put32(0x1000 + 1096, question_mark ? 0x2018 : 0x2010);
        entry(0x2000, u'A', 0, 16, 0, 0);
        entry(0x2008, u'B', 0, 8, 1, 1);
        entry(0x2010, u'?', 0, 4, 0, 1);
        ::testing::internal::CaptureStdout();
        parse_game_font(memory_.data(), 0x1000);
        ::testing::internal::GetCapturedStdout();
    }

    static Gfx* gfx_;
    std::unique_ptr<GLES> gles_;
    std::vector<GLuint> textures_;
    std::vector<uint8_t> memory_;
};

Gfx* OverlayDrawTest::gfx_ = nullptr;

TEST_F(OverlayDrawTest, AnEmptyListDrawsNothing) {
    const Picture p = render({}, 2);
    for (int y = 0; y < p.height; y += 37)
        for (int x = 0; x < p.width; x += 41) ASSERT_EQ(p.pixel(x, y), kBlack);
}

TEST_F(OverlayDrawTest, ShapesLandWhereTheirCoordinatesSayAtScaleTwo) {
    const OverlayRgb white{1, 1, 1};
    const Picture p = render(
        {
            FillRect{{10, 10, 40, 20}, {1, 0, 0, 0.5f}},
            FrameRect{{60, 10, 40, 30}, {0, 1, 0}, 4},
            RingDisc{{140, 30}, 10, {0, 0, 1}, {1, 1, 0}},
            Triangle{{180, 10}, {220, 10}, {180, 50}, {1, 0, 1}},
            Disc{{0, 1, 1, 1}, {260, 30}, 10},
            GradientRoundRect{{300, 10, 40, 40}, {1, 0, 0, 1}, {0, 0, 1, 1}, 30},  // radius cut to 20
            FillRect{{10, 100, 100, 100}, {1, 1, 1, 1}},
            FillRect{{10, 100, 100, 100}, {0, 0, 0, 0}},  // fully transparent: no trace
            FrameRect{{400, 10, 20, 20}, white, 1},
        },
        2);
    // Blending: half red over black.
    EXPECT_TRUE(near(p.at(30, 20), {128, 0, 0})) << p.at(30, 20);
    EXPECT_EQ(p.at(9, 20), kBlack);
    EXPECT_EQ(p.at(51, 20), kBlack);
    // The frame's bars, full height at the sides, and its untouched inside.
    EXPECT_EQ(p.at(61, 25), rgb(0, 1, 0));
    EXPECT_EQ(p.at(98, 11), rgb(0, 1, 0));
    EXPECT_EQ(p.at(80, 38), rgb(0, 1, 0));
    EXPECT_EQ(p.at(80, 25), kBlack);
    // The ring: outline just outside the radius, fill inside.
    EXPECT_EQ(p.at(140, 30), rgb(0, 0, 1));
    EXPECT_EQ(p.at(140 + 10.6f, 30), rgb(1, 1, 0));
    EXPECT_EQ(p.at(140, 30 - 10.6f), rgb(1, 1, 0));
    EXPECT_EQ(p.at(140 + 12, 30), kBlack);
    // The triangle's two sides of its hypotenuse.
    EXPECT_EQ(p.at(185, 15), rgb(1, 0, 1));
    EXPECT_EQ(p.at(215, 45), kBlack);
    // The disc.
    EXPECT_EQ(p.at(260, 30), rgb(0, 1, 1));
    EXPECT_EQ(p.at(260 + 7, 30 + 7), kBlack);  // outside r = 10 along the diagonal
    // The round rect: red at the top, blue at the bottom, rounded as a circle.
    const Rgb top = p.at(320, 10.5f), bottom = p.at(320, 49.5f), middle = p.at(320, 30);
    EXPECT_GT(top.r, 240) << top;
    EXPECT_GT(bottom.b, 240) << bottom;
    EXPECT_TRUE(near(middle, {128, 0, 128}, 4)) << middle;
    EXPECT_EQ(p.at(303, 13), kBlack);  // a corner cut by the radius of 20
    EXPECT_EQ(p.at(120, 150), kBlack);
    EXPECT_EQ(p.at(60, 150), rgb(1, 1, 1));
}

TEST_F(OverlayDrawTest, ConcavePolygonKeepsItsNotchAndShadesTopToBottom) {
    // A U from y 100 to 190; the notch 130..160 wide from the top down to 160.
    const std::vector<OverlayPoint> u = {{100, 100}, {130, 100}, {130, 160}, {160, 160},
                                         {160, 100}, {190, 100}, {190, 190}, {100, 190}};
    const Picture p = render({GradientPolygon{u, {1, 0, 0, 1}, {0, 1, 0, 1}}}, 2);
    EXPECT_EQ(p.at(145, 120), kBlack);
    EXPECT_EQ(p.at(145, 150), kBlack);
    EXPECT_GT(p.at(115, 101).r, 240);
    EXPECT_GT(p.at(175, 101).r, 240);
    EXPECT_GT(p.at(145, 189).g, 240);
    const Rgb mid = p.at(145, 145 + 0.25f);
    EXPECT_EQ(mid, kBlack);
    const Rgb side = p.at(110, 145);
    EXPECT_TRUE(near(side, {128, 128, 0}, 4)) << side;
    // Two points draw nothing.
    const Picture none = render({GradientPolygon{{{0, 0}, {400, 300}}, {1, 1, 1, 1}, {1, 1, 1, 1}}}, 1);
    EXPECT_EQ(none.at(200, 150), kBlack);
}

TEST_F(OverlayDrawTest, PixelTextIsTheFontsDotPicture) {
    // "Hi#" at dot size 2, scale 1: each dot a 2 x 2 square, 6 dots a character,
    // lower case drawn as upper case, "#" a blank cell.
    const Picture p = render({PixelText{"Hi#?", 20, 50, {1, 1, 1, 1}, 2}}, 1);
    const std::u32string text = U"HI#?";
    const float top = 50 - 3.5f * 2;
    for (size_t i = 0; i < text.size(); ++i)
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 6; ++c) {
                const bool dot = c < 5 && (pixel_font_row(text[i], r) & (0x10 >> c)) != 0;
                const Rgb got = p.at(20 + 2 * (6 * static_cast<float>(i) + c) + 1, top + 2 * r + 1);
                EXPECT_EQ(got, dot ? rgb(1, 1, 1) : kBlack) << "char " << i << " row " << r << " col " << c;
            }
}

TEST_F(OverlayDrawTest, TextWithoutTheGameFontIsPixelTextAtATwelfth) {
    const Picture text = render({Text{"Ok 42", 30, 80, {0.2f, 0.9f, 0.4f, 1}, 24}}, 1.5f);
    const Picture pixels = render({PixelText{"Ok 42", 30, 80, {0.2f, 0.9f, 0.4f, 1}, 2}}, 1.5f);
    EXPECT_EQ(text.rgb, pixels.rgb);
    // A captured font without its texture changes nothing.
    install_game_font(true);
    EXPECT_EQ(render({Text{"Ok 42", 30, 80, {0.2f, 0.9f, 0.4f, 1}, 24}}, 1.5f).rgb, pixels.rgb);
}

TEST_F(OverlayDrawTest, GameFontTextDrawsGlyphQuadsWithTheirShadow) {
    install_game_font(true);
    // Opaque white where the glyphs are, transparent elsewhere.
    game_font_texture().store(make_texture([](int x, int y) -> std::array<uint8_t, 4> {
        const bool a = x < 16 && y < 32, b = x >= 16 && x < 24 && y >= 32 && y < 64, q = x < 4 && y >= 32 && y < 64;
        return (a || b || q) ? std::array<uint8_t, 4>{255, 255, 255, 255} : std::array<uint8_t, 4>{0, 0, 0, 0};
    }));
    // Size 32 over a line height of 32: texels at one unit each. "AZB": Z has
    // no glyph and takes the "?" glyph, 4 wide.
    const Picture p = render({FillRect{{0, 0, 480, 320}, {1, 1, 1, 1}}, Text{"AZB", 100, 100, {0, 1, 0, 1}, 32}}, 1);
    EXPECT_EQ(p.at(101, 85), rgb(0, 1, 0));    // A: x 100..116, y 84..116
    EXPECT_EQ(p.at(115, 115), rgb(0, 1, 0));
    EXPECT_EQ(p.at(118, 100), rgb(0, 1, 0));   // "?": 116..120
    EXPECT_EQ(p.at(123, 100), rgb(0, 1, 0));   // B: 120..128
    EXPECT_EQ(p.at(127, 115), rgb(0, 1, 0));
    // The shadow, offset by 0.06 x 32 = 1.92 down and right, where the main
    // pass does not cover it: 0.7 of (0, 0.03, 0.03) over white.
    const Rgb shadow = p.at(129, 117);
    EXPECT_TRUE(near(shadow, rgb(0.3f, 0.321f, 0.321f), 3)) << shadow;
    EXPECT_EQ(p.at(131, 100), rgb(1, 1, 1));
    EXPECT_EQ(p.at(99, 100), rgb(1, 1, 1));

    // Without "?", a missing character is skipped without advancing.
    reset_game_font();
    install_game_font(false);
    const Picture q = render({Text{"AZB", 100, 100, {0, 1, 0, 1}, 32}}, 1);
    EXPECT_EQ(q.at(118, 100), rgb(0, 1, 0));  // B right after A: 116..124
    EXPECT_EQ(q.at(126, 100), kBlack);
}

TEST_F(OverlayDrawTest, IconQuadNeedsTheIconTexture) {
    const IconQuad icon{{100, 100, 40, 40}, {256, 0, 256, 256}, {1, 1, 1, 1}};
    EXPECT_EQ(render({icon}, 1).at(120, 120), kBlack);
    // Left half red, right half blue: the source rect picks the blue half.
    game_icon_texture().store(make_texture([](int x, int) -> std::array<uint8_t, 4> {
        return x < 256 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 255, 255};
    }));
    const Picture p = render({icon, IconQuad{{200, 100, 40, 40}, {0, 0, 256, 256}, {1, 1, 1, 0.5f}}}, 1);
    EXPECT_EQ(p.at(101, 101), rgb(0, 0, 1));
    EXPECT_EQ(p.at(139, 139), rgb(0, 0, 1));
    EXPECT_EQ(p.at(141, 120), kBlack);
    EXPECT_TRUE(near(p.at(220, 120), {128, 0, 0})) << p.at(220, 120);  // tinted to half alpha
}

// The rows and columns of a picture with any ink brighter than a quarter.
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;
};

Ink ink_of(const Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.pixel(x, y).r < 64) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            ink.right = std::max(ink.right, x);
        }
    return ink;
}

TEST_F(OverlayDrawTest, SystemCapitalsAreSizeUnitsTallAndCentredOnTheirLine) {
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
        for (float size : {8.0f, 13.0f}) {
            for (uint8_t bold : {0, 1}) {
                const Picture p = render({SystemText{"H", 240, 160, {1, 1, 1, 1}, size, 0.5f, bold}}, scale);
                const Ink ink = ink_of(p);
                ASSERT_GE(ink.top, 0) << scale;
                const std::string where = fmt::format("scale {} size {} bold {}", scale, size, bold);
                // Capitals span y - size / 2 to y + size / 2.
                EXPECT_NEAR(ink.bottom - ink.top + 1, size * scale, 1.0) << where;
                EXPECT_NEAR(ink.top, (160 - size / 2) * scale, 1.0) << where;
                // Anchored at its centre.
                EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 240 * scale, 1.5) << where;
            }
        }
    }
}

TEST_F(OverlayDrawTest, SystemTextAnchorsAtItsLeftOrRightEdge) {
    const float scale = 2;
    const Ink left = ink_of(render({SystemText{"HH", 100, 100, {1, 1, 1, 1}, 12, 0, 0}}, scale));
    const Ink right = ink_of(render({SystemText{"HH", 100, 100, {1, 1, 1, 1}, 12, 1, 0}}, scale));
    // The ink starts a side bearing after x, or ends one before it.
    EXPECT_GE(left.left, 100 * scale);
    EXPECT_LE(left.left, 100 * scale + 4);
    EXPECT_LT(right.right, 100 * scale);
    EXPECT_GE(right.right, 100 * scale - 5);
}

TEST_F(OverlayDrawTest, SystemTextBeforeTheFirstFrameIsTextAtTwiceItsSize) {
    const SystemText sys{"Menu", 240, 100, {1, 0.5f, 0, 1}, 10, 0.5f, 0};
    const float w2 = measure_overlay_text("Menu", 20);
    const Picture fallback = render({sys}, 1, 0);
    const Picture want = render({Text{"Menu", 240 - 0.5f * w2, 100, {1, 0.5f, 0, 1}, 20}}, 1, 0);
    EXPECT_EQ(fallback.rgb, want.rgb);
    EXPECT_NE(ink_of(fallback).top, -1);
}

TEST_F(OverlayDrawTest, TexturingAndBlendingAreOffAfterEveryCommand) {
    game_icon_texture().store(make_texture([](int, int) { return std::array<uint8_t, 4>{9, 9, 9, 255}; }));
    render({FillRect{{0, 0, 1, 1}, {1, 1, 1, 1}}, SystemText{"x", 10, 10, {1, 1, 1, 1}, 10, 0, 0},
            IconQuad{{0, 0, 9, 9}, {0, 0, 9, 9}, {1, 1, 1, 1}}, Disc{{1, 1, 1, 1}, {5, 5}, 3}},
           1);
    EXPECT_FALSE(gl2().glIsEnabled(GL_BLEND));
    EXPECT_FALSE(gl2().glIsEnabled(GL_TEXTURE_2D));
}

// The whole frame: the game's picture, then every variant, the notice with
// its panel and a system text, composed into a 1440 x 960 window (scale 3).
TEST_F(OverlayDrawTest, ComposedFrameCarriesEveryVariantAndTheNotice) {
    GLES& gl = *gles_;
    GLuint framebuffer = 0, renderbuffer = 0;
    gl.glGenFramebuffersOES(1, &framebuffer);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glGenRenderbuffersOES(1, &renderbuffer);
    gl.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, renderbuffer);
    gl.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8_EXT, 320, 480);
    gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
    gl.glViewport(0, 0, 320, 480);
    gl.glClearColor(0.25f, 0.25f, 0.25f, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    install_game_font(true);
    game_font_texture().store(make_texture([](int x, int y) -> std::array<uint8_t, 4> {
        return x < 16 && y < 32 ? std::array<uint8_t, 4>{255, 255, 255, 255} : std::array<uint8_t, 4>{0, 0, 0, 0};
    }));
    game_icon_texture().store(make_texture([](int, int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; }));
    gl.glBindTexture(GL_TEXTURE_2D, 0);

    reset_notices();
    post_notice("AAA", 10.0);
    std::vector<OverlayCommand> overlay = {
        FillRect{{20, 60, 20, 20}, {1, 0, 0, 1}},
        FrameRect{{50, 60, 20, 20}, {0, 1, 0}, 2},
        RingDisc{{90, 70}, 8, {0, 0, 1}, {1, 1, 0}},
        Triangle{{110, 60}, {130, 60}, {110, 80}, {1, 0, 1}},
        PixelText{"I", 140, 70, {1, 1, 1, 1}, 2},
        GradientRoundRect{{160, 60, 20, 20}, {0, 1, 0, 1}, {0, 1, 0, 1}, 4},
        Disc{{0, 1, 1, 1}, {200, 70}, 8},
        Text{"A", 220, 70, {1, 1, 0, 1}, 16},
        GradientPolygon{{{240, 60}, {260, 60}, {260, 80}, {240, 80}}, {1, 0.5f, 0, 1}, {1, 0.5f, 0, 1}},
        IconQuad{{270, 60, 20, 20}, {0, 0, 20, 20}, {1, 1, 1, 1}},
        SystemText{"HI", 240, 200, {1, 1, 1, 1}, 20, 0.5f, 1},
    };
    // The notice 1 s after it was posted: at full alpha, as is its panel.
    for (OverlayCommand& c : build_notice_overlay(11.0, false)) overlay.push_back(std::move(c));
    gfx_->overlay = overlay;
    gfx_->capture_requested = true;
    compose_frame(*gfx_);
    gfx_->overlay.clear();
    ASSERT_TRUE(gfx_->captured_frame.has_value());
    const CapturedFrame frame = *gfx_->captured_frame;
    EXPECT_FLOAT_EQ(overlay_pixel_scale(), 3);
    auto at = [&](float x, float y) {
        const int px = static_cast<int>(x * 3), py = static_cast<int>(y * 3);
        const size_t i = (static_cast<size_t>(frame.height - 1 - py) * frame.width + px) * 3;
        return Rgb{frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]};
    };
    const Rgb grey = rgb(0.25f, 0.25f, 0.25f);
    EXPECT_EQ(at(10, 150), grey);  // the game's picture
    EXPECT_EQ(at(30, 70), rgb(1, 0, 0));
    EXPECT_EQ(at(51, 70), rgb(0, 1, 0));
    EXPECT_EQ(at(60, 70), grey);
    EXPECT_EQ(at(90, 70), rgb(0, 0, 1));
    EXPECT_EQ(at(112, 62), rgb(1, 0, 1));
    EXPECT_EQ(at(145, 70), rgb(1, 1, 1));  // the middle column of I's stem
    EXPECT_EQ(at(170, 70), rgb(0, 1, 0));
    EXPECT_EQ(at(200, 70), rgb(0, 1, 1));
    EXPECT_EQ(at(225, 70), rgb(1, 1, 0));  // the game font's A: 16 wide at size 16 (x 220..228)
    EXPECT_EQ(at(250, 70), rgb(1, 0.5f, 0));
    EXPECT_EQ(at(280, 70), rgb(0, 0, 1));
    // The notice's box and accent line in the top-left corner, its text in
    // the game font; the panel with the keyboard in the top-right corner.
    const Rgb box = at(5, 6);
    EXPECT_TRUE(near(box, rgb(0.25f * 0.5f + 0.08f * 0.5f, 0.25f * 0.5f + 0.05f * 0.5f, 0.25f * 0.5f + 0.03f * 0.5f)))
        << box;
    EXPECT_TRUE(near(at(5, 18.5f), rgb(0.98f, 0.72f, 0.44f))) << at(5, 18.5f);
    EXPECT_TRUE(near(at(12, 11.5f), rgb(0.93f, 0.93f, 0.89f))) << at(12, 11.5f);
    EXPECT_TRUE(near(at(440, 33.5f), rgb(0.98f, 0.72f, 0.44f))) << at(440, 33.5f);
    EXPECT_TRUE(near(at(441.2f, 13.7f), rgb(0.144f, 0.09f, 0.0468f), 6)) << at(441.2f, 13.7f);  // a key
    // The system text's capitals: 20 units tall around y 200.
    int top = -1, bottom = -1;
    for (int py = 150 * 3; py < 250 * 3; ++py) {
        bool any = false;
        for (int px = 200 * 3; px < 280 * 3 && !any; ++px) {
            const size_t i = (static_cast<size_t>(frame.height - 1 - py) * frame.width + px) * 3;
            any = frame.pixels[i + 2] > 160;
        }
        if (any) {
            if (top < 0) top = py;
            bottom = py;
        }
    }
    EXPECT_NEAR(top, 190 * 3, 1);
    EXPECT_NEAR(bottom - top + 1, 60, 1);

    gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersOES(1, &framebuffer);
    gl.glDeleteRenderbuffersOES(1, &renderbuffer);
    take_pending_gl_error();
    reset_notices();
}

}  // namespace
}  // namespace qvx
