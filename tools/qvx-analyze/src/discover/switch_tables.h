// Recognisers of compiled switch dispatches, called by the function scan at
// the dispatching instruction. Each appends a SwitchTable to the scan's result
// when it recognises the dispatch, and puts data tables into the data set.
#pragma once

#include <cstdint>

#include "discover/scan_state.h"

namespace qvx {

// tbb [pc, Rm] / tbh [pc, Rm, lsl #1] at a.
void recognise_table_branch(ScanState& s, uint32_t a, unsigned index_reg, unsigned entry_size);

// mov pc, Rm at a after an adr; false when it is no switch.
bool recognise_thumb_mov_pc(ScanState& s, uint32_t a);

// add pc, pc, Rm, lsl #2 at a, followed by a table of b instructions.
void recognise_arm_add_pc(ScanState& s, uint32_t a, unsigned index_reg);

// ldr pc, [pc, Rm, lsl #2] at a, followed by a table of addresses.
void recognise_arm_ldr_pc(ScanState& s, uint32_t a, unsigned index_reg);

}  // namespace qvx
