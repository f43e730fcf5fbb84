// The compiler-runtime helpers: always served by the host, also where an
// image carries its own copy of one.
#pragma once

#include <string_view>

#include "macho/helper_names.h"  // COMPILER_RT_FUNCTION_NAMES
#include "rc_cpu.h"

namespace qvx {

// Runs the helper of that name on the soft-float convention: 32-bit
// arguments in r0 and r1, 64-bit ones (integers and doubles) as the pairs
// r0:r1 and r2:r3, low word first; the result in r0 and r1 (r1 = 0 for a
// 32-bit one). False, with nothing changed, for any other name.
bool compiler_rt_call(Cpu& cpu, std::string_view name);

}  // namespace qvx
