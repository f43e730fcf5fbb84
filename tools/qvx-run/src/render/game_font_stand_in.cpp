// Stand-in until the menu font capture is built: font records are ignored.
#include "render/game_font.h"

namespace qvx {

void font_hook(uint32_t, uint32_t) {}

}  // namespace qvx
