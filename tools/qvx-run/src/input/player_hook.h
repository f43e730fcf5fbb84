// Pad presses into the game, at the entry of its player updates.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

struct Machine;

// Guest places of the supported release.
inline constexpr uint32_t PLAYER_UPDATE = 0x8FFB4;        // once per game step in gameplay
inline constexpr uint32_t PLAYER_STATE_SETTER = 0x89A4C;  // the new state in r1
inline constexpr uint32_t PLAYER_GUN_BUTTON = 0x1DC3C8;   // word: the gun-button object, 0 for none
inline constexpr uint32_t PLAYER_PRESSED_WORD = 0x1DC3DC; // bits that act once
inline constexpr uint32_t PLAYER_HELD_WORD = 0x1DC3E0;    // bits that act while set

// Called at the entry of 0x8FFB4 and 0x89A4C with the current frame (the
// presented-frame counter, 0 without a window), the address and a copy of
// r0 to r3; writes the held and pressed pad bits into guest memory and
// changes no register. It takes no lock of the input step, which may be
// running the guest code that got here. With QVX_PLAYERLOG set (read once)
// it prints the game's state and weapon changes and every press it hands
// over.
void player_hook(Machine& machine, uint64_t frame, uint32_t addr, const std::array<uint32_t, 4>& regs);

// The end-of-run summary of the input log: the press counts, then every
// stored line indented by two spaces.
void print_input_summary();

}  // namespace qvx
