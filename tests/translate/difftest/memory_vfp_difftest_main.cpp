// Long differential runs of random load/store or VFP sequences:
//   memory_vfp_difftest --kind=memory|vfp [--count=N] [--seed=S] [--dir=PATH]
// prints every mismatch and the number of sequences run; exit 1 on any.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arm_random_memory.h"

int main(int argc, char** argv) {
    uint64_t count = 100000;
    uint32_t seed = 1;
    std::string dir = "difftest-work";
    std::string kind;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--count=", 0) == 0) count = std::strtoull(a.c_str() + 8, nullptr, 10);
        else if (a.rfind("--seed=", 0) == 0) seed = (uint32_t)std::strtoul(a.c_str() + 7, nullptr, 10);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (a.rfind("--kind=", 0) == 0) kind = a.substr(7);
        else kind = "?";
    }
    if (kind != "memory" && kind != "vfp") {
        std::fprintf(stderr, "usage: memory_vfp_difftest --kind=memory|vfp [--count=N] [--seed=S] [--dir=PATH]\n");
        return 2;
    }
    using qvx::difftest::SequenceKind;
    auto r = qvx::difftest::run_random_memory_sequences(kind == "vfp" ? SequenceKind::Vfp : SequenceKind::Memory,
                                                        seed, count, dir);
    if (!r) {
        std::fprintf(stderr, "error: %s\n", r.error().c_str());
        return 1;
    }
    for (const auto& m : r->mismatches) std::printf("MISMATCH\n%s\n", m.c_str());
    std::printf("seed %u: %llu sequences, %zu mismatches\n", seed, (unsigned long long)r->sequences,
                r->mismatches.size());
    return r->mismatches.empty() ? 0 : 1;
}
