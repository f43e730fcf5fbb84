// Settings of the run loop read once from the environment.
#pragma once

#include <cstdint>

namespace qvx {

// The number of in-between frames shown per game step, fixed at first use:
// QVX_EXTRA_RENDER when it is an unsigned 32-bit decimal (an optional
// leading '+'), otherwise --fps / 20 - 1 (2 at 60, 1 at 40, 0 at 20).
uint32_t extra_render_count();
// The same rule on the variable's value (null when unset) and a frame rate.
uint32_t extra_render_count_from(const char* value, uint32_t fps);

}  // namespace qvx
