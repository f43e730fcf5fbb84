// Random ARM instruction sequences for the differential run: every
// data-processing, multiply, extend, bit-field, byte-reverse and status form,
// conditional execution and forward branches, ending in bx lr.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "random_batch.h"

namespace qvx::difftest {

// Architecturally defined words only; r14 and r15 are never written, so the
// final bx lr returns on both sides.
std::vector<uint32_t> random_arm_sequence(std::mt19937& rng, int length);

// A start state with edge values mixed into random registers and flags;
// lr holds return_address.
GuestState random_start_state(std::mt19937& rng, uint32_t return_address);

// Runs given sequences (as the mismatch reports print them) instead of
// random ones.
struct GivenSequence {
    std::vector<uint32_t> words;
    GuestState start;
};
Result<RandomRunResult> run_given_sequences(const std::vector<GivenSequence>& given, const std::string& dir);

// Translates, builds and runs count sequences from seed in batches inside
// dir, each against Unicorn.
Result<RandomRunResult> run_random_sequences(uint32_t seed, uint64_t count, const std::string& dir,
                                             uint64_t batch = 1000);

}  // namespace qvx::difftest
