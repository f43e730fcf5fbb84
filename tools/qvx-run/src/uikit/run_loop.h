// The run loop that drives the game once it has launched: it returns when
// the run ends (window closed, frame limit, guest halted, or no timer for
// ten seconds).
#pragma once

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Called by UIApplicationMain on the game's Cpu once the delegate has had
// its launch message.
void run_loop(Machine& machine, Cpu& cpu);

}  // namespace qvx
