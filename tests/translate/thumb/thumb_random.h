// Random Thumb and Thumb-2 instruction sequences for the differential run:
// 16-bit and 32-bit register forms, forward branches (CBZ/CBNZ, B, B.W,
// conditional), early returns, and IT blocks with then and else slots and a
// branch or return in the last slot. A few sequences branch into the middle
// of an IT block, which the translator must refuse. Loads and stores go to
// a data block compared afterwards (STREX left out: Unicorn's fails where
// ours always succeeds), and literal loads read the code.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvx::difftest {

struct ThumbSequence {
    std::vector<uint16_t> halves;  // ends in bx lr
    // Set when a branch lands inside an IT block: the translation must be
    // refused with "overlapping instructions at" this address offset.
    bool into_it_block = false;
    uint32_t into_offset = 0;
};

ThumbSequence random_thumb_sequence(std::mt19937& rng, int length);

struct ThumbRunResult {
    uint64_t sequences = 0;
    uint64_t it_blocks = 0;         // IT blocks in the sequences run
    uint64_t refused_as_expected = 0;  // branches into an IT block
    std::vector<std::string> mismatches;
};

// Translates, builds and runs count sequences from seed in batches inside
// dir, each against Unicorn.
Result<ThumbRunResult> run_random_thumb_sequences(uint32_t seed, uint64_t count, const std::string& dir,
                                                  uint64_t batch = 1000);

}  // namespace qvx::difftest
