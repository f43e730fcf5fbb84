// Pad presses into the game, at the entry of its player updates.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

struct Machine;

// Called at the entry of 0x8FFB4 and 0x89A4C with the current frame (the
// presented-frame counter, 0 without a window), the address and a copy of
// r0 to r3; writes the held and pressed pad bits into guest memory and
// changes no register.
void player_hook(Machine& machine, uint64_t frame, uint32_t addr, const std::array<uint32_t, 4>& regs);

}  // namespace qvx
