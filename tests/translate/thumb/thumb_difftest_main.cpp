// Long differential runs of random Thumb and Thumb-2 sequences:
//   thumb_difftest [--count=N] [--seed=S] [--dir=PATH]
// prints every mismatch, the IT blocks run and the branches into IT blocks
// refused as they must be, then the number of sequences; exit 1 on any
// mismatch.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "difftest/random_batch.h"
#include "thumb_random.h"

int main(int argc, char** argv) {
    qvx::difftest::LongRunOptions o;
    o.dir = "thumb-difftest-work";
    if (!qvx::difftest::parse_long_run_options(argc, argv, {}, o)) {
        std::fprintf(stderr, "usage: thumb_difftest [--count=N] [--seed=S] [--dir=PATH]\n");
        return 2;
    }
    auto r = qvx::difftest::run_random_thumb_sequences(o.seed, o.count, o.dir);
    if (!r) return qvx::difftest::long_run_failed(r.error());
    return qvx::difftest::report_long_run(
        o.seed, r->sequences, r->mismatches,
        fmt::format("seed {}: {} IT blocks, {} branches into IT blocks refused", o.seed, r->it_blocks,
                    r->refused_as_expected));
}
