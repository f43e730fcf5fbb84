// Presentation: the game's finished frame (or a movie frame) turned into the
// window image, letterboxed and rotated, with the port's overlay, the focus
// highlight and the menu pointer on top; every piece of OpenGL state touched
// is put back before the buffers are swapped. Nothing else swaps buffers.
#pragma once

#include <cstdint>

#include "render/overlay_command.h"
#include "render/window.h"

namespace qvx {

// For every present while the window exists: the game's colour renderbuffer,
// bound when it presents, into the window. Does nothing while a movie owns
// the window.
void compose_frame(Gfx& gfx);

// A decoded movie frame of width x height RGB triples, rows top to bottom,
// fitted into the window.
void present_movie_frame(Gfx& gfx, const uint8_t* pixels, uint32_t width, uint32_t height);

// The outline of a canvas rectangle as four bands of the given thickness,
// in the colour given; the caller has set identity matrices and blending.
void draw_frame_outline(const OverlayRect& rect, float thickness, const OverlayRgba& colour);

// Pieces of the above, as pure functions.

struct ViewportRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewportRect&) const = default;
};

// The 3:2 content area of a drawable of dw x dh pixels, centred, with its
// unrounded width (window pixels across the 480-unit canvas).
struct Letterbox {
    ViewportRect viewport;
    float content_width = 0;
    float content_height = 0;
};
Letterbox letterbox(int32_t dw, int32_t dh);

// A movie of width x height scaled to fit a drawable of dw x dh, centred.
ViewportRect movie_fit(int32_t dw, int32_t dh, uint32_t width, uint32_t height);

// The nearest integer, halves away from zero, saturated to 32 bits; NaN gives 0.
int32_t round_to_int(double value);

}  // namespace qvx
