// The hint bars and the controls panel as the overlay of frames composed on
// an offscreen window of 480 x 320 pixels, one pixel per canvas unit, probed
// in the captured image where the layout puts key caps, glyph rings,
// keyboard keys and the controller's body.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "gles/gl2_functions.h"
#include "gles/gles.h"
#include "input/controls_panel.h"
#include "input/hint_bar.h"
#include "offscreen_window.h"
#include "render/compose.h"
#include "render/overlay.h"
#include "render/window.h"

namespace {

using namespace qvx;

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgb(float r, float g, float b) {
    return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
}
Rgb rgb(const OverlayRgba& c) { return rgb(c.r, c.g, c.b); }

constexpr OverlayRgba kAccent{0.98f, 0.72f, 0.44f, 1};
constexpr OverlayRgba kSlate{0.4f, 0.31f, 0.24f, 1};
constexpr OverlayRgba kInk{0.08f, 0.05f, 0.03f, 1};

class HintPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        qvx::testing::open_offscreen_window(gfx_, "480x320");
    }
    void SetUp() override {
        ASSERT_NE(gfx_, nullptr);
        gles_ = gles_context(*gfx_);
        reset_controls_panel();
    }
    void TearDown() override { reset_controls_panel(); }

    // Composes a frame of a black game picture with the list as its
    // overlay and reads the captured window image.
    void draw(const std::vector<OverlayCommand>& list) {
        GLES& gl = *gles_;
        GLuint framebuffer = 0, renderbuffer = 0;
        gl.glGenFramebuffersOES(1, &framebuffer);
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, framebuffer);
        gl.glGenRenderbuffersOES(1, &renderbuffer);
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, renderbuffer);
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8_EXT, 320, 480);
        gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                        renderbuffer);
        gl.glViewport(0, 0, 320, 480);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gfx_->overlay = list;
        gfx_->capture_requested = true;
        compose_frame(*gfx_);
        gfx_->overlay.clear();
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteFramebuffersOES(1, &framebuffer);
        gl.glDeleteRenderbuffersOES(1, &renderbuffer);
        ASSERT_TRUE(gfx_->captured_frame.has_value());
        ASSERT_EQ(gfx_->captured_frame->width, 480u);
        ASSERT_EQ(gfx_->captured_frame->height, 320u);
        pixels_ = std::move(gfx_->captured_frame->pixels);
        gfx_->captured_frame.reset();
    }
    // The pixel whose square holds the canvas point.
    Rgb at(float x, float y) const {
        const int column = int(std::floor(x)), row = 319 - int(std::floor(y));
        const uint8_t* p = &pixels_[(size_t(row) * 480 + size_t(column)) * 3];  // blue first
        return {p[2], p[1], p[0]};
    }
    ::testing::AssertionResult near(float x, float y, Rgb expected, int tolerance = 8) const {
        const Rgb got = at(x, y);
        if (std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
            std::abs(got.b - expected.b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << fmt::format("at ({}, {}): ({}, {}, {}), expected ({}, {}, {})", x, y,
                                                            got.r, got.g, got.b, expected.r, expected.g, expected.b);
    }
    std::vector<OverlayCommand> full_panel(bool controller) {
        toggle_controls_panel();
        draw_controls_picture(1.0, controller);
        draw_controls_picture(1.1, controller);
        return draw_controls_picture(1.2, controller);
    }

    static Gfx* gfx_;
    std::unique_ptr<GLES> gles_;
    std::vector<uint8_t> pixels_;
};

Gfx* HintPixels::gfx_ = nullptr;

TEST_F(HintPixels, BarsOfEveryAction) {
    for (bool controller : {false, true})
        for (size_t i = 0; i < HINT_ACTION_COUNT; ++i) {
            const HintAction action = static_cast<HintAction>(i);
            const std::vector<HintAction> one = {action};
            const std::optional<OverlayRect> rect = hint_bar_rect(controller, one);
            const std::string name = fmt::format("{} ({})", hint_action_row(action).name,
                                                 controller ? "controller" : "keyboard");
            if (!rect) {
                EXPECT_TRUE(action == HintAction::Ok && !controller) << name;
                continue;
            }
            draw(hint_bar(controller, one));
            // The accent line on the bar's last row, the half-dark bar
            // above it, black outside.
            EXPECT_TRUE(near(rect->x + rect->w / 2, 315.5f, rgb(kAccent))) << name;
            EXPECT_TRUE(near(4.5f, 298.5f, rgb(0.04f, 0.025f, 0.015f), 3)) << name;
            EXPECT_TRUE(near(4.5f, 297.5f, {0, 0, 0}, 0)) << name;
            EXPECT_TRUE(near(rect->x + rect->w + 0.5f, 306.5f, {0, 0, 0}, 0)) << name;
            const HintActionRow& row = hint_action_row(action);
            if (controller && row.pad_caps.empty()) {
                // The ring about (16.5, 306.5), dark inside it.
                EXPECT_TRUE(near(22.5f, 306.5f, rgb(kAccent))) << name;
                EXPECT_TRUE(near(16.5f - 5.9f, 306.5f, rgb(kAccent))) << name;
                EXPECT_TRUE(near(16.5f - 4.5f, 306.5f, rgb(kInk), 4)) << name;
            } else {
                // The top of the first cap's rim, its face below.
                const float top = controller ? 301 : 300;
                EXPECT_TRUE(near(12.5f, top + 0.5f, rgb(kAccent), 12)) << name;
                EXPECT_TRUE(near(11.5f, top + 3.5f, rgb(0.2f, 0.12f, 0.06f), 12)) << name;
            }
        }
}

TEST_F(HintPixels, SingleHintAtTwiceTheSize) {
    draw(hint_glyph(true, "", {GlyphKind::RingOnly3, ""}, 100, 100, 26));
    EXPECT_TRUE(near(100 + 12.5f, 100.5f, rgb(kAccent)));
    EXPECT_TRUE(near(100 + 9.5f, 100.5f, rgb(kInk), 4));
    EXPECT_TRUE(near(100 + 14.5f, 100.5f, {0, 0, 0}, 0));
}

TEST_F(HintPixels, KeyboardPanel) {
    draw(full_panel(false));
    EXPECT_TRUE(near(240.5f, 311.5f, rgb(kAccent)));   // the panel's bottom line
    EXPECT_TRUE(near(183.5f, 66.5f, rgb(kAccent), 12));  // the top of the "Esc" cap
    EXPECT_TRUE(near(183.5f, 82.5f, rgb(0.8f, 0.5f, 0.26f), 12));  // its bottom rim
    EXPECT_TRUE(near(218.5f, 126.5f, rgb(kSlate), 4));  // the blank "Z": a slate rim
    EXPECT_TRUE(near(218.5f, 135.5f, rgb(kInk), 4));    // and an ink face
    EXPECT_TRUE(near(310.5f, 70.5f, rgb(kAccent), 12));  // the mouse's shell
    EXPECT_TRUE(near(311.5f, 81.5f, rgb(kSlate), 4));   // its wheel
    // The lit left button over the body: (0.8, 0.5, 0.26) at alpha 0.45
    // over (0.155, 0.1, 0.055).
    EXPECT_TRUE(near(300.5f, 80.5f, rgb(0.445f, 0.28f, 0.147f), 8));
}

TEST_F(HintPixels, ControllerPanel) {
    draw(full_panel(true));
    // The body between the sticks: its gradient at that height.
    const std::vector<OverlayPoint> outline = controller_outline();
    float low = outline[0].y, high = outline[0].y;
    for (const OverlayPoint& p : outline) low = std::min(low, p.y), high = std::max(high, p.y);
    const float t = ((115.5f - 106) / 0.92f - low) / (high - low);
    EXPECT_TRUE(near(240.5f, 115.5f, rgb(0.17f - 0.08f * t, 0.11f - 0.05f * t, 0.06f - 0.03f * t), 4));
    EXPECT_TRUE(near(240.5f, 80.5f, rgb(kAccent), 16));                // the rim above the body's top
    EXPECT_TRUE(near(240.5f, 77.5f, rgb(0.08f * 0.88f, 0.05f * 0.88f, 0.03f * 0.88f), 3));  // the panel beyond it
    EXPECT_TRUE(near(281.5f, 106.5f, rgb(0.4f, 0.8f, 0.3f), 4));      // the A button's ring
    EXPECT_TRUE(near(240.5f, 95.5f, rgb(kAccent), 4));                // the guide button's ring
}

}  // namespace
