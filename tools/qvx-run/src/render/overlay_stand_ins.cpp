// Stand-in until the overlay drawing is built: the scale is kept, and the
// draw list draws nothing.
#include <atomic>

#include "render/overlay.h"

namespace qvx {

namespace {
std::atomic<float> g_overlay_pixel_scale{0};
}

float overlay_pixel_scale() { return g_overlay_pixel_scale.load(); }
void set_overlay_pixel_scale(float scale) { g_overlay_pixel_scale.store(scale); }

void draw_overlay_commands(const std::vector<OverlayCommand>&) {}

}  // namespace qvx
