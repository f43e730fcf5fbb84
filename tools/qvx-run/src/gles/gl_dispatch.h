// The game's gl* calls by name: the second handler asked.
#pragma once

#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// True when name is one of the OpenGL ES functions and the call has been
// carried out.
bool gl_dispatch(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
