// Long differential runs of random load/store or VFP sequences:
//   memory_vfp_difftest --kind=memory|vfp [--count=N] [--seed=S] [--dir=PATH]
// prints every mismatch and the number of sequences run; exit 1 on any.
#include <cstdio>
#include <string>

#include "arm_random_memory.h"

int main(int argc, char** argv) {
    qvx::difftest::LongRunOptions o;
    o.dir = "difftest-work";
    const bool parsed = qvx::difftest::parse_long_run_options(argc, argv, {"kind"}, o);
    const std::string kind = o.extra["kind"];
    if (!parsed || (kind != "memory" && kind != "vfp")) {
        std::fprintf(stderr, "usage: memory_vfp_difftest --kind=memory|vfp [--count=N] [--seed=S] [--dir=PATH]\n");
        return 2;
    }
    using qvx::difftest::SequenceKind;
    auto r = qvx::difftest::run_random_memory_sequences(kind == "vfp" ? SequenceKind::Vfp : SequenceKind::Memory,
                                                        o.seed, o.count, o.dir);
    if (!r) return qvx::difftest::long_run_failed(r.error());
    return qvx::difftest::report_long_run(o.seed, r->sequences, r->mismatches);
}
