// Translated-code benchmark: four C kernels built for armv7 Thumb-2 at -O2
// are translated, compiled at -O2 with the runtime into a game library and
// timed against the same C compiled natively at -O2 and against Unicorn
// running the ARM code. One line per kernel:
//   KERNEL translated/native R1 unicorn/translated R2
// with the medians of several runs. Usage: thumb_kernels_bench IMAGE WORKDIR [RUNS]
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "difftest/diff_harness.h"
#include "difftest/image_diff.h"
#include "discover/function_scan.h"
#include "macho/macho_image.h"
#include "translate/function_translate.h"

extern "C" {
uint32_t kernel_crc32(uint32_t);
uint32_t kernel_sort(uint32_t);
uint32_t kernel_matrix(uint32_t);
uint32_t kernel_interp(uint32_t);
}

namespace qvx::difftest {
namespace {

// Each entry ties a guest symbol to the host build of the same kernel, so both can be fed the same
// round count and must give the same checksum.
struct Kernel {
    const char* name;
    // Mach-O symbol names carry a leading underscore on C names.
    const char* symbol;
    uint32_t (*native)(uint32_t);
    uint32_t rounds;          // for the native and translated runs
    uint32_t unicorn_rounds;  // Unicorn is timed on fewer and scaled
};

const Kernel kKernels[] = {
    {"crc32", "_kernel_crc32", kernel_crc32, 2000, 100},
    {"sort", "_kernel_sort", kernel_sort, 60, 3},
    {"matrix", "_kernel_matrix", kernel_matrix, 1500, 75},
    {"interp", "_kernel_interp", kernel_interp, 6000, 300},
};

// Return address placed in lr; uc.run is given the same value, so the two must stay equal.
constexpr uint32_t kReturn = 0xFFFF0000;
// The stack occupies 0xF07C0000 up to, but not including, 0xF0800000; sp starts 0x100 below the
// top.
constexpr uint32_t kStackTop = 0xF0800000;
constexpr uint32_t kStackSize = 0x40000;

// Takes a copy, so the caller's samples keep their order. The input must not be empty; with an
// even count the upper middle is returned, such as index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes all translated functions and their lookup table into one C file, then compiles it
// together with the runtime. Address 0x8000 becomes the row {0x8000u, rc_f_00008000}, so the texts
// must define functions under exactly that name pattern.
Result<std::string> build_library(const FunctionTranslations& tr, const std::string& dir) {
    const std::string c_path = dir + "/bench_game.c", so_path = dir + "/bench_game.so";
    {
        // The enclosing scope closes and flushes the stream before the compiler reads the file.
        std::ofstream out(c_path);
        if (!out) return make_error(c_path + ": cannot write");
        out << "#include \"rc_cpu.h\"\n";
        for (const auto& [addr, text] : tr.texts) out << text;
        out << "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\nconst RcEntry rc_table[] = {\n";
        for (const auto& [addr, text] : tr.texts) out << fmt::format("{{0x{:x}u, rc_f_{:08x}}},\n", addr, addr);
        out << fmt::format("}};\nconst uint32_t rc_table_len = {}u;\n", tr.texts.size());
    }
    const std::string runtime = std::string(QVX_SOURCE_DIR) + "/runtime";
    // The quotes keep a path with spaces as one shell word; compiler messages land in
    // bench_game.so.log.
    const std::string cmd =
        fmt::format("'{}' -std=c11 -O2 -w -shared -fPIC -I'{}' '{}/rc_runtime.c' '{}' -o '{}' 2>'{}.log'",
                    QVX_HOST_CC, runtime, runtime, c_path, so_path, so_path);
    if (std::system(cmd.c_str()) != 0) return make_error(c_path + ": host compiler failed");
    return so_path;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: thumb_kernels_bench IMAGE WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1], dir = argv[2];
    // Text that is not a number parses as 0 and is raised to 1, so median has at least one sample.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    mkdir(dir.c_str(), 0755);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = parse_macho_file(bytes);
    if (!image) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.error().c_str());
        return 1;
    }
    ImageUnderTest u = describe_image(*image);
    // Must come out in ascending order, because each function's size is taken from the start that
    // follows it.
    std::vector<uint32_t> starts;
    for (const auto& [addr, thumb] : u.tctx.known_functions) starts.push_back(addr);
    const uint32_t text_end = image->text_addr + image->text_size;
    std::vector<FunctionListEntry> fns;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Starts 0x1000 and 0x1040 give the first function 0x40 bytes; the last one runs to the
        // end of the text section.
        const uint32_t next = i + 1 < starts.size() ? starts[i + 1] : text_end;
        const bool thumb = u.tctx.known_functions[starts[i]];
        fns.push_back({starts[i], next - starts[i], thumb});
        // Jump table targets have to be in the context before translate_functions runs below.
        for (const SwitchTable& t : scan_function(*image, starts[i], next, thumb).switch_tables) {
            u.tctx.switch_targets[t.addr] = t.targets;
            if (t.kind == "thumb_mov_pc") u.tctx.thumb_jump_tables[t.addr] = t.table;
        }
    }
    u.tctx.image = &*image;
    const FunctionTranslations tr = translate_functions(u.tctx, fns);
    // A refusal is not fatal here; a refused kernel surfaces later, when its lookup fails.
    for (const auto& [addr, reason] : tr.refusals)
        std::fprintf(stderr, "%s: function %#x refused: %s\n", path.c_str(), addr, reason.c_str());
    auto so = build_library(tr, dir);
    if (!so) {
        std::fprintf(stderr, "%s\n", so.error().c_str());
        return 1;
    }
    RcInit init{};
    init.size = sizeof(RcInit);
    auto lib = load_game_library(*so, init);
    if (!lib) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    GuestMemory mem;
    UnicornRun uc;
    for (const Segment& seg : image->segments) {
        // Skips empty segments and a file-less one at address 0, such as __PAGEZERO.
        if (seg.vmsize == 0 || (seg.vmaddr == 0 && seg.filesize == 0)) continue;
        // Zero filling covers the part of a segment the file does not store: filesize 0x1000 with
        // vmsize 0x3000 leaves 0x2000 zero bytes. Both guests get the same contents.
        std::vector<uint8_t> b(seg.vmsize, 0);
        const uint32_t file = std::min(seg.filesize, seg.vmsize);
        std::memcpy(b.data(), image->bytes.data() + seg.fileoff, file);
        std::memcpy(mem.base() + seg.vmaddr, b.data(), b.size());
        if (auto st = uc.map(seg.vmaddr, seg.vmsize); !st) return std::fprintf(stderr, "%s\n", st.error().c_str()), 1;
        (void)uc.write(seg.vmaddr, b);
    }
    if (auto st = uc.map(kStackTop - kStackSize, kStackSize); !st)
        return std::fprintf(stderr, "%s\n", st.error().c_str()), 1;

    std::map<std::string, uint32_t> symbols;
    // Bit 0 can mark Thumb code in a symbol's address, so it is cleared to get the plain function
    // address.
    for (const auto& s : image->code_symbols) symbols[s.name] = s.addr & ~1u;
    int status = 0;
    for (const Kernel& k : kKernels) {
        const uint32_t fn = symbols[k.symbol];
        RcFn f = lib->lookup(fn);
        if (!f) {
            std::fprintf(stderr, "%s: %s is not translated\n", path.c_str(), k.symbol);
            status = 1;
            continue;
        }
        GuestState start;
        start.r[13] = kStackTop - 0x100;
        start.r[14] = kReturn;
        std::vector<double> native, translated, unicorn;
        uint32_t want = 0, got_t = 0, got_u = 0, want_u = 0;
        // Guest memory is not reloaded between runs; results still repeat because the kernels
        // rebuild the static arrays they read on entry. Sampling all three in each pass spreads
        // drift in machine load among them.
        for (int r = 0; r < runs; ++r) {
            native.push_back(seconds([&] { want = k.native(k.rounds); }));
            start.r[0] = k.rounds;
            translated.push_back(seconds([&] { got_t = run_translated(f, start, mem.base(), nullptr).r[0]; }));
            start.r[0] = k.unicorn_rounds;
            // Scaled up to the full round count: 0.5 s for 100 crc32 rounds counts as 0.5 * 2000 /
            // 100 = 10 s.
            unicorn.push_back(seconds([&] {
                                  // Setting bit 0 of the entry address selects Thumb state.
                                  auto end = uc.run(start, fn | 1, kReturn, 0);
                                  got_u = end ? end->r[0] : 0;
                              }) *
                              k.rounds / k.unicorn_rounds);
        }
        // The checksum depends on the round count, so Unicorn's shorter run needs its own native
        // reference, computed untimed.
        want_u = k.native(k.unicorn_rounds);
        // A mismatch fails the exit status, but the timings are still printed and the remaining
        // kernels still run.
        if (got_t != want || got_u != want_u) {
            std::fprintf(stderr, "%s: checksums differ: native %#x translated %#x, native %#x unicorn %#x\n", k.name,
                         want, got_t, want_u, got_u);
            status = 1;
        }
        const double n = median(native), t = median(translated), w = median(unicorn);
        std::printf("%s translated/native %.2f unicorn/translated %.1f\n", k.name, t / n, w / t);
        std::fflush(stdout);
    }
    // Only after the last kernel, since each f points into this library.
    unload_game_library(*lib);
    return status;
}

}  // namespace
}  // namespace qvx::difftest

int main(int argc, char** argv) { return qvx::difftest::run(argc, argv); }
