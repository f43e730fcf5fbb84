// Long differential runs of random Thumb and Thumb-2 sequences:
//   thumb_difftest [--count=N] [--seed=S] [--dir=PATH]
// prints every mismatch, the IT blocks run and the branches into IT blocks
// refused as they must be, then the number of sequences; exit 1 on any
// mismatch.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "thumb_random.h"

int main(int argc, char** argv) {
    uint64_t count = 100000;
    uint32_t seed = 1;
    std::string dir = "thumb-difftest-work";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--count=", 0) == 0) count = std::strtoull(a.c_str() + 8, nullptr, 10);
        else if (a.rfind("--seed=", 0) == 0) seed = (uint32_t)std::strtoul(a.c_str() + 7, nullptr, 10);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else {
            std::fprintf(stderr, "usage: thumb_difftest [--count=N] [--seed=S] [--dir=PATH]\n");
            return 2;
        }
    }
    auto r = qvx::difftest::run_random_thumb_sequences(seed, count, dir);
    if (!r) {
        std::fprintf(stderr, "error: %s\n", r.error().c_str());
        return 1;
    }
    for (const auto& m : r->mismatches) std::printf("MISMATCH\n%s\n", m.c_str());
    std::printf("seed %u: %llu IT blocks, %llu branches into IT blocks refused\n", seed,
                (unsigned long long)r->it_blocks, (unsigned long long)r->refused_as_expected);
    std::printf("seed %u: %llu sequences, %zu mismatches\n", seed, (unsigned long long)r->sequences,
                r->mismatches.size());
    return r->mismatches.empty() ? 0 : 1;
}
