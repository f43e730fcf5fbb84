// The render diff of QVX_RENDER_DIFF: once, at the given frame, the game's
// draw routine is run a second time with the arguments of its latest call,
// and the guest memory words that second run changed are reported as
// ranges, to find state that drawing a frame modifies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// A run of changed words: a changed word joins the range before it when it
// lies at most 64 bytes past that range's end.
struct DiffRange {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    uint32_t words = 0;  // changed words in the range
    uint32_t first_old = 0, first_new = 0;  // the word at start, before and after
    bool operator==(const DiffRange&) const = default;
};

// The ranges of changed words between two copies of one region that starts
// at guest address base, over the shorter copy's whole words.
std::vector<DiffRange> diff_ranges(std::span<const uint8_t> before, std::span<const uint8_t> after, uint32_t base);

// Called by the run loop at every pass; runs the diff once, when a draw
// call was recorded and the current frame has reached the QVX_RENDER_DIFF
// frame. Prints the report on standard output.
void render_diff(Machine& machine, Cpu& cpu);

}  // namespace qvx
