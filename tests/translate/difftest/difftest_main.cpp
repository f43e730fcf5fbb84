// Long differential runs of random ARM sequences:
//   arm_difftest [--count=N] [--seed=S] [--dir=PATH] [--replay=FILE]
// prints the number of sequences run and every mismatch; exit 1 on any.
// --replay reruns the "words:" / "start:" line pairs of a mismatch report.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arm_random.h"

int main(int argc, char** argv) {
    uint64_t count = 100000;
    uint32_t seed = 1;
    std::string dir = "difftest-work";
    std::string replay;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--count=", 0) == 0) count = std::strtoull(a.c_str() + 8, nullptr, 10);
        else if (a.rfind("--seed=", 0) == 0) seed = (uint32_t)std::strtoul(a.c_str() + 7, nullptr, 10);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (a.rfind("--replay=", 0) == 0) replay = a.substr(9);
        else {
            std::fprintf(stderr, "usage: arm_difftest [--count=N] [--seed=S] [--dir=PATH] [--replay=FILE]\n");
            return 2;
        }
    }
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
            if (head == "words:") {
                given.emplace_back();
                for (std::string w; ls >> w;) given.back().words.push_back((uint32_t)std::stoul(w, nullptr, 16));
            } else if (head == "start:" && !given.empty()) {
                auto& s = given.back().start;
                for (std::string f; ls >> f;) {
                    const auto eq = f.find('=');
                    if (f.rfind("nzcv=", 0) == 0) {
                        s.n = f[5] == '1', s.z = f[6] == '1', s.c = f[7] == '1', s.v = f[8] == '1';
                    } else if (f[0] == 'r' && eq != std::string::npos) {
                        s.r[std::stoi(f.substr(1, eq - 1))] = (uint32_t)std::stoul(f.substr(eq + 1), nullptr, 16);
                    }
                }
            }
        }
    }
    auto r = given.empty() ? qvx::difftest::run_random_sequences(seed, count, dir)
                           : qvx::difftest::run_given_sequences(given, dir);
    if (!r) {
        std::fprintf(stderr, "error: %s\n", r.error().c_str());
        return 1;
    }
    for (const auto& m : r->mismatches) std::printf("MISMATCH\n%s\n", m.c_str());
    std::printf("seed %u: %llu sequences, %zu mismatches\n", seed, (unsigned long long)r->sequences,
                r->mismatches.size());
    return r->mismatches.empty() ? 0 : 1;
}
