// The pieces the input step hands its frame to: the gameplay mapping (mouse
// aim, the virtual stick, the actions) and menu navigation.
#pragma once

#include <cstdint>

#include "input/input_state.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

// The knife's time-out, every frame with a window, before the mouse aim.
void knife_expiry(InputState& state, double now);
// The mouse aim smoothing: takes the frame's summed motion.
void mouse_aim(Machine& machine, InputState& state, double now, bool gameplay);
// The left stick and movement keys as a finger on touch slot 2; gameplay frames.
void virtual_stick(Machine& machine, Cpu& cpu, InputState& state);
// Presses of the game's actions and the held pad bits; both modes.
void gameplay_actions(Machine& machine, Cpu& cpu, InputState& state, uint64_t frame, double now, bool gameplay);
// Pending wheel steps as presses; gameplay frames.
void gameplay_wheel(InputState& state);
// One menu step: focus, actions, gestures and the menu overlay.
void menu_navigation(Machine& machine, Cpu& cpu, InputState& state, uint64_t frame);

}  // namespace qvx
