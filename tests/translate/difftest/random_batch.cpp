/*
 * Runs batches of generated instruction sequences as translated code and under Unicorn, and holds
 * the option parsing and reporting of the long runs. run_in_batches splits the total into rounds
 * that share one random generator and one guest memory. run_sequence_batch handles one batch: it
 * presents the code as a small image, translates and builds it once, then runs the sequences one
 * by one. The index i ties together a sequence's slot address, size, start state and description.
 */
#include "random_batch.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "macho/macho_image.h"
#include "translate/function_translate.h"

namespace qvx::difftest {

// An error status means the set-up or Unicorn's memory access failed and ends the batch; a bad
// sequence only adds to mismatches and the rest still run. sizes and starts must be equally long,
// slot must not be 0, and code must fill the slots used.
Status run_sequence_batch(const SequenceBatch& b, const std::string& dir, const std::string& name,
                          GuestMemory& mem, std::vector<std::string>& mismatches) {
    const uint32_t n = (uint32_t)b.sizes.size();
    const uint32_t image_size = (uint32_t)b.code.size();
    MachoImage image;
    image.bytes = b.code;
    image.segments.push_back(Segment{b.code_base, image_size, 0, image_size});
    image.text_addr = b.code_base;
    image.text_size = image_size;
    TranslationContext tctx;
    tctx.image = &image;
    tctx.code_limit = b.fold_literal_loads ? b.code_base + image_size : 0;
    std::vector<FunctionListEntry> fns;
    for (uint32_t i = 0; i < n; ++i) {
        // Sequence i starts at code_base + i * slot, while its size may be less than the slot.
        fns.push_back({b.code_base + i * b.slot, b.sizes[i], b.thumb});
        tctx.known_functions[b.code_base + i * b.slot] = b.thumb;
    }
    FunctionTranslations tr = translate_functions(tctx, fns);
    for (const auto& [addr, reason] : tr.refusals) {
        // Turns the address back into an index: with base 0x10000 and slot 0x100, a refusal at
        // 0x10300 is sequence 3.
        const uint32_t i = (addr - b.code_base) / b.slot;
        if (b.refusal_expected && b.refusal_expected(i, reason)) continue;
        mismatches.push_back(fmt::format("refused: {}\n{}", reason, b.describe(i)));
    }
    std::vector<std::pair<uint32_t, std::string>> texts(tr.texts.begin(), tr.texts.end());
    auto so = build_game_library(texts, dir, name);
    if (!so) return make_error(so.error());
    RcInit init{};
    // The call callbacks stay null, as a batch has no import stubs and no handlers.
    init.size = sizeof(RcInit);
    auto lib = load_game_library(*so, init);
    if (!lib) return make_error(lib.error());
    UnicornRun uc;
    if (auto st = uc.map(b.code_base, image_size); !st) return st;
    if (auto st = uc.write(b.code_base, b.code); !st) return st;
    const uint32_t data_size = (uint32_t)b.data.size();
    if (auto st = data_size ? uc.map(b.data_addr, data_size) : ok_status(); !st) return st;
    // Byte, halfword and pair loads from pc are not folded: they read the
    // code from guest memory.
    std::memcpy(mem.base() + b.code_base, b.code.data(), image_size);
    std::vector<uint8_t> after;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t addr = b.code_base + i * b.slot;
        // Refusals were dealt with above, so a sequence without a text is passed over without a
        // second report.
        if (!tr.texts.count(addr)) continue;
        RcFn fn = lib->lookup(addr);
        if (!fn) {
            mismatches.push_back("no rc_lookup entry\n" + b.describe(i));
            continue;
        }
        // Refilled on both sides for every sequence; otherwise the stores of one would change what
        // the next one loads.
        if (data_size != 0) {
            std::memcpy(mem.base() + b.data_addr, b.data.data(), data_size);
            if (auto st = uc.write(b.data_addr, b.data); !st) return st;
        }
        uint32_t halt = 0;
        GuestState t = run_translated(fn, b.starts[i], mem.base(), &halt);
        // Bit 0 of the start address selects Thumb state, so 0x10300 is started as 0x10301.
        auto u = uc.run(b.starts[i], addr | (b.thumb ? 1 : 0), b.return_address, 10000);
        if (!u) {
            mismatches.push_back(u.error() + "\n" + b.describe(i));
            // Without an end state from Unicorn there is nothing to compare, so only its error is
            // reported.
            continue;
        }
        std::string diff = compare_states(t, *u, b.compare_vfp);
        if (halt) diff += fmt::format("halt {}\n", halt);
        if (data_size != 0) {
            if (auto st = uc.read(b.data_addr, data_size, after); !st) return st;
            const uint8_t* ours = mem.base() + b.data_addr;
            // Finds the first differing byte; its offset k added to data_addr gives the guest
            // address in the report.
            const auto first = std::mismatch(after.begin(), after.end(), ours).first;
            if (first != after.end()) {
                const uint32_t k = (uint32_t)(first - after.begin());
                diff += fmt::format("memory {:#x}: translated {:#04x}, unicorn {:#04x}\n", b.data_addr + k, ours[k],
                                    after[k]);
            }
        }
        // State, halt and memory differences of one sequence are joined into a single report.
        if (!diff.empty()) mismatches.push_back(diff + b.describe(i));
    }
    // The functions looked up above live in this library, so it is unloaded only after the last
    // run.
    unload_game_library(*lib);
    return ok_status();
}

// A count of 2500 with a batch of 1000 gives rounds of 1000, 1000 and 500. batch must be above 0
// and fit in 32 bits, or done would not advance properly. The generator carries on from round to
// round, so repeating a run takes the same seed, count and batch. The first error stops it.
Status run_in_batches(uint32_t seed, uint64_t count, uint64_t batch, const std::string& dir,
                      const std::function<Status(std::mt19937& rng, uint32_t n, uint64_t round, GuestMemory& mem)>&
                          run_round) {
    mkdir(dir.c_str(), 0755);
    GuestMemory mem;
    if (!mem.ok()) return make_error("cannot reserve 4 GiB of guest memory");
    std::mt19937 rng(seed);
    for (uint64_t done = 0, round = 0; done < count; ++round) {
        const uint32_t n = (uint32_t)std::min<uint64_t>(batch, count - done);
        if (auto st = run_round(rng, n, round, mem); !st) return st;
        done += n;
    }
    return ok_status();
}

namespace {

// Lists r0 to r14 only. With vfp set, all 64 words of ext follow as fixed-width hex.
std::string describe_start(std::string text, const GuestState& s, bool vfp) {
    text += "\nstart:";
    for (int r = 0; r < 15; ++r) text += fmt::format(" r{}={:#x}", r, s.r[r]);
    text += fmt::format(" nzcv={}{}{}{}", s.n, s.z, s.c, s.v);
    if (vfp) {
        text += fmt::format(" fpscr={:#x}\next:", s.fpscr);
        for (int i = 0; i < 64; ++i) text += fmt::format(" {:08x}", s.ext[i]);
    }
    return text + "\n";
}

}  // namespace

std::string describe_sequence(const std::vector<uint32_t>& words, const GuestState& start, bool vfp) {
    std::string text = "words:";
    // Padded to eight digits, so 0x1e prints as 0000001e; the halfword form pads to four.
    for (uint32_t w : words) text += fmt::format(" {:08x}", w);
    return describe_start(std::move(text), start, vfp);
}

std::string describe_sequence(const std::vector<uint16_t>& halfwords, const GuestState& start, bool vfp) {
    std::string text = "halfwords:";
    for (uint16_t h : halfwords) text += fmt::format(" {:04x}", h);
    return describe_start(std::move(text), start, vfp);
}

// Matches prefixes at the start of each argument. A repeated option overwrites the earlier value,
// and options not given keep what the caller put there. On false, arguments before the unknown one
// have already been stored.
bool parse_long_run_options(int argc, char** argv, const std::vector<std::string>& extra_names,
                            LongRunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--count=", 0) == 0) options.count = std::strtoull(a.c_str() + 8, nullptr, 10);
        else if (a.rfind("--seed=", 0) == 0) options.seed = (uint32_t)std::strtoul(a.c_str() + 7, nullptr, 10);
        else if (a.rfind("--dir=", 0) == 0) options.dir = a.substr(6);
        else {
            const auto extra = std::find_if(extra_names.begin(), extra_names.end(), [&](const std::string& name) {
                return a.rfind("--" + name + "=", 0) == 0;
            });
            if (extra == extra_names.end()) return false;
            // The 3 covers the two dashes and the equals sign: for --kind=vfp the value starts at
            // 4 + 3 = 7.
            options.extra[*extra] = a.substr(extra->size() + 3);
        }
    }
    return true;
}

// The seed is printed with the counts so that a failing run can be repeated.
int report_long_run(uint32_t seed, uint64_t sequences, const std::vector<std::string>& mismatches,
                    const std::string& figures) {
    for (const auto& m : mismatches) std::printf("MISMATCH\n%s\n", m.c_str());
    if (!figures.empty()) std::printf("%s\n", figures.c_str());
    std::printf("seed %u: %llu sequences, %zu mismatches\n", seed, (unsigned long long)sequences,
                mismatches.size());
    return mismatches.empty() ? 0 : 1;
}

// Writes to stderr, which keeps the error apart from the report on stdout, and returns the same
// status as a run with mismatches.
int long_run_failed(const std::string& error) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
}

}  // namespace qvx::difftest
