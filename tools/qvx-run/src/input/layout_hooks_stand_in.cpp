// Stand-ins until the layout reader is built: layouts are not read.
#include "input/layout_hooks.h"

namespace qvx {

void layout_draw_hook(Machine&, uint32_t) {}

bool rehide_recorded_pane(Machine&, uint32_t) { return false; }

void walk_layout_replay(Machine&, uint32_t, uint32_t) {}

}  // namespace qvx
