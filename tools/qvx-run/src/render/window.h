// The window and rendering state. The machine state holds it as an optional:
// absent until the game creates its EAGL context.
#pragma once

#include <cstdint>

namespace qvx {

struct Gfx {
    uint64_t frames_presented = 0;      // game (and movie) frames on screen; the frame number
    uint64_t in_between_presented = 0;  // in-between frames on screen
    bool presenting_in_between = false;  // set around an in-between frame
};

}  // namespace qvx
