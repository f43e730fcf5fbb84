// The game's menu font, captured from its own font records so the overlay
// can draw text the way the game does.
#pragma once

#include <cstdint>

namespace qvx {

// Called at the entry of the game's two font functions with the entry
// address and r0, the font record: at 0x282B4 the record is parsed at once,
// at 0x2844C it is queued for later; other addresses do nothing.
void font_hook(uint32_t pc, uint32_t r0);

}  // namespace qvx
