// The overlay's draw list in immediate-mode OpenGL: one batch per command,
// blending and texturing switched on only around the commands that use them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "gles/gl2_functions.h"
#include "render/game_font.h"
#include "render/overlay.h"
#include "render/system_text.h"
#include "support/utf8.h"

namespace qvx {

namespace {

// The 5 x 7 pixel font, one table of 151 bytes per glyph row, indexed by
// code point - 33 (U+0021 to U+00B7).
constexpr char32_t kFirstGlyph = 33;
constexpr size_t kGlyphCount = 151;

// Bit 0x10 of a row is its leftmost dot and 0x01 its rightmost, with rows[0] at the top. 'L' is
// six rows of 0x10, the stem, and then 0x1F, the full-width foot.
struct GlyphRows {
    char32_t c;
    uint8_t rows[7];
};

// Lower-case letters need no entries, since pixel_font_row folds them to capitals. A code point
// without an entry draws no dots but still takes up a cell in PixelText, which is how a space
// works. Each code must lie from 33 to 183, because make_tables turns it into an index by
// subtracting kFirstGlyph.
constexpr GlyphRows kGlyphs[] = {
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

// Zero-filled first, so slots that no glyph claims read as blank rows.
struct PixelFontTables {
    uint8_t rows[7][kGlyphCount] = {};
};

// Evaluated at compile time, so an entry outside the table range stops the build instead of
// writing out of bounds. U+00B7 is 183 and lands in slot 150, the last one.
constexpr PixelFontTables make_tables() {
    PixelFontTables t;
    for (const GlyphRows& g : kGlyphs)
        for (int r = 0; r < 7; ++r) t.rows[r][g.c - kFirstGlyph] = g.rows[r];
    return t;
}

constexpr PixelFontTables kPixelFont = make_tables();

const GL2Functions& gl() { return gl2(); }

// Maps canvas units to GL's -1 to 1 range and flips y: (0, 0) becomes (-1, 1), (240, 160) becomes
// (0, 0) and (480, 320) becomes (1, -1). The current matrices still apply to the result, so it
// lands as computed only while they are identity.
void vertex(float x, float y) { gl().glVertex2f(x / 480.0f * 2.0f - 1.0f, 1.0f - y / 320.0f * 2.0f); }

// Emits four vertices only, so callers can put many quads into one glBegin(GL_QUADS) batch. The
// corners must follow the outline; swapping two of them would cross the sides.
void quad(float x0, float y0, float x1, float y1) {
    vertex(x0, y0);
    vertex(x1, y0);
    vertex(x1, y1);
    vertex(x0, y1);
}

// Each glTexCoord2f has to come before its vertex, because glVertex2f takes the texture coordinate
// current at that moment.
void textured_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    gl().glTexCoord2f(u0, v0);
    vertex(x0, y0);
    gl().glTexCoord2f(u1, v0);
    vertex(x1, y0);
    gl().glTexCoord2f(u1, v1);
    vertex(x1, y1);
    gl().glTexCoord2f(u0, v1);
    vertex(x0, y1);
}

void colour(const OverlayRgba& c) { gl().glColor4f(c.r, c.g, c.b, c.a); }
// glColor3f sets alpha to 1, so an RGB colour also clears any alpha left by the previous command.
void colour(const OverlayRgb& c) { gl().glColor3f(c.r, c.g, c.b); }

// Straight alpha: a source alpha of 0.25 gives a quarter source and three quarters of what is
// already there. Each caller turns blending off again, since FrameRect, RingDisc and Triangle draw
// without setting it.
void blend_on() {
    gl().glEnable(GL_BLEND);
    gl().glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// GL_MODULATE multiplies each texel by the current colour, so the command's colour tints the
// picture and its alpha fades it.
void texture_on(uint32_t texture) {
    gl().glEnable(GL_TEXTURE_2D);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// t = 0 gives top and t = 1 gives bottom. t is not limited here, so callers keep it in range.
OverlayRgba mix(const OverlayRgba& top, const OverlayRgba& bottom, float t) {
    return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
            top.a + (bottom.a - top.a) * t};
}

// A fan around the centre through `count` points of the circle.
void circle_fan(OverlayPoint centre, float radius, int segments) {
    gl().glBegin(GL_TRIANGLE_FAN);
    vertex(centre.x, centre.y);
    // The loop includes i == segments, whose angle is a full turn, so the last rim point meets the
    // first and closes the fan. With 24 segments that is 25 rim points.
    for (int i = 0; i <= segments; ++i) {
        const double a = static_cast<double>(i) / segments * 2 * std::numbers::pi;
        vertex(centre.x + static_cast<float>(std::cos(a)) * radius, centre.y + static_cast<float>(std::sin(a)) * radius);
    }
    gl().glEnd();
}

// Casting a NaN or an out-of-range double to int32_t is undefined in C++, so those cases are
// settled before the cast: NaN gives 0 and large values stop at the type's limits. Halves round
// away from zero, 2.5 to 3.
int32_t nearest_int(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Declared early because Text and SystemText fall back to a simpler command through it.
void draw_one(const OverlayCommand& command);

void draw(const FillRect& c) {
    blend_on();
    colour(c.color);
    gl().glBegin(GL_QUADS);
    quad(c.rect.x, c.rect.y, c.rect.x + c.rect.w, c.rect.y + c.rect.h);
    gl().glEnd();
    gl().glDisable(GL_BLEND);
}

// Four bars that grow inwards from the rectangle's edges: top, bottom, left, right. They overlap
// in the corners, which does not show because they are drawn opaque in one colour.
void draw(const FrameRect& c) {
    const OverlayRect& r = c.rect;
    const float t = c.thickness;
    colour(c.color);
    gl().glBegin(GL_QUADS);
    quad(r.x, r.y, r.x + r.w, r.y + t);
    quad(r.x, r.y + r.h - t, r.x + r.w, r.y + r.h);
    quad(r.x, r.y, r.x + t, r.y + r.h);
    quad(r.x + r.w - t, r.y, r.x + r.w, r.y + r.h);
    gl().glEnd();
}

// The outline is a full disc 1.2 units larger, and the fill covers all but its rim. Drawing them
// in the other order would hide the fill.
void draw(const RingDisc& c) {
    colour(c.outline);
    circle_fan(c.centre, c.radius + 1.2f, 28);
    colour(c.fill);
    circle_fan(c.centre, c.radius, 28);
}

void draw(const Triangle& c) {
    colour(c.color);
    gl().glBegin(GL_TRIANGLES);
    vertex(c.a.x, c.a.y);
    vertex(c.b.x, c.b.y);
    vertex(c.c.x, c.c.y);
    gl().glEnd();
}

void draw(const PixelText& c) {
    const float s = c.dot_size;
    // Seven dot rows are centred on centre_y, so the top is 3.5 dots above it: a centre of 100
    // with dot size 2 starts at 93.
    const float top = c.centre_y - 3.5f * s;
    blend_on();
    colour(c.color);
    gl().glBegin(GL_QUADS);
    float i = 0;
    for (char32_t ch : utf8_to_code_points(c.text)) {
        for (int r = 0; r < 7; ++r) {
            const uint8_t bits = pixel_font_row(ch, r);
            for (int col = 0; col < 5; ++col) {
                if ((bits & (0x10 >> col)) == 0) continue;
                // A cell is six dots wide, five for the glyph and one for the gap. With left_x 10
                // and dot size 2, the second character starts at 22. measure_overlay_text relies
                // on the same pitch.
                const float x = c.left_x + s * (6 * i + static_cast<float>(col));
                const float y = top + static_cast<float>(r) * s;
                quad(x, y, x + s, y + s);
            }
        }
        i += 1;
    }
    gl().glEnd();
    gl().glDisable(GL_BLEND);
}

void draw(const GradientRoundRect& c) {
    const OverlayRect& q = c.rect;
    // Limits the radius to half the shorter side so that opposite arcs cannot cross: a box 40 by
    // 10 with radius 8 gets 5.
    const float r = std::min({c.corner_radius, q.w / 2, q.h / 2});
    // Colour depends only on height within the box, and GL blends it between vertices. The clamp
    // absorbs rounding that puts an arc point slightly outside the box.
    auto shaded_vertex = [&](float x, float y) {
        colour(mix(c.top, c.bottom, std::clamp((y - q.y) / q.h, 0.0f, 1.0f)));
        vertex(x, y);
    };
    blend_on();
    gl().glShadeModel(GL_SMOOTH);
    gl().glBegin(GL_TRIANGLE_FAN);
    shaded_vertex(q.x + q.w / 2, q.y + q.h / 2);
    // With y pointing down, growing angles run clockwise on screen, so 180 to 270 is the top-left
    // arc. The corners are listed clockwise as well; the straight sides arise between the last
    // point of one arc and the first of the next.
    const struct {
        float cx, cy, from;
    } corners[] = {{q.x + r, q.y + r, 180}, {q.x + q.w - r, q.y + r, 270},
                   {q.x + q.w - r, q.y + q.h - r, 0}, {q.x + r, q.y + q.h - r, 90}};
    for (const auto& corner : corners)
        for (int k = 0; k <= 8; ++k) {
            // Nine points, eight steps of 11.25 degrees, span the 90 degrees of a corner.
            const double a = (corner.from + k * 11.25) * std::numbers::pi / 180;
            shaded_vertex(corner.cx + static_cast<float>(std::cos(a)) * r,
                          corner.cy + static_cast<float>(std::sin(a)) * r);
        }
    const double a = std::numbers::pi;  // the first arc point closes the fan
    shaded_vertex(corners[0].cx + static_cast<float>(std::cos(a)) * r, corners[0].cy + static_cast<float>(std::sin(a)) * r);
    gl().glEnd();
    gl().glDisable(GL_BLEND);
}

void draw(const Disc& c) {
    blend_on();
    colour(c.color);
    circle_fan(c.centre, c.radius, 24);
    gl().glDisable(GL_BLEND);
}

void draw_in_game_font(const Text& c, const GameFont& font, uint32_t texture) {
    // Converts font texels to canvas units so that a line is c.size tall. With a line height of 32
    // and size 16 the scale is 0.5, and a glyph 10 texels wide advances the pen by 5 units.
    const float scale = c.size / font.line_height;
    const float top = c.centre_y - c.size / 2;
    texture_on(texture);
    blend_on();
    const std::u32string text = utf8_to_code_points(c.text);
    // The dark shadow goes first, shifted right and down by 6 % of the size, 1.2 units at size 20,
    // and the text then covers it. Its alpha follows the text's alpha, so both fade together.
    const struct {
        float d;
        OverlayRgba colour;
    } passes[] = {{0.06f * c.size, {0, 0.03f, 0.03f, 0.7f * c.color.a}}, {0, c.color}};
    for (const auto& pass : passes) {
        colour(pass.colour);
        gl().glBegin(GL_QUADS);
        float pen = c.left_x + pass.d;
        const float y = top + pass.d;
        for (char32_t ch : text) {
            const FontGlyph* g = font_glyph(font, ch);
            // A character missing from the font takes no width here, unlike in the pixel font.
            if (g == nullptr) continue;
            textured_quad(pen, y, pen + g->width * scale, y + c.size, g->x / font.texture_width,
                          g->y / font.texture_height, (g->x + g->width) / font.texture_width,
                          (g->y + font.line_height) / font.texture_height);
            pen += g->width * scale;
        }
        gl().glEnd();
    }
    gl().glDisable(GL_BLEND);
    gl().glDisable(GL_TEXTURE_2D);
}

// The game font needs both its texture and its metrics; if either is absent the pixel font stands
// in with twelve dots to the size. Size 24 gives dots of 2 units and letters 14 units tall.
// measure_overlay_text makes the same choice, so widths agree with what is drawn.
void draw(const Text& c) {
    if (const uint32_t texture = game_font_texture().load(); texture != 0)
        if (const auto font = current_font()) return draw_in_game_font(c, *font, texture);
    draw_one(PixelText{c.text, c.left_x, c.centre_y, c.color, c.size / 12});
}

void draw(const GradientPolygon& c) {
    // The gradient spans the polygon's own height. NaN heights are skipped so they cannot upset
    // the range.
    float miny = std::numeric_limits<float>::infinity(), maxy = -std::numeric_limits<float>::infinity();
    for (const OverlayPoint& p : c.points) {
        if (std::isnan(p.y)) continue;
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    blend_on();
    gl().glShadeModel(GL_SMOOTH);
    gl().glBegin(GL_TRIANGLES);
    for (const auto& triangle : triangulate_polygon(c.points))
        for (uint32_t index : triangle) {
            const OverlayPoint& p = c.points[index];
            // A polygon with no height would divide by zero, so it takes the top colour
            // throughout.
            colour(mix(c.top, c.bottom, maxy > miny ? (p.y - miny) / (maxy - miny) : 0.0f));
            vertex(p.x, p.y);
        }
    gl().glEnd();
    gl().glDisable(GL_BLEND);
}

void draw(const IconQuad& c) {
    const uint32_t texture = game_icon_texture().load();
    // Without the icon texture nothing is drawn; there is no fallback for icons.
    if (texture == 0) return;
    const OverlayRect& d = c.destination;
    const OverlayRect& s = c.source;
    texture_on(texture);
    blend_on();
    colour(c.tint);
    gl().glBegin(GL_QUADS);
    // Dividing by 512 and 256 turns source texels into texture coordinates: x = 128 becomes 0.25.
    textured_quad(d.x, d.y, d.x + d.w, d.y + d.h, s.x / 512, s.y / 256, (s.x + s.w) / 512, (s.y + s.h) / 256);
    gl().glEnd();
    gl().glDisable(GL_BLEND);
    gl().glDisable(GL_TEXTURE_2D);
}

void draw(const SystemText& c) {
    const float scale = overlay_pixel_scale();
    const bool bold = c.bold != 0;
    // Sized by the face's own capital height, so capitals are `size` units tall.
    const float cap = system_text_cap_height(bold).value_or(0.716f);
    // Em size in pixels that makes capitals c.size units tall. Size 10 at scale 2 with a capital
    // height of 0.716 gives 20 / 0.716 = 27.9, so 28.
    const int32_t px = nearest_int(static_cast<double>(c.size) * scale / cap);
    std::optional<SystemTextTexture> texture;
    if (scale > 0 && px > 0) texture = system_text_texture(c.text, px, bold);
    if (!texture) {
        // Text has only a left edge, so the width is measured first and the anchor resolved here.
        // A width of 60 anchored at 0.5 starts 30 units left of anchor_x.
        const float w2 = measure_overlay_text(c.text, 2 * c.size);
        draw_one(Text{c.text, c.anchor_x - c.horizontal_anchor * w2, c.centre_y, c.color, 2 * c.size});
        return;
    }
    const auto w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
    // Rounds to a whole pixel, so that texels fall on pixels one to one and linear filtering does
    // not blur the letters.
    auto snap = [scale](float v) { return static_cast<float>(std::round(v * scale)) / scale; };
    // Leaves the texture's 2-pixel margins out of the alignment. At scale 2, a 104-pixel texture
    // centred on 240 starts at 240 - 1 - 25 = 214; the quad ends at 266, with its middle on 240.
    const float left = snap(c.anchor_x - 2 / scale - c.horizontal_anchor * (w - 4) / scale);
    // baseline - cap * px is the texture row where capitals begin. That row is placed at centre_y
    // - size / 2, which centres capitals, not the whole bitmap, on centre_y.
    const float top =
        snap((c.centre_y - c.size / 2) - (static_cast<float>(texture->baseline) - cap * static_cast<float>(px)) / scale);
    texture_on(texture->texture);
    blend_on();
    colour(c.color);
    gl().glBegin(GL_QUADS);
    textured_quad(left, top, left + w / scale, top + h / scale, 0, 0, 1, 1);
    gl().glEnd();
    gl().glDisable(GL_BLEND);
    gl().glDisable(GL_TEXTURE_2D);
}

// Must stay below every draw overload. The command types belong to qvx, so argument-dependent
// lookup does not search the unnamed namespace, and the lambda sees only overloads declared before
// it.
void draw_one(const OverlayCommand& command) {
    std::visit([](const auto& c) { draw(c); }, command);
}

}  // namespace

uint8_t pixel_font_row(char32_t c, int row) {
    if (row < 0 || row >= 7) return 0;
    // The lower-case slots are blank, so without this fold such letters would vanish.
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c < kFirstGlyph || c >= kFirstGlyph + kGlyphCount) return 0;
    return kPixelFont.rows[row][c - kFirstGlyph];
}

// Ear clipping: repeatedly cuts off a convex corner whose triangle holds no other vertex, until
// three vertices remain. The triples index into points, so the caller can look up positions for
// colouring. A simple polygon of n points gives n - 2 triangles; fewer than three points give
// none.
std::vector<std::array<uint32_t, 3>> triangulate_polygon(const std::vector<OverlayPoint>& points) {
    std::vector<std::array<uint32_t, 3>> triangles;
    const size_t n = points.size();
    if (n <= 2) return triangles;
    float area = 0;
    for (size_t i = 0; i < n; ++i) {
        const OverlayPoint& p = points[i];
        const OverlayPoint& q = points[(i + 1) % n];
        area += p.x * q.y - p.y * q.x;
    }
    // The sum is twice the signed area, and its sign tells the winding. Multiplying later cross
    // products by it lets both windings share one set of tests.
    const float orientation = area < 0 ? -1.0f : 1.0f;
    std::vector<uint32_t> list(n);
    for (size_t i = 0; i < n; ++i) list[i] = static_cast<uint32_t>(i);

    auto same = [](const OverlayPoint& p, const OverlayPoint& q) { return p.x == q.x && p.y == q.y; };
    // Points on an edge count as inside, so a vertex that only touches the candidate triangle also
    // blocks it.
    auto inside_or_on = [orientation](const OverlayPoint& p, const OverlayPoint& a, const OverlayPoint& b,
                                      const OverlayPoint& c) {
        return ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y)) * orientation >= 0 &&
               ((p.y - b.y) * (c.x - b.x) - (p.x - b.x) * (c.y - b.y)) * orientation >= 0 &&
               ((p.y - c.y) * (a.x - c.x) - (p.x - c.x) * (a.y - c.y)) * orientation >= 0;
    };
    const uint64_t max_scans = uint64_t{n} * n;
    uint64_t scans = 0;
    while (list.size() >= 4 && scans < max_scans) {
        ++scans;
        const size_t m = list.size();
        bool clipped = false;
        for (size_t i = 0; i < m; ++i) {
            const uint32_t prev = list[(i + m - 1) % m], cur = list[i], next = list[(i + 1) % m];
            const OverlayPoint &a = points[prev], &b = points[cur], &c = points[next];
            // Zero or negative means a straight or inward corner, which cannot be an ear.
            if (((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * orientation <= 0) continue;
            bool empty = true;
            for (uint32_t k : list) {
                const OverlayPoint& p = points[k];
                // Compares positions instead of indices, so a repeated point that coincides with a
                // corner does not block the ear.
                if (same(p, a) || same(p, b) || same(p, c)) continue;
                if (inside_or_on(p, a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            triangles.push_back({prev, cur, next});
            list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            clipped = true;
            // The erase shifts the list and makes m stale, so the search starts again from the
            // first vertex.
            break;
        }
        // No ear was found, as can happen with self-crossing or degenerate outlines; the triangles
        // cut so far are still returned.
        if (!clipped) return triangles;
    }
    if (list.size() == 3) triangles.push_back({list[0], list[1], list[2]});
    return triangles;
}

// Vector order is paint order: later commands cover earlier ones.
void draw_overlay_commands(const std::vector<OverlayCommand>& commands) {
    for (const OverlayCommand& command : commands) draw_one(command);
}

}  // namespace qvx
