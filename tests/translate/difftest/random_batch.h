// What the random-sequence runs share: a batch of sequences laid out one per
// code slot is translated, built into one game library and run sequence by
// sequence translated and under Unicorn; and the long-run programs' options
// and closing figure line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "diff_harness.h"

namespace qvx::difftest {

struct RandomRunResult {
    uint64_t sequences = 0;
    std::vector<std::string> mismatches;  // one report per failing sequence
};

struct SequenceBatch {
    std::vector<uint8_t> code;          // from code_base, one slot per sequence
    uint32_t code_base = 0;
    uint32_t slot = 0;                  // bytes per sequence
    std::vector<uint32_t> sizes;        // bytes of each sequence
    std::vector<GuestState> starts;
    bool thumb = false;
    bool fold_literal_loads = false;    // literal loads from the code become constants
    uint32_t return_address = 0;
    bool compare_vfp = false;
    // When not empty: both sides start every sequence with these bytes at
    // data_addr, and the first byte that differs afterwards is reported.
    uint32_t data_addr = 0;
    std::vector<uint8_t> data;
    std::function<std::string(uint32_t i)> describe;  // sequence i as a report shows it
    // When set and true for a refusal, the sequence was made to be refused.
    std::function<bool(uint32_t i, const std::string& reason)> refusal_expected;
};

// Translates the batch, builds it into dir/name.so and runs every translated
// sequence on both sides; each refusal, failed run or difference becomes one
// report in mismatches. The code is copied into mem, which the translated
// side reads.
Status run_sequence_batch(const SequenceBatch& batch, const std::string& dir, const std::string& name,
                          GuestMemory& mem, std::vector<std::string>& mismatches);

// Makes dir and the guest memory, seeds rng with seed and calls run_round
// with n sequences to make and run, at most batch a round, until count ran.
Status run_in_batches(uint32_t seed, uint64_t count, uint64_t batch, const std::string& dir,
                      const std::function<Status(std::mt19937& rng, uint32_t n, uint64_t round, GuestMemory& mem)>&
                          run_round);

// "words:" (or "halfwords:") and "start:" lines, the latter with the VFP
// state when vfp; the ARM long run replays such reports.
std::string describe_sequence(const std::vector<uint32_t>& words, const GuestState& start, bool vfp);
std::string describe_sequence(const std::vector<uint16_t>& halfwords, const GuestState& start, bool vfp);

// The long-run programs' options: --count=N, --seed=S, --dir=PATH and each
// of extra_names as --NAME=VALUE into extra; false on anything else.
struct LongRunOptions {
    uint64_t count = 100000;
    uint32_t seed = 1;
    std::string dir;
    std::map<std::string, std::string> extra;
};
bool parse_long_run_options(int argc, char** argv, const std::vector<std::string>& extra_names,
                            LongRunOptions& options);

// Prints every mismatch, the figures line when given, then the closing
// figure line scripts/difftest.sh reads; the exit status (1 on any mismatch).
int report_long_run(uint32_t seed, uint64_t sequences, const std::vector<std::string>& mismatches,
                    const std::string& figures = "");
// Prints the error; the exit status.
int long_run_failed(const std::string& error);

}  // namespace qvx::difftest
