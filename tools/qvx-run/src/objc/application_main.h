// UIApplicationMain: the application and its delegate, the launch message
// and the run loop; returns when the run loop has ended.
#pragma once

#include "rc_cpu.h"

namespace qvx {

struct Machine;

void ui_application_main(Machine& machine, Cpu& cpu);

}  // namespace qvx
