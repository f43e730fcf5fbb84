// Long differential runs of random ARM sequences:
//   arm_difftest [--count=N] [--seed=S] [--dir=PATH] [--replay=FILE]
// prints the number of sequences run and every mismatch; exit 1 on any.
// --replay reruns the "words:" / "start:" line pairs of a mismatch report.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "arm_random.h"

// Runs either random sequences or those read from a replay file, then reports the mismatches. Bad
// options exit with 2, an unreadable replay file with 1.
int main(int argc, char** argv) {
    qvx::difftest::LongRunOptions o;
    o.dir = "difftest-work";
    if (!qvx::difftest::parse_long_run_options(argc, argv, {"replay"}, o)) {
        std::fprintf(stderr, "usage: arm_difftest [--count=N] [--seed=S] [--dir=PATH] [--replay=FILE]\n");
        return 2;
    }
    const std::string replay = o.extra["replay"];
    std::vector<qvx::difftest::GivenSequence> given;
    if (!replay.empty()) {
        std::ifstream in(replay);
        if (!in) {
            std::fprintf(stderr, "error: %s: cannot read\n", replay.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string head;
            ls >> head;
            // Lines with any other first word are skipped, so a whole mismatch report can serve as
            // input.
            if (head == "words:") {
                // Each words: line opens a new sequence, and a start: line belongs to the latest
                // one. A start: line before the first words: line is ignored.
                given.emplace_back();
                for (std::string w; ls >> w;) given.back().words.push_back((uint32_t)std::stoul(w, nullptr, 16));
            } else if (head == "start:" && !given.empty()) {
                auto& s = given.back().start;
                for (std::string f; ls >> f;) {
                    const auto eq = f.find('=');
                    if (f.rfind("nzcv=", 0) == 0) {
                        // Characters 5 to 8 follow the equals sign, so nzcv=0110 sets z and c.
                        s.n = f[5] == '1', s.z = f[6] == '1', s.c = f[7] == '1', s.v = f[8] == '1';
                    } else if (f[0] == 'r' && eq != std::string::npos) {
                        // The register number is decimal and the value hexadecimal: r10=208000
                        // sets r[10] to 0x208000.
                        s.r[std::stoi(f.substr(1, eq - 1))] = (uint32_t)std::stoul(f.substr(eq + 1), nullptr, 16);
                    }
                }
            }
        }
    }
    auto r = given.empty() ? qvx::difftest::run_random_sequences(o.seed, o.count, o.dir)
                           : qvx::difftest::run_given_sequences(given, o.dir);
    if (!r) return qvx::difftest::long_run_failed(r.error());
    return qvx::difftest::report_long_run(o.seed, r->sequences, r->mismatches);
}
