// The overlay canvas: 480 x 320 units of the game's landscape screen that
// the port draws its own pictures on, from lists of OverlayCommand.
#pragma once

#include <vector>

#include "render/overlay_command.h"

namespace qvx {

// Window pixels per canvas unit: the width of the letterboxed content area
// divided by 480, stored by the frame composition before each overlay is
// drawn; 0 until the first frame. Any thread may read it.
float overlay_pixel_scale();
void set_overlay_pixel_scale(float scale);

// Draws the commands in order, later ones over earlier ones, with identity
// matrices already loaded and 2D texturing off. Main thread, GL context current.
void draw_overlay_commands(const std::vector<OverlayCommand>& commands);

}  // namespace qvx
