// Whether a code pointer (a word in data, a PC-relative literal) is the start
// of a function not yet known: the code around its target must say so.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "discover/data_records.h"
#include "discover/function_map.h"
#include "macho/macho_image.h"

namespace qvx {

using AddressSet = std::unordered_set<uint32_t>;

// True when p gives the new function {p.target, p.thumb}. switch_cases holds
// the case targets of the pass's scans, pic_targets the targets of its "pic"
// pointers. Never reads outside the file-backed bytes.
bool pointer_starts_function(const MachoImage& image, const CodePointerEntry& p,
                             const FunctionMap& map, const std::vector<Extent>& extents,
                             const AddressSet& switch_cases, const AddressSet& pic_targets);

// The ARM code that begins at start ends right before addr: the last code
// word before addr (literal pools skipped) returns or branches away, and
// addr is not inside an add-pc switch's case table. False for Thumb.
bool arm_ends_before(const MachoImage& image, uint32_t start, uint32_t addr, bool thumb);

// The stricter test for addr inside the ARM extent [start, end): no branch of
// the extent lands on addr, addr is no padding, and the code before it ends
// with a return.
bool arm_function_ends_at(const MachoImage& image, uint32_t start, uint32_t end, uint32_t addr,
                          bool thumb);

}  // namespace qvx
