/*
 * Draws the game's finished picture, or a movie frame, into the window and swaps the buffers. Both
 * entry points follow one path: take the game's pending GL error, save bindings and push the
 * attribute stacks, neutralise the state, draw one textured quad, restore, drain errors, then
 * capture if asked and swap. The order matters because the game shares this GL context and must
 * find its state and its error as it left them. The compose and movie textures live in Gfx, are
 * made on first use and are reused for later frames.
 */
#include "render/compose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "gles/gl2_functions.h"
#include "gles/gl_dispatch.h"
#include "render/overlay.h"
#include "render/screenshot.h"

namespace qvx {

namespace {

// glGetError clears what it reports, so draining needs a loop; the bound ends it even if errors
// keep coming.
constexpr int kMaxDrainedErrors = 16;
constexpr GLenum kMatrixPaletteOes = 0x8840u;

const GL2Functions& gl() { return gl2(); }

// A canvas point at its normalised device coordinates.
void vertex(float x, float y) { gl().glVertex2f(x / 480.0f * 2.0f - 1.0f, 1.0f - y / 320.0f * 2.0f); }

// Corners are canvas units, 480 by 320 with y downwards, so (x0, y0) is the top left. vertex maps
// (0, 0) to (-1, 1) and (240, 160) to (0, 0), which is right only under identity matrices.
void quad(float x0, float y0, float x1, float y1) {
    vertex(x0, y0);
    vertex(x1, y0);
    vertex(x1, y1);
    vertex(x0, y1);
}

// What the composition saves before it pushes the attribute stacks.
struct SavedBindings {
    // The attribute stacks do not cover framebuffer bindings, so this one has to be put back by
    // hand.
    GLint framebuffer = 0;
    GLint active_texture = GL_TEXTURE0;
    GLint client_active_texture = GL_TEXTURE0;
    GLint array_buffer = 0;
    GLint unpack_alignment = 4;
    GLint texture_2d = 0;  // of unit 0
};

// The active units are read before the switch to unit 0, or the game's choice would be lost.
// Without with_unpack_alignment, the saved alignment is just GL's initial 4 and must not be
// written back.
SavedBindings save_and_push(bool with_unpack_alignment) {
    SavedBindings saved;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &saved.framebuffer);
    gl().glGetIntegerv(GL_ACTIVE_TEXTURE, &saved.active_texture);
    gl().glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &saved.client_active_texture);
    gl().glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &saved.array_buffer);
    if (with_unpack_alignment) gl().glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved.unpack_alignment);
    gl().glPushAttrib(GL_ALL_ATTRIB_BITS);
    gl().glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    gl().glActiveTexture(GL_TEXTURE1);
    // A second unit left on would mix its texture into the quad. This comes after the push, so
    // glPopAttrib turns it on again if the game had it on.
    gl().glDisable(GL_TEXTURE_2D);
    gl().glActiveTexture(GL_TEXTURE0);
    gl().glClientActiveTexture(GL_TEXTURE0);
    // The query answers for the active unit, so it has to follow the switch to unit 0.
    gl().glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved.texture_2d);
    return saved;
}

// Nothing of the game's state may reach the window image: every capability
// the game can switch on that changes how a textured quad lands is off, and
// the three matrices are identities pushed on their stacks.
void neutral_state() {
    for (GLenum cap : std::initializer_list<GLenum>{GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_FOG, GL_ALPHA_TEST, GL_SCISSOR_TEST,
                       GL_STENCIL_TEST, GL_COLOR_MATERIAL, kMatrixPaletteOes, GL_COLOR_LOGIC_OP})
        gl().glDisable(cap);
    // User clip planes would cut the picture on its way to the window.
    GLint planes = 0;
    gl().glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint i = 0; i < planes; ++i) gl().glDisable(GL_CLIP_PLANE0 + static_cast<GLenum>(i));
    // The overlay blends by adding; a subtracting equation left by the game would invert it.
    gl().glBlendEquation(GL_FUNC_ADD);
    // The colour mask limits glClear as well as drawing, as does the scissor test switched off
    // above.
    gl().glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl().glEnable(GL_TEXTURE_2D);
    // Replace takes the texel as it is, so the game's current colour cannot tint the picture.
    gl().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Modelview comes last and so stays the current matrix mode: the callers' glRotatef and
    // glLoadIdentity rely on that.
    for (GLenum mode : std::initializer_list<GLenum>{GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        gl().glMatrixMode(mode);
        gl().glPushMatrix();
        gl().glLoadIdentity();
    }
}

void pop_matrices() {
    // Matrix stacks are not part of the attribute stacks, so each push needs its own pop. Unit 0
    // must still be active here, because every texture unit has its own texture matrix stack.
    for (GLenum mode : std::initializer_list<GLenum>{GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        gl().glMatrixMode(mode);
        gl().glPopMatrix();
    }
}

// The game's last error is the game's; everything after it is the
// composition's own and is dropped.
void drain_errors(GLenum game_error) {
    for (int i = 0; i < kMaxDrainedErrors && gl().glGetError() != GL_NO_ERROR; ++i) {
    }
    // Reading the error at the start cleared it in GL, so it is handed on here instead of being
    // lost.
    if (game_error != GL_NO_ERROR) hold_gl_error(game_error);
}

void set_viewport(const ViewportRect& v) { gl().glViewport(v.x, v.y, v.width, v.height); }

// The uv pairs run bottom left, bottom right, top right, top left, matching the corners below.
void textured_quad(const float (&uv)[4][2]) {
    static constexpr float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    gl().glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        gl().glTexCoord2f(uv[i][0], uv[i][1]);
        gl().glVertex2f(corners[i][0], corners[i][1]);
    }
    gl().glEnd();
}

void blend_on() {
    gl().glEnable(GL_BLEND);
    gl().glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void draw_highlight(const HighlightRect& r) {
    blend_on();
    struct Band {
        float inset, thickness;
        OverlayRgba colour;
    };
    // Each outline starts inset units outside the box and its thickness runs inwards: inset 4.5
    // with thickness 1 covers 4.5 to 3.5 units out. The first and fourth bands cover the same
    // ring, so with blending their order decides the colour: the dark one lies underneath.
    static constexpr Band bands[] = {{2.5f, 1, {0.06f, 0.04f, 0.02f, 0.55f}},
                                     {4.5f, 1, {0.8f, 0.5f, 0.26f, 0.1f}},
                                     {3.5f, 1, {0.8f, 0.5f, 0.26f, 0.18f}},
                                     {2.5f, 1, {0.8f, 0.5f, 0.26f, 0.3f}},
                                     {1.5f, 1.2f, {0.98f, 0.72f, 0.44f, 0.95f}}};
    for (const Band& band : bands)
        draw_frame_outline({r.x - band.inset, r.y - band.inset, r.w + 2 * band.inset, r.h + 2 * band.inset},
                           band.thickness, band.colour);

    // Corner marks, inside the box, top left, top right, bottom left, bottom right.
    const float x0 = r.x - 2.3f, y0 = r.y - 2.3f, x1 = r.x + r.w + 2.3f, y1 = r.y + r.h + 2.3f;
    // A third of the width, at most 7: a box 12 wide gets arms of 4, one 60 wide gets 7. Two arms
    // on one edge therefore never meet.
    const float length = std::min(r.w / 3.0f, 7.0f);
    // Alpha 1 lets the two arms of a mark overlap in the corner without a visible darker or
    // lighter patch.
    gl().glColor4f(1.0f, 0.88f, 0.7f, 1.0f);
    gl().glBegin(GL_QUADS);
    quad(x0, y0, x0 + length, y0 + 2);
    quad(x0, y0, x0 + 2, y0 + length);
    quad(x1 - length, y0, x1, y0 + 2);
    quad(x1 - 2, y0, x1, y0 + length);
    quad(x0, y1 - 2, x0 + length, y1);
    quad(x0, y1 - length, x0 + 2, y1);
    quad(x1 - length, y1 - 2, x1, y1);
    quad(x1 - 2, y1 - length, x1, y1);
    gl().glEnd();
    gl().glDisable(GL_BLEND);
}

// The tip of the triangle is the pointer's position. Shape coordinates are canvas units, but GL
// line widths are window pixels, hence k, the pixels per canvas unit.
void draw_pointer(const OverlayPointer& p, float k) {
    // Smooth shading fades the fill from the light tip to the darker far corners; flat shading
    // left by the game would give one colour.
    gl().glShadeModel(GL_SMOOTH);
    gl().glBegin(GL_TRIANGLES);
    gl().glColor3f(0.98f, 0.72f, 0.44f);
    vertex(p.x, p.y);
    gl().glColor3f(0.6f, 0.375f, 0.195f);
    vertex(p.x + 5, p.y + 18);
    vertex(p.x + 18, p.y + 5);
    gl().glEnd();

    blend_on();
    gl().glLineWidth(std::max(0.6f * k, 1.0f));
    gl().glColor4f(0.9f, 1.0f, 0.96f, 0.55f);
    gl().glBegin(GL_LINE_LOOP);
    // The same triangle shrunk to 0.78 about its centroid, 7.666667 from the tip on both axes:
    // 7.666667 * 0.22 = 1.686667, and 5 * 0.78 + 1.686667 = 5.586667.
    vertex(p.x + 1.686667f, p.y + 1.686667f);
    vertex(p.x + 5.586667f, p.y + 15.726667f);
    vertex(p.x + 15.726667f, p.y + 5.586667f);
    gl().glEnd();
    gl().glDisable(GL_BLEND);

    // The dark rim is drawn last and without blending, so it covers the edge of the fill. At k = 2
    // it is 2.4 pixels wide; it never goes below 1.
    gl().glLineWidth(std::max(1.2f * k, 1.0f));
    gl().glColor3f(0.06f, 0.04f, 0.02f);
    gl().glBegin(GL_LINE_LOOP);
    vertex(p.x, p.y);
    vertex(p.x + 5, p.y + 18);
    vertex(p.x + 18, p.y + 5);
    gl().glEnd();
}

// Has to run before the swap, after which the back buffer's contents are undefined. Clearing the
// flag first makes one request yield one capture.
void capture_if_requested(Gfx& gfx, int dw, int dh) {
    if (!gfx.capture_requested) return;
    gfx.capture_requested = false;
    gfx.captured_frame = capture_back_buffer(gfx, static_cast<uint32_t>(std::max(dw, 0)),
                                             static_cast<uint32_t>(std::max(dh, 0)));
}

}  // namespace

// The range is tested before the cast, because converting an out-of-range double to an integer is
// undefined. Infinities saturate too; 2.5 gives 3 and -2.5 gives -3.
int32_t round_to_int(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

Letterbox letterbox(int32_t dw, int32_t dh) {
    const auto w = static_cast<float>(dw), h = static_cast<float>(dh);
    Letterbox box;
    // 1920 x 1080 is wider than 3:2, so the content is 1620 x 1080 at x = 150. 1024 x 768 is
    // narrower: the content is 1024 x 682.67, rounded to 683, at y = 43. A height of 0 gives
    // infinity or NaN here, and either branch then yields an empty content area.
    if (w / h > 1.5f) {
        box.content_width = h * 1.5f;
        box.content_height = h;
    } else {
        box.content_width = w;
        box.content_height = w / 1.5f;
    }
    box.viewport = {round_to_int((w - box.content_width) / 2), round_to_int((h - box.content_height) / 2),
                    round_to_int(box.content_width), round_to_int(box.content_height)};
    return box;
}

ViewportRect movie_fit(int32_t dw, int32_t dh, uint32_t width, uint32_t height) {
    const auto w = static_cast<float>(dw), h = static_cast<float>(dh);
    const auto mw = static_cast<float>(width), mh = static_cast<float>(height);
    const float across = w / mw, down = h / mh;
    // The smaller scale keeps the whole movie visible: 640 x 360 in 960 x 640 gives min(1.5,
    // 1.78), so 960 x 540 at y = 50. A ratio is NaN only for 0 / 0, and then the other one
    // decides.
    const float s = std::isnan(down) ? across : std::isnan(across) ? down : std::min(across, down);
    return {round_to_int((w - mw * s) / 2), round_to_int((h - mh * s) / 2), round_to_int(mw * s),
            round_to_int(mh * s)};
}

void draw_frame_outline(const OverlayRect& r, float t, const OverlayRgba& c) {
    gl().glColor4f(c.r, c.g, c.b, c.a);
    gl().glBegin(GL_QUADS);
    // Top and bottom bands take the full width and the side bands fit between them. No corner is
    // covered twice, which would show as a stronger spot with a translucent colour.
    quad(r.x, r.y, r.x + r.w, r.y + t);
    quad(r.x, r.y + r.h - t, r.x + r.w, r.y + r.h);
    quad(r.x, r.y + t, r.x + t, r.y + r.h - t);
    quad(r.x + r.w - t, r.y + t, r.x + r.w, r.y + r.h - t);
    gl().glEnd();
}

void compose_frame(Gfx& gfx) {
    // Returning here leaves the counters alone and a pending capture request waiting.
    if (gfx.movie_active) return;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(gfx.window_state.window, &dw, &dh);
    const std::vector<OverlayCommand> overlay = gfx.overlay;
    const std::optional<OverlayPointer> pointer = gfx.pointer;
    const std::optional<HighlightRect> highlight = gfx.highlight;

    const std::unique_ptr<GLES> gles = gles_context(gfx);
    // Taken before any other GL call here, so an error raised by the composition cannot be
    // mistaken for the game's.
    const GLenum game_error = gl().glGetError();

    // The game binds its colour renderbuffer before it presents.
    GLint renderbuffer = 0, width = 0, height = 0;
    gl().glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &renderbuffer);
    gl().glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
    gl().glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &height);

    const SavedBindings saved = save_and_push(false);
    // Both names are made together, so testing one is enough.
    if (gfx.compose_framebuffer == 0) {
        gl().glGenFramebuffersEXT(1, &gfx.compose_framebuffer);
        gl().glGenTextures(1, &gfx.compose_texture);
    }

    // One copy on the GPU; the game's alpha is dropped.
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, gfx.compose_framebuffer);
    // glCopyTexImage2D reads from the bound framebuffer, so the game's renderbuffer is attached to
    // one of our own first.
    gl().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                      static_cast<GLuint>(renderbuffer));
    gl().glBindTexture(GL_TEXTURE_2D, gfx.compose_texture);
    gl().glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, width, height, 0);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not be sampled.
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Framebuffer 0 is the window: drawing from here on lands in the back buffer.
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    const Letterbox box = letterbox(dw, dh);
    set_viewport(box.viewport);
    neutral_state();
    // The portrait picture turned into the landscape content area.
    gl().glRotatef(gfx.rotation, 0, 0, 1);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    static constexpr float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    textured_quad(uv);

    const float k = box.content_width / 480.0f;
    if (!overlay.empty()) {
        // Each layer drops the picture's rotation and the texturing for itself, since the layers
        // before it may be absent or have changed them.
        gl().glLoadIdentity();
        gl().glDisable(GL_TEXTURE_2D);
        set_overlay_pixel_scale(k);
        draw_overlay_commands(overlay);
    }
    if (highlight) {
        gl().glLoadIdentity();
        gl().glDisable(GL_TEXTURE_2D);
        draw_highlight(*highlight);
    }
    if (pointer) {
        gl().glLoadIdentity();
        gl().glDisable(GL_TEXTURE_2D);
        draw_pointer(*pointer, k);
    }

    // Undone in reverse: matrices and unit 0's texture while unit 0 is still active, then the
    // attribute stacks, and only then the game's active units.
    pop_matrices();
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved.texture_2d));
    gl().glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved.array_buffer));
    gl().glPopClientAttrib();
    gl().glPopAttrib();
    gl().glActiveTexture(static_cast<GLenum>(saved.active_texture));
    gl().glClientActiveTexture(static_cast<GLenum>(saved.client_active_texture));
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(saved.framebuffer));
    gl().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, static_cast<GLuint>(renderbuffer));
    drain_errors(game_error);

    capture_if_requested(gfx, dw, dh);
    SDL_GL_SwapWindow(gfx.window_state.window);
    if (gfx.presenting_in_between) ++gfx.in_between_presented;
    else ++gfx.frames_presented;
}

// Expects width * height * 3 tightly packed bytes. Unlike compose_frame it does not look at
// movie_active.
void present_movie_frame(Gfx& gfx, const uint8_t* pixels, uint32_t width, uint32_t height) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(gfx.window_state.window, &dw, &dh);
    const std::unique_ptr<GLES> gles = gles_context(gfx);
    const GLenum game_error = gl().glGetError();

    const SavedBindings saved = save_and_push(true);
    if (gfx.movie_texture == 0) gl().glGenTextures(1, &gfx.movie_texture);
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl().glBindTexture(GL_TEXTURE_2D, gfx.movie_texture);
    // Rows are unpadded: a width of 427 makes 1281 bytes, where an alignment of 4 would step 1284
    // and skew the picture.
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGB,
                      GL_UNSIGNED_BYTE, pixels);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With repeating edges, linear filtering would blend the opposite border into the outermost
    // pixels.
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The neutral state comes before the clear, so that a scissor box or a
    // colour mask the game left cannot keep old pixels in the bars.
    neutral_state();
    gl().glViewport(0, 0, dw, dh);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    set_viewport(movie_fit(dw, dh, width, height));
    // The first pixel row at the top.
    static constexpr float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    textured_quad(uv);

    pop_matrices();
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, saved.unpack_alignment);
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved.texture_2d));
    gl().glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved.array_buffer));
    gl().glPopClientAttrib();
    gl().glPopAttrib();
    gl().glActiveTexture(static_cast<GLenum>(saved.active_texture));
    gl().glClientActiveTexture(static_cast<GLenum>(saved.client_active_texture));
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(saved.framebuffer));
    drain_errors(game_error);

    capture_if_requested(gfx, dw, dh);
    SDL_GL_SwapWindow(gfx.window_state.window);
    ++gfx.frames_presented;
}

}  // namespace qvx
