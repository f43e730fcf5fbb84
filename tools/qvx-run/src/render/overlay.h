// The overlay canvas: 480 x 320 units of the game's landscape screen that
// the port draws its own pictures on, from lists of OverlayCommand.
// Builders never touch OpenGL: they append commands, lay text out with
// measure_overlay_text, and fade or move what they built with faded and
// transformed; the frame composition draws the list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/overlay_command.h"
// game_font_texture and game_icon_texture: the GL names of the game's menu-font
// and icon images, published by the texture upload hook, 0 while there is none.
#include "textures/published_textures.h"

namespace qvx {

// Window pixels per canvas unit: the width of the letterboxed content area
// divided by 480, stored by the frame composition before each overlay is
// drawn; 0 until the first frame. Any thread may read it.
float overlay_pixel_scale();
void set_overlay_pixel_scale(float scale);

// Draws the commands in order, later ones over earlier ones, with identity
// matrices already loaded and 2D texturing off. Main thread, GL context current.
void draw_overlay_commands(const std::vector<OverlayCommand>& commands);

// The width in canvas units that a Text command of this text and size
// covers: in the game's font while its texture and a captured font exist,
// else in the pixel font (6 dots a character less the last gap, 12 dots to
// the size). Drawing picks the font the same way.
float measure_overlay_text(std::string_view text, float size);

// Every alpha multiplied by f. A FrameRect has none and stays; a RingDisc
// becomes a Disc of its fill with alpha f, a Triangle a GradientPolygon of
// its colour with alpha f.
OverlayCommand faded(const OverlayCommand& command, float f);
// Every position p becomes (dx, dy) + s p; widths, heights, radii, outline
// thicknesses and text sizes are scaled by s. Colours, the icon's source
// rectangle and the system text's anchor stay.
OverlayCommand transformed(const OverlayCommand& command, float s, float dx, float dy);
std::vector<OverlayCommand> fade_commands(const std::vector<OverlayCommand>& commands, float f);
std::vector<OverlayCommand> transform_commands(const std::vector<OverlayCommand>& commands, float s, float dx,
                                               float dy);

// Pieces of the drawing, as pure functions.

// A row of the 5 x 7 pixel font (row 0 at the top; bit 4 the leftmost
// dot); lower case reads as upper case, anything outside the font as 0.
uint8_t pixel_font_row(char32_t c, int row);

// The triangles of a simple polygon by ear clipping, as index triples in
// drawing order; a region that cannot be clipped is left out.
std::vector<std::array<uint32_t, 3>> triangulate_polygon(const std::vector<OverlayPoint>& points);

}  // namespace qvx
