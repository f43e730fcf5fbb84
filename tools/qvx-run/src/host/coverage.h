// Coverage of translated game functions, from the flag table's "ran" bits.
#pragma once

namespace qvx {

// Writes the coverage file of --coverage=, when one was given.
void write_coverage();

}  // namespace qvx
