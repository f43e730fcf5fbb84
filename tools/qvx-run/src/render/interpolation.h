// Frame interpolation between game frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Sets up interpolation once, before the run loop's first pass; the guest
// functions whose entry it needs hooked (none when interpolation is off).
std::vector<uint32_t> interp_init(Machine& machine);

// The hook at the entry of one of the interpolated functions, in ordinary
// and extra render passes alike; may rewrite registers and guest memory.
void interp_hook(Machine& machine, Cpu& cpu, uint32_t addr);

// The one-line summary of the interpolation counters, or none when
// interpolation is off.
std::optional<std::string> interp_stats();

}  // namespace qvx
