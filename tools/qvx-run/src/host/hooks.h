// Hooks at the entry of flagged game functions, and the trace list of
// QVX_TRACE_FN.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "rc_cpu.h"

namespace qvx {

// The game library's trace callback: 0 lets the function at addr run, 1
// returns from it at once.
uint32_t on_trace(Cpu* cpu, uint32_t addr);

// Adds the addresses of a QVX_TRACE_FN text to the set.
void parse_trace_fn_list(std::string_view text, std::unordered_set<uint32_t>& set);

}  // namespace qvx
