// The game's menu layouts, read at the entry of its pane-draw routine so the
// controls know where the game's own buttons are.
#pragma once

#include <cstdint>

namespace qvx {

struct Machine;

// In an ordinary pass: reads the layout below the pane being drawn.
void layout_draw_hook(Machine& machine, uint32_t pane);

// In an extra pass: hides the pane again when it was hidden in the real
// frame under the same name; true when it did.
bool rehide_recorded_pane(Machine& machine, uint32_t pane);

// In an extra pass, when rehide_recorded_pane answered false: walks the
// pane's tree from the given depth, hiding what the real frame hid.
void walk_layout_replay(Machine& machine, uint32_t pane, uint32_t depth);

}  // namespace qvx
