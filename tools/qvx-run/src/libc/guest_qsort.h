// The guest's qsort: a stable sort of element indices that calls the guest
// comparator back, the array itself rewritten once at the end.
#pragma once

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// qsort(r0 base, r1 count, r2 size, r3 comparator): r0 becomes 0, r1 to r3
// stay. The comparator gets the addresses of two elements in r0 and r1 (r2
// and r3 as they stand) and is called like call_guest; x sorts before y only
// when it answers negative for (x, y). No call below 2 elements; insertion
// sort up to 20 (the element being inserted first); a stable merge sort
// above. An array whose bytes (count x size) pass 4 GiB is left alone.
void guest_qsort(Machine& machine, Cpu& cpu);

}  // namespace qvx
