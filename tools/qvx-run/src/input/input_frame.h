// The per-frame input step, once per pass of the run loop: folds the pass's
// input events into the input state, delivers the scripted touches, picks
// gameplay or menu for the frame and hands it on.
#pragma once

#include <vector>

#include "input/input_event.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

void input_frame(Machine& machine, Cpu& cpu, std::vector<InputEvent> events);

}  // namespace qvx
