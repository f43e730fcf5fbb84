// Frame composition on an offscreen window of 1000 x 600: the game's
// portrait renderbuffer letterboxed and rotated into the window, the
// highlight and pointer on top, every piece of the game's state put back,
// and movie frames fitted; pictures checked on the captured frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "offscreen_window.h"
#include "gles/gl2_functions.h"
#include "gles/gl_dispatch.h"
#include "gles/gles_params.h"
#include "render/compose.h"
#include "render/overlay.h"
#include "render/window.h"

namespace qvx {
namespace {

constexpr int kWindowWidth = 1000, kWindowHeight = 600;
// The content area: 900 x 600 at x 50; 1.875 window pixels per canvas unit.
constexpr float kScale = 1.875f;
constexpr int kContentX = 50;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << fmt::format("({}, {}, {})", c.r, c.g, c.b); }

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb rgb(float r, float g, float b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

// A pixel of the captured frame, x from the left, y from the top.
Rgb captured(const Gfx& gfx, int x, int y) {
    const CapturedFrame& frame = *gfx.captured_frame;
    const size_t at = (static_cast<size_t>(frame.height - 1 - y) * frame.width + x) * 3;
    return {frame.pixels[at + 2], frame.pixels[at + 1], frame.pixels[at]};
}

// A canvas point's window pixel.
Rgb at_canvas(const Gfx& gfx, float x, float y) {
    return captured(gfx, kContentX + static_cast<int>(x * kScale), static_cast<int>(y * kScale));
}

class ComposeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qvx::testing::open_offscreen_window(gfx_, "1000x600"); }

    void SetUp() override {
        ASSERT_NE(gfx_, nullptr);
        gles_ = gles_context(*gfx_);
        gfx_->overlay.clear();
        gfx_->pointer.reset();
        gfx_->highlight.reset();
        gfx_->rotation = 90;
        gfx_->movie_active = false;
        gfx_->presenting_in_between = false;
        make_game_framebuffer();
        while (gl2().glGetError() != GL_NO_ERROR) {
        }
        take_pending_gl_error();
    }

    void TearDown() override {
        GLES& gl = *gles_;
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteFramebuffersOES(1, &framebuffer_);
        gl.glDeleteRenderbuffersOES(1, &renderbuffer_);
    }

    // The game's portrait picture of 320 x 480: grey, with a red square at
    // its GL origin (bottom left) and a blue one at the top right.
    void make_game_framebuffer() {
        GLES& gl = *gles_;
        gl.glGenFramebuffersOES(1, &framebuffer_);
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, framebuffer_);
        gl.glGenRenderbuffersOES(1, &renderbuffer_);
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, renderbuffer_);
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8_EXT, 320, 480);
        gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                        renderbuffer_);
        gl.glViewport(0, 0, 320, 480);
        paint(0, 0, 320, 480, 0.5f, 0.5f, 0.5f);
        paint(0, 0, 40, 40, 1, 0, 0);
        paint(280, 440, 40, 40, 0, 0, 1);
    }

    void paint(int x, int y, int w, int h, float r, float g, float b) {
        GLES& gl = *gles_;
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(x, y, w, h);
        gl.glClearColor(r, g, b, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
    }

    void compose_captured() {
        gfx_->capture_requested = true;
        compose_frame(*gfx_);
        ASSERT_TRUE(gfx_->captured_frame.has_value());
        ASSERT_EQ(gfx_->captured_frame->width, uint32_t{kWindowWidth});
        ASSERT_EQ(gfx_->captured_frame->height, uint32_t{kWindowHeight});
    }

    static Gfx* gfx_;
    std::unique_ptr<GLES> gles_;
    GLuint framebuffer_ = 0, renderbuffer_ = 0;
};

Gfx* ComposeTest::gfx_ = nullptr;

TEST(Letterbox, ContentAreaIsThreeByTwoCentred) {
    struct Case {
        int32_t dw, dh;
        ViewportRect viewport;
        float content_width;
    };
    const Case cases[] = {
        {1920, 1080, {150, 0, 1620, 1080}, 1620},
        {1280, 1024, {0, 85, 1280, 853}, 1280},  // 853.33 high at 85.33, both rounded
        {960, 640, {0, 0, 960, 640}, 960},      // exactly 3:2
        {1500, 1000, {0, 0, 1500, 1000}, 1500},
        {600, 1000, {0, 300, 600, 400}, 600},   // a tall drawable
        {1001, 600, {51, 0, 900, 600}, 900},    // 50.5 rounds away from zero
        {1000, 601, {49, 0, 902, 601}, 901.5f}, // 901.5 wide at 49.25
        {0, 0, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {}", c.dw, c.dh));
        const Letterbox box = letterbox(c.dw, c.dh);
        EXPECT_EQ(box.viewport, c.viewport);
        EXPECT_FLOAT_EQ(box.content_width, c.content_width);
    }
}

TEST(Letterbox, MovieIsFittedAndCentred) {
    struct Case {
        int32_t dw, dh;
        uint32_t width, height;
        ViewportRect viewport;
    };
    const Case cases[] = {
        {1920, 1080, 480, 272, {7, 0, 1906, 1080}},  // scale 3.97
        {1920, 1080, 480, 320, {150, 0, 1620, 1080}},
        {1280, 1024, 480, 272, {0, 149, 1280, 725}},
        {1000, 600, 4, 2, {0, 50, 1000, 500}},
        {640, 960, 320, 240, {0, 240, 640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} in {} x {}", c.width, c.height, c.dw, c.dh));
        EXPECT_EQ(movie_fit(c.dw, c.dh, c.width, c.height), c.viewport);
    }
    // No height in a drawable of no height: the width alone decides.
    EXPECT_EQ(movie_fit(100, 0, 50, 0), (ViewportRect{0, 0, 100, 0}));
}

TEST(Letterbox, RoundingIsHalfAwayFromZeroAndSaturating) {
    EXPECT_EQ(round_to_int(0.5), 1);
    EXPECT_EQ(round_to_int(-0.5), -1);
    EXPECT_EQ(round_to_int(2.49), 2);
    EXPECT_EQ(round_to_int(1e12), INT32_MAX);
    EXPECT_EQ(round_to_int(-1e12), INT32_MIN);
    EXPECT_EQ(round_to_int(std::nan("")), 0);
}

TEST_F(ComposeTest, PortraitPictureIsTurnedIntoTheLetterboxedArea) {
    struct Case {
        float rotation;
        int red_x, red_y, blue_x, blue_y;  // window pixels, y from the top
    };
    // The content area spans x 50 to 950; the game's bottom-left corner goes
    // to the bottom right at 90 degrees and to the top left at -90.
    const Case cases[] = {{90, 930, 580, 70, 20}, {-90, 70, 20, 930, 580}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        gfx_->rotation = c.rotation;
        compose_captured();
        EXPECT_TRUE(near(captured(*gfx_, c.red_x, c.red_y), {255, 0, 0}, 2)) << captured(*gfx_, c.red_x, c.red_y);
        EXPECT_TRUE(near(captured(*gfx_, c.blue_x, c.blue_y), {0, 0, 255}, 2));
        EXPECT_TRUE(near(captured(*gfx_, 500, 300), {128, 128, 128}, 2));
        // The bars are black.
        EXPECT_TRUE(near(captured(*gfx_, 10, 300), {0, 0, 0}, 0));
        EXPECT_TRUE(near(captured(*gfx_, 990, 10), {0, 0, 0}, 0));
    }
}

TEST_F(ComposeTest, CountsFramesAndInBetweenFramesApart) {
    const uint64_t frames = gfx_->frames_presented, between = gfx_->in_between_presented;
    compose_frame(*gfx_);
    gfx_->presenting_in_between = true;
    compose_frame(*gfx_);
    EXPECT_EQ(gfx_->frames_presented, frames + 1);
    EXPECT_EQ(gfx_->in_between_presented, between + 1);
    // While a movie owns the window nothing is drawn, captured or counted.
    gfx_->movie_active = true;
    gfx_->capture_requested = true;
    gfx_->captured_frame.reset();
    compose_frame(*gfx_);
    EXPECT_EQ(gfx_->frames_presented, frames + 1);
    EXPECT_EQ(gfx_->in_between_presented, between + 1);
    EXPECT_FALSE(gfx_->captured_frame.has_value());
    EXPECT_TRUE(gfx_->capture_requested);
    EXPECT_NE(gfx_->compose_framebuffer, 0u);
    EXPECT_NE(gfx_->compose_texture, 0u);
}

TEST_F(ComposeTest, OverlayScaleIsStoredOnlyForAnOverlay) {
    set_overlay_pixel_scale(7);
    compose_frame(*gfx_);
    EXPECT_EQ(overlay_pixel_scale(), 7);
    gfx_->overlay.push_back(FillRect{{0, 0, 1, 1}, {0, 0, 0, 0}});
    compose_frame(*gfx_);
    EXPECT_FLOAT_EQ(overlay_pixel_scale(), kScale);
}

TEST_F(ComposeTest, HighlightAndPointerColours) {
    gfx_->highlight = HighlightRect{100, 100, 60, 40};
    gfx_->pointer = OverlayPointer{300, 200};
    compose_captured();
    // A corner mark (7 long: w / 3 is 20) just inside the top-left corner.
    EXPECT_TRUE(near(at_canvas(*gfx_, 101.5f, 98.5f), rgb(1.0f, 0.88f, 0.7f), 2)) << at_canvas(*gfx_, 101.5f, 98.5f);
    EXPECT_TRUE(near(at_canvas(*gfx_, 98.5f, 104), rgb(1.0f, 0.88f, 0.7f), 2));
    // Past the mark the top band shows: the brightest outline over the lower ones.
    const Rgb band = at_canvas(*gfx_, 130, 98.7f);
    EXPECT_GT(band.r, 200) << band;
    EXPECT_LT(band.b, 150) << band;
    // The inside of the rectangle is the game's picture.
    EXPECT_TRUE(near(at_canvas(*gfx_, 130, 120), {128, 128, 128}, 2));
    // The arrow: smooth from its light tip to its darker corners; near its
    // middle, the mean of the three; its tip under the dark outline.
    EXPECT_TRUE(near(at_canvas(*gfx_, 307.7f, 207.7f), rgb(0.727f, 0.49f, 0.277f), 10))
        << at_canvas(*gfx_, 307.7f, 207.7f);
    EXPECT_TRUE(near(at_canvas(*gfx_, 300.2f, 200.2f), rgb(0.06f, 0.04f, 0.02f), 30))
        << at_canvas(*gfx_, 300.2f, 200.2f);
    // Beside the arrow, the picture.
    EXPECT_TRUE(near(at_canvas(*gfx_, 295, 215), {128, 128, 128}, 2));
}

TEST_F(ComposeTest, CornerMarksAreAThirdOfTheWidthUpToSeven) {
    const Rgb mark = rgb(1.0f, 0.88f, 0.7f);
    struct Case {
        float width, inside, outside;  // canvas x probed on the top edge, in and past the mark
    };
    // The box starts at x 97.7: marks of 4 (width 12) and of 7 (width 30, capped).
    for (const Case& c : {Case{12, 100.5f, 102.5f}, Case{30, 103.5f, 105.5f}}) {
        SCOPED_TRACE(c.width);
        gfx_->highlight = HighlightRect{100, 100, c.width, 40};
        compose_captured();
        EXPECT_TRUE(near(at_canvas(*gfx_, c.inside, 99), mark, 2)) << at_canvas(*gfx_, c.inside, 99);
        EXPECT_FALSE(near(at_canvas(*gfx_, c.outside, 99), mark, 20)) << at_canvas(*gfx_, c.outside, 99);
    }
}

// What a game may leave enabled must not change how the picture reaches the
// window: clip planes and the logic op are switched off for the composition
// (and come back afterwards), and the blend equation is the adding one.
TEST_F(ComposeTest, ClipPlanesLogicOpAndBlendEquationOfTheGameAreSetAside) {
    gfx_->highlight = HighlightRect{100, 100, 60, 40};
    compose_captured();
    const Rgb band = at_canvas(*gfx_, 130, 98.7f);

    GLES& gl = *gles_;
    const GLfloat everything_out[4] = {0, 0, 0, -1};
    gl.glClipPlanef(GL_CLIP_PLANE0, everything_out);
    gl.glClipPlanef(GL_CLIP_PLANE0 + 5, everything_out);
    gl.glEnable(GL_CLIP_PLANE0);
    gl.glEnable(GL_CLIP_PLANE0 + 5);
    gl.glEnable(GL_COLOR_LOGIC_OP);
    gl.glLogicOp(GL_CLEAR);
    gl.glBlendEquationOES(GL_FUNC_REVERSE_SUBTRACT);
    compose_captured();
    EXPECT_TRUE(near(captured(*gfx_, 500, 300), {128, 128, 128}, 2)) << captured(*gfx_, 500, 300);
    EXPECT_TRUE(near(captured(*gfx_, 930, 580), {255, 0, 0}, 2));
    EXPECT_TRUE(near(at_canvas(*gfx_, 130, 98.7f), band, 1)) << at_canvas(*gfx_, 130, 98.7f) << " " << band;

    EXPECT_TRUE(gl.glIsEnabled(GL_CLIP_PLANE0));
    EXPECT_TRUE(gl.glIsEnabled(GL_CLIP_PLANE0 + 5));
    EXPECT_TRUE(gl.glIsEnabled(GL_COLOR_LOGIC_OP));
    GLint op = 0, equation = 0;
    gl.glGetIntegerv(GL_LOGIC_OP_MODE, &op);
    gl2().glGetIntegerv(GL_BLEND_EQUATION, &equation);
    EXPECT_EQ(op, GL_CLEAR);
    EXPECT_EQ(equation, GL_FUNC_REVERSE_SUBTRACT);
    gl.glDisable(GL_CLIP_PLANE0);
    gl.glDisable(GL_CLIP_PLANE0 + 5);
    gl.glDisable(GL_COLOR_LOGIC_OP);
    gl.glBlendEquationOES(GL_FUNC_ADD);
}

TEST_F(ComposeTest, TheGamesErrorReachesItOnceAndTheCompositionsNever) {
    compose_frame(*gfx_);  // its own errors (the matrix palette, say) are dropped
    EXPECT_EQ(take_pending_gl_error(), 0u);
    EXPECT_EQ(gl2().glGetError(), GLenum{GL_NO_ERROR});

    gl2().glEnable(0xFFFF);  // the game leaves GL_INVALID_ENUM
    compose_frame(*gfx_);
    EXPECT_EQ(gl2().glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(take_pending_gl_error(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(take_pending_gl_error(), 0u);

    // An error already held is not replaced.
    hold_gl_error(GL_OUT_OF_MEMORY);
    gl2().glEnable(0xFFFF);
    compose_frame(*gfx_);
    EXPECT_EQ(take_pending_gl_error(), GLenum{GL_OUT_OF_MEMORY});
}

// Every state query answer, binding and pointer of the game, in text form.
std::vector<std::string> game_state(GLES& gl) {
    std::vector<std::string> lines;
    auto values = [&](const ParamEntry& entry) {
        std::string text;
        if (entry.type == ParamType::Boolean) {
            GLboolean v[16] = {};
            gl.glGetBooleanv(entry.name, v);
            for (int i = 0; i < entry.count; ++i) text += fmt::format(" {}", v[i]);
        } else if (entry.type == ParamType::Int) {
            GLint v[16] = {};
            gl.glGetIntegerv(entry.name, v);
            for (int i = 0; i < entry.count; ++i) text += fmt::format(" {}", v[i]);
        } else {
            GLfloat v[16] = {};
            gl.glGetFloatv(entry.name, v);
            for (int i = 0; i < entry.count; ++i) text += fmt::format(" {}", v[i]);
        }
        return text;
    };
    for (const ParamEntry& entry : GET_PARAMS) lines.push_back(fmt::format("{:#06x}:{}", entry.name, values(entry)));
    for (const ArrayInfo& info : ARRAYS) {
        void* pointer = nullptr;
        gl.glGetPointerv(info.pointer_query, &pointer);
        lines.push_back(fmt::format("pointer {:#06x}: {}", info.pointer_query, pointer));
    }
    // The other texture unit, server and client side.
    GLint active = 0, client = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client);
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        gl.glActiveTexture(unit);
        gl.glClientActiveTexture(unit);
        for (GLenum name : {GL_TEXTURE_BINDING_2D, GL_TEXTURE_STACK_DEPTH, GL_TEXTURE_COORD_ARRAY_SIZE,
                            GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING})
            lines.push_back(fmt::format("unit {:#x} {:#06x}:{}", unit, name, values(*find_param(GET_PARAMS, name))));
        lines.push_back(fmt::format("unit {:#x} texture 2d:{}", unit, values({GL_TEXTURE_2D, ParamType::Boolean, 1})));
        lines.push_back(
            fmt::format("unit {:#x} matrix:{}", unit, values({GL_TEXTURE_MATRIX, ParamType::Float, 16})));
        GLint mode = 0;
        gl.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        lines.push_back(fmt::format("unit {:#x} env mode {:#x}", unit, mode));
        void* pointer = nullptr;
        gl.glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        lines.push_back(fmt::format("unit {:#x} coordinates {}", unit, pointer));
    }
    gl.glActiveTexture(static_cast<GLenum>(active));
    gl.glClientActiveTexture(static_cast<GLenum>(client));
    // The desktop attribute stacks the composition pushes.
    GLint depths[2] = {};
    gl2().glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depths[0]);
    gl2().glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depths[1]);
    lines.push_back(fmt::format("attribute stacks {} {}", depths[0], depths[1]));
    // Names the desktop driver lacks leave errors of their own.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    return lines;
}

TEST_F(ComposeTest, EveryPieceOfTheGamesStateComesBack) {
    GLES& gl = *gles_;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto chance = [&] { return std::uniform_int_distribution<int>(0, 1)(random) == 1; };
        auto number = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
        auto matrix = [&] {
            std::vector<GLfloat> m(16);
            for (GLfloat& v : m) v = number(-2, 2);
            return m;
        };

        for (GLenum cap : CAPABILITIES)
            if (chance()) gl.glEnable(cap);
        gl.glBlendFunc(GL_SRC_COLOR, GL_DST_ALPHA);
        gl.glDepthFunc(GL_GEQUAL);
        gl.glAlphaFunc(GL_LESS, number(0, 1));
        gl.glStencilFunc(GL_NOTEQUAL, 3, 0x7F);
        gl.glStencilOp(GL_INCR, GL_DECR, GL_INVERT);
        gl.glCullFace(GL_FRONT);
        gl.glFrontFace(GL_CW);
        gl.glShadeModel(GL_FLAT);
        gl.glColorMask(chance(), chance(), chance(), chance());
        gl.glDepthMask(GL_FALSE);
        gl.glLineWidth(number(1, 3));
        gl.glPointSize(number(1, 5));
        gl.glPolygonOffset(number(-2, 2), number(-2, 2));
        gl.glLogicOp(GL_XOR);
        gl.glColor4f(number(0, 1), number(0, 1), number(0, 1), number(0, 1));
        gl.glClearColor(number(0, 1), number(0, 1), number(0, 1), number(0, 1));
        gl.glFogf(GL_FOG_START, number(0, 5));
        gl.glScissor(3, 4, 100, 50);
        gl.glViewport(1, 2, 300, 400);
        gl.glHint(GL_FOG_HINT, GL_NICEST);

        // All three matrix stacks, the texture one on both units.
        std::vector<std::pair<GLenum, std::vector<GLfloat>>> pushed;
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
            gl.glActiveTexture(unit);
            for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
                if (unit == GL_TEXTURE1 && mode != GL_TEXTURE) continue;
                gl.glMatrixMode(mode);
                gl.glLoadMatrixf(matrix().data());
                gl.glPushMatrix();
                gl.glLoadMatrixf(matrix().data());
            }
        }
        gl.glMatrixMode(chance() ? GL_PROJECTION : GL_MODELVIEW);

        // Textures on both units, each with its own environment mode.
        GLuint textures[2];
        gl.glGenTextures(2, textures);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        gl.glEnable(GL_TEXTURE_2D);
        gl.glActiveTexture(chance() ? GL_TEXTURE1 : GL_TEXTURE0);

        // Buffers and client arrays, on both client units.
        GLuint buffers[2];
        gl.glGenBuffers(2, buffers);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl.glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
        gl.glVertexPointer(3, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        static const GLfloat client_data[64] = {};
        gl.glColorPointer(4, GL_FLOAT, 0, client_data);
        if (chance()) gl.glEnableClientState(GL_COLOR_ARRAY);
        gl.glNormalPointer(GL_FLOAT, 12, client_data + 4);
        gl.glClientActiveTexture(GL_TEXTURE1);
        gl.glTexCoordPointer(2, GL_FLOAT, 8, client_data + 8);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.glClientActiveTexture(chance() ? GL_TEXTURE1 : GL_TEXTURE0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        ASSERT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});

        const std::vector<std::string> before = game_state(gl);
        gfx_->highlight = HighlightRect{10, 10, 50, 50};
        gfx_->pointer = OverlayPointer{200, 100};
        gfx_->capture_requested = chance();
        compose_frame(*gfx_);
        const std::vector<std::string> after = game_state(gl);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);

        // Below the tops, the stacks hold what was pushed.
        GLint depth = 0;
        gl.glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 2);

        // Back to a plain state for the next seed.
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
            gl.glActiveTexture(unit);
            gl.glClientActiveTexture(unit);
            gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.glDisable(GL_TEXTURE_2D);
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            gl.glBindTexture(GL_TEXTURE_2D, 0);
            for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
                if (unit == GL_TEXTURE1 && mode != GL_TEXTURE) continue;
                gl.glMatrixMode(mode);
                gl.glPopMatrix();
                gl.glLoadIdentity();
            }
        }
        for (GLenum cap : CAPABILITIES) gl.glDisable(cap);
        gl.glDisableClientState(GL_VERTEX_ARRAY);
        gl.glDisableClientState(GL_COLOR_ARRAY);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl.glDeleteBuffers(2, buffers);
        gl.glDeleteTextures(2, textures);
        gl.glColorMask(1, 1, 1, 1);
        gl.glDepthMask(1);
        ASSERT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    }
}

TEST_F(ComposeTest, MovieFramesAreFittedTopRowFirst) {
    // Four by two: the top row red, green, blue, white; the bottom row black,
    // yellow, cyan, magenta. In 1000 x 600 it is drawn 1000 x 500 at y 50.
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                              0, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 255};
    GLES& gl = *gles_;
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // The game's scissor box and colour mask do not keep old pixels in the bars.
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, 0, 10, 10);
    gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, 0);
    gl2().glClearColor(1, 1, 1, 1);
    gl2().glDisable(GL_SCISSOR_TEST);
    gl2().glClear(GL_COLOR_BUFFER_BIT);
    gl2().glEnable(GL_SCISSOR_TEST);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, framebuffer_);

    const uint64_t frames = gfx_->frames_presented;
    gfx_->capture_requested = true;
    gfx_->movie_active = true;  // the movie's own frames are shown all the same
    present_movie_frame(*gfx_, pixels, 4, 2);
    ASSERT_TRUE(gfx_->captured_frame.has_value());
    EXPECT_FALSE(gfx_->capture_requested);
    EXPECT_EQ(gfx_->frames_presented, frames + 1);
    EXPECT_NE(gfx_->movie_texture, 0u);

    const Rgb top[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const Rgb bottom[] = {{0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int i = 0; i < 4; ++i) {
        // Texel centres: x 125 + 250 i, y 50 + 125 and 50 + 375.
        EXPECT_TRUE(near(captured(*gfx_, 125 + 250 * i, 175), top[i], 2)) << i << captured(*gfx_, 125 + 250 * i, 175);
        EXPECT_TRUE(near(captured(*gfx_, 125 + 250 * i, 425), bottom[i], 2)) << i;
    }
    EXPECT_TRUE(near(captured(*gfx_, 500, 20), {0, 0, 0}, 0)) << captured(*gfx_, 500, 20);
    EXPECT_TRUE(near(captured(*gfx_, 5, 590), {0, 0, 0}, 0)) << captured(*gfx_, 5, 590);

    GLint alignment = 0, framebuffer = 0;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    EXPECT_EQ(alignment, 2);
    EXPECT_EQ(framebuffer, static_cast<GLint>(framebuffer_));
    EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(1, 1, 1, 1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace
}  // namespace qvx
