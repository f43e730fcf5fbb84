/*
 * Settles how many in-between frames follow a game step.
 */
#include "uikit/run_loop_settings.h"

#include <cstdlib>

#include "host/run_options.h"
#include "host/settings.h"

namespace qvx {

uint32_t extra_render_count_from(const char* value, uint32_t fps) {
    if (value)
        if (std::optional<uint32_t> n = parse_u32(value)) return *n;
    // The check keeps the unsigned subtraction from wrapping: 15 / 20 - 1 would be 4294967295.
    return fps >= 20 ? fps / 20 - 1 : 0;
}

uint32_t extra_render_count() {
    static const uint32_t count = extra_render_count_from(std::getenv("QVX_EXTRA_RENDER"), fps_setting());
    return count;
}

}  // namespace qvx
