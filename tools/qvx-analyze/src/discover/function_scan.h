// What one linear scan of a function finds: direct calls and tail branches,
// switch tables, PC-relative literals and address computations, and every
// indirect call or jump with what the register it goes through holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "macho/macho_image.h"

namespace qvx {

struct CallSite {
    uint32_t target = 0;
    bool thumb = false;  // instruction set of the target
    bool tail = false;   // plain branch out of the function, not a call with link
};

// A literal added to the PC: the instruction's address and the address it computes.
struct PicPair {
    uint32_t at = 0;
    uint32_t value = 0;
};

struct IndirectBranch {
    std::string kind;  // "unknown", "deref", "field", "virtual", "computed" or "import"
    uint32_t at = 0;
    int32_t offset = 0;  // for "field" and "virtual"
    uint32_t addr = 0;   // for "computed" and "import"
    bool jump = false;   // bx (true) or blx (false)
};

struct SwitchTable {
    std::vector<uint32_t> targets;           // one per entry read, in table order
    std::optional<uint32_t> cases_from_cmp;  // compare value + 1 when a compare bounded it
    std::string kind;  // "thumb_tbb", "thumb_tbh", "thumb_mov_pc", "arm_add_pc", "arm_ldr_pc"
    uint32_t addr = 0;   // the dispatching instruction
    uint32_t table = 0;  // the first entry
};

struct FunctionScan {
    std::vector<CallSite> call_sites;
    std::vector<SwitchTable> switch_tables;
    std::vector<uint32_t> literal_values;
    std::vector<PicPair> pic_pairs;
    std::vector<IndirectBranch> indirect_branches;
    uint32_t register_calls = 0;  // blx Rm
    uint32_t register_jumps = 0;  // bx Rm (not lr) and unrecognised Thumb mov pc, Rm
};

// Scans [start, end) as Thumb or ARM code, one instruction after the other in
// address order. Stops the program when an instruction is not file-backed.
FunctionScan scan_function(const MachoImage& image, uint32_t start, uint32_t end, bool thumb);

}  // namespace qvx
