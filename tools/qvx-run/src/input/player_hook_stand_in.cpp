// Stand-in until the pad input is built: nothing is pressed.
#include "input/player_hook.h"

namespace qvx {

void player_hook(Machine&, uint64_t, uint32_t, const std::array<uint32_t, 4>&) {}

}  // namespace qvx
