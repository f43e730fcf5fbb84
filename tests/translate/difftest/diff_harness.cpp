/*
 * Runs guest code in two ways and compares the results. For the translated side, generated C is
 * compiled with the runtime into a shared library, loaded, and called on a Cpu over a 4 GiB
 * mapping. For the reference side, UnicornRun executes guest bytes in an emulator, where memory
 * has to be mapped before it is written and call ranges registered before the run. Both sides
 * start from and end in a GuestState, which compare_states turns into a text of differences.
 */
#include "diff_harness.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace qvx::difftest {

GuestMemory::GuestMemory() {
    // 4 GiB and a guard page, committed only where touched.
    const size_t size = (size_t{1} << 32) + 4096;
    // MAP_NORESERVE keeps the kernel from setting aside swap for the whole range. The extra page
    // is readable and writable, so an access across the top, such as 4 bytes at 0xFFFFFFFE, runs
    // into it instead of faulting.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    // On failure base_ stays null, which ok() reports and the destructor skips.
    if (p != MAP_FAILED) base_ = static_cast<uint8_t*>(p);
}

GuestMemory::~GuestMemory() {
    // The length must equal the one mapped in the constructor, or part of the range stays mapped.
    if (base_) munmap(base_, (size_t{1} << 32) + 4096);
}

// Writes one C file holding the function texts, the stubs and the address table, then compiles it
// with a private copy of the runtime. Each text has to define rc_f_ followed by its address in
// eight hex digits, since the table refers to it by that name: 0x10000 becomes rc_f_00010000.
Result<std::string> build_game_library(const std::vector<std::pair<uint32_t, std::string>>& functions,
                                       const std::string& dir, const std::string& name,
                                       const std::vector<uint32_t>& missing) {
    // Test cases of one program run as parallel processes over the same
    // folder; each process builds in its own subfolder so none overwrites
    // another's sources or library while it is being compiled or loaded.
    const std::string work = fmt::format("{}/p{}", dir, static_cast<long>(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    if (ec) return make_error(fmt::format("{}: {}", work, ec.message()));
    const std::string c_path = work + "/" + name + ".c";
    const std::string so_path = work + "/" + name + ".so";
    {
        // The enclosing block closes the stream, so the file is flushed before the compiler reads
        // it.
        std::ofstream out(c_path);
        if (!out) return make_error(c_path + ": cannot write");
        out << "#include \"rc_cpu.h\"\n";
        std::vector<uint32_t> addrs;
        for (const auto& [addr, text] : functions) {
            out << text;
            addrs.push_back(addr);
        }
        for (uint32_t a : missing) {
            out << fmt::format("void rc_f_{:08x}(Cpu *c) {{ rc_miss(c, 0x{:x}u); }}\n", a, a);
            addrs.push_back(a);
        }
        // Functions and stubs arrive in two separate lists, and sorting merges them into one table
        // in ascending address order.
        std::sort(addrs.begin(), addrs.end());
        out << "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n";
        out << "const RcEntry rc_table[] = {\n";
        for (uint32_t a : addrs) out << fmt::format("{{0x{:x}u, rc_f_{:08x}}},\n", a, a);
        // C11 does not allow an empty initializer, so an empty table gets one dummy row. The
        // length written below is still 0.
        if (addrs.empty()) out << "{0u, 0},\n";
        out << "};\n";
        out << fmt::format("const uint32_t rc_table_len = {}u;\n", addrs.size());
    }
    // One copy of the runtime source per process and folder, so a long run
    // builds every batch against the same runtime even if the tree changes.
    // The folder goes when the process ends, so repeated runs do not pile up
    // libraries in the build tree.
    static struct RemoveAtExit {
        // A set, because every build of this process in the same folder registers the same path
        // again.
        std::set<std::string> dirs;
        ~RemoveAtExit() {
            std::error_code ignored;
            for (const auto& d : dirs) std::filesystem::remove_all(d, ignored);
        }
    } remove_at_exit;
    // Registered before the copy and the compile, so the folder of a failed build is removed as
    // well.
    remove_at_exit.dirs.insert(work);
    static std::set<std::string> copied;
    const std::string runtime = work + "/runtime";
    if (!copied.count(work)) {
        const std::string src = std::string(QVX_SOURCE_DIR) + "/runtime";
        const std::string copy = fmt::format("mkdir -p '{}' && cp '{}/rc_cpu.h' '{}/rc_runtime.c' '{}/'", runtime,
                                             src, src, runtime);
        if (std::system(copy.c_str()) != 0) return make_error(runtime + ": cannot copy the runtime source");
        copied.insert(work);
    }
    // The include path names the copied runtime, so the generated file's rc_cpu.h matches the
    // rc_runtime.c compiled beside it. Compiler messages go to a log next to the library.
    const std::string cmd =
        fmt::format("'{}' -std=c11 -O1 -w -shared -fPIC -I'{}' '{}/rc_runtime.c' '{}' -o '{}' 2>'{}.log'",
                    QVX_HOST_CC, runtime, runtime, c_path, so_path, so_path);
    const int rc = std::system(cmd.c_str());
    if (rc != 0) {
        std::ifstream log(so_path + ".log");
        std::string first;
        // Only the first line goes into the error; the full log stays on disk until the process
        // ends.
        std::getline(log, first);
        return make_error(fmt::format("{}: host compiler failed: {}", c_path, first));
    }
    return so_path;
}

Result<GameLibrary> load_game_library(const std::string& path, const RcInit& callbacks) {
    GameLibrary lib;
    // RTLD_NOW reports unresolved symbols here rather than in the middle of a run. RTLD_LOCAL
    // keeps the symbols private, which matters because each game library defines the same rc_
    // names.
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) return make_error(fmt::format("{}: {}", path, dlerror()));
    auto init = reinterpret_cast<uint32_t (*)(const RcInit*)>(dlsym(lib.handle, "rc_dll_init"));
    lib.lookup = reinterpret_cast<RcFn (*)(uint32_t)>(dlsym(lib.handle, "rc_lookup"));
    if (!init || !lib.lookup) return make_error(path + ": missing exports");
    if (init(&callbacks) != 1) return make_error(path + ": rc_dll_init refused the callbacks");
    return lib;
}

// Function pointers obtained through lookup must not be called afterwards, as their code may be
// unmapped. Clearing the handle makes a second call do nothing.
void unload_game_library(GameLibrary& lib) {
    if (lib.handle) dlclose(lib.handle);
    lib.handle = nullptr;
}

GuestState run_translated(RcFn fn, const GuestState& start, uint8_t* mem, uint32_t* halt) {
    Cpu cpu;
    // Clears the fields that GuestState does not carry, such as halt, so nothing is left over from
    // an earlier run.
    std::memset(&cpu, 0, sizeof cpu);
    std::memcpy(cpu.r, start.r, sizeof cpu.r);
    cpu.n = start.n;
    cpu.z = start.z;
    cpu.c = start.c;
    cpu.v = start.v;
    std::memcpy(cpu.ext, start.ext, sizeof cpu.ext);
    cpu.fpscr = start.fpscr;
    cpu.mem = mem;
    cpu.reserved = 0x7FFFFFFF;
    // The function works directly on cpu and mem. Memory changes stay in mem for the caller to
    // compare; only the registers are copied into the result.
    fn(&cpu);
    GuestState end;
    std::memcpy(end.r, cpu.r, sizeof end.r);
    end.n = cpu.n;
    end.z = cpu.z;
    end.c = cpu.c;
    end.v = cpu.v;
    std::memcpy(end.ext, cpu.ext, sizeof end.ext);
    end.fpscr = cpu.fpscr;
    if (halt) *halt = cpu.halt;
    return end;
}

namespace {

// Indexed by ARM register number. The table is needed because Unicorn's constants for sp, lr and
// pc do not follow on from r12.
constexpr int kCoreRegs[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                               UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                               UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                               UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14, UC_ARM_REG_R15};

void read_state(uc_engine* uc, GuestState& s) {
    for (int i = 0; i < 16; ++i) uc_reg_read(uc, kCoreRegs[i], &s.r[i]);
    uint32_t cpsr = 0;
    uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
    // The flags are the top four CPSR bits: 0x60000010 gives n 0, z 1, c 1, v 0.
    s.n = cpsr >> 31;
    s.z = (cpsr >> 30) & 1;
    s.c = (cpsr >> 29) & 1;
    s.v = (cpsr >> 28) & 1;
    for (int d = 0; d < 32; ++d) {
        uint64_t v = 0;
        uc_reg_read(uc, UC_ARM_REG_D0 + d, &v);
        // Each D register fills two words, low half first, so ext[0] to ext[31] are also S0 to
        // S31.
        s.ext[2 * d] = (uint32_t)v;
        s.ext[2 * d + 1] = (uint32_t)(v >> 32);
    }
    uc_reg_read(uc, UC_ARM_REG_FPSCR, &s.fpscr);
}

// The flags must be 0 or 1, as they are shifted into place unmasked: n and c set give 0xA0000010.
// Without with_pc the loop stops at r14 and the caller sets the pc itself.
void write_state(uc_engine* uc, const GuestState& s, bool with_pc) {
    // User mode, ARM state, the flags given; the mode first, since changing
    // it swaps the banked sp and lr.
    uint32_t cpsr = 0x10 | (s.n << 31) | (s.z << 30) | (s.c << 29) | (s.v << 28);
    uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
    for (int i = 0; i < (with_pc ? 16 : 15); ++i) uc_reg_write(uc, kCoreRegs[i], &s.r[i]);
    for (int d = 0; d < 32; ++d) {
        uint64_t v = ((uint64_t)s.ext[2 * d + 1] << 32) | s.ext[2 * d];
        uc_reg_write(uc, UC_ARM_REG_D0 + d, &v);
    }
    uc_reg_write(uc, UC_ARM_REG_FPSCR, &s.fpscr);
}

}  // namespace

// Keeps the Unicorn types out of the header. The code hook receives this object's address, so it
// must stay in place as long as the engine exists.
struct UnicornRun::Impl {
    uc_engine* uc = nullptr;
    struct Range {
        uint32_t lo, hi;
        std::function<void(GuestState&)> handler;
    };
    // Searched in the order of registration; where ranges overlap, the first match answers.
    std::vector<Range> ranges;
    uc_hook hook = 0;
    std::string error;
};

UnicornRun::UnicornRun() : impl_(new Impl) {
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &impl_->uc) != UC_ERR_OK) {
        impl_->uc = nullptr;
        return;
    }
    // The model has to be chosen before the first register or memory access, which initializes the
    // engine. This one has the 32 D registers that read_state and write_state go through.
    uc_ctl_set_cpu_model(impl_->uc, UC_CPU_ARM_CORTEX_A15);
    // VFP on: FPEXC.EN
    uint32_t fpexc = 0x40000000;
    uc_reg_write(impl_->uc, UC_ARM_REG_FPEXC, &fpexc);
}

UnicornRun::~UnicornRun() {
    if (impl_->uc) uc_close(impl_->uc);
    delete impl_;
}

Status UnicornRun::map(uint32_t addr, uint32_t size) {
    if (!impl_->uc) return make_error("unicorn: cannot open an ARM engine");
    const uint32_t lo = addr & ~0xFFFu;
    // Unicorn maps whole 4 KiB pages, so the range is widened: 0x1000 bytes at 0x10400 map 0x10000
    // to 0x12000. The sum is 64-bit so that a region ending at 4 GiB does not wrap. Regions that
    // share a page cannot be mapped separately, since the second call fails.
    const uint64_t hi = ((uint64_t)addr + size + 0xFFF) & ~uint64_t{0xFFF};
    uc_err err = uc_mem_map(impl_->uc, lo, hi - lo, UC_PROT_ALL);
    if (err != UC_ERR_OK) return make_error(fmt::format("unicorn map {:#x}: {}", addr, uc_strerror(err)));
    return ok_status();
}

Status UnicornRun::write(uint32_t addr, const std::vector<uint8_t>& bytes) {
    uc_err err = uc_mem_write(impl_->uc, addr, bytes.data(), bytes.size());
    if (err != UC_ERR_OK) return make_error(fmt::format("unicorn write {:#x}: {}", addr, uc_strerror(err)));
    return ok_status();
}

Status UnicornRun::read(uint32_t addr, uint32_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    uc_err err = uc_mem_read(impl_->uc, addr, out.data(), size);
    if (err != UC_ERR_OK) return make_error(fmt::format("unicorn read {:#x}: {}", addr, uc_strerror(err)));
    return ok_status();
}

void UnicornRun::on_call_range(uint32_t lo, uint32_t hi, std::function<void(GuestState&)> handler) {
    impl_->ranges.push_back({lo, hi, std::move(handler)});
    // One hook serves all ranges; it searches the list on each call, so later ranges only need to
    // be added.
    if (impl_->hook) return;
    auto cb = +[](uc_engine* uc, uint64_t address, uint32_t, void* user) {
        auto* impl = static_cast<Impl*>(user);
        for (auto& range : impl->ranges) {
            if (address < range.lo || address >= range.hi) continue;
            GuestState s;
            read_state(uc, s);
            // The handler finds in r15 which address was called.
            s.r[15] = (uint32_t)address;
            range.handler(s);
            // Read after the handler has run, so a handler that changes lr also changes where
            // execution resumes.
            const uint32_t lr = s.r[14];
            write_state(uc, s, false);
            // Interworking return: bit 0 selects Thumb.
            uint32_t cpsr = 0;
            // Read again because write_state has just set a CPSR with the Thumb bit clear. Bit 0
            // of lr goes to bit 5, so an lr of 0x8001 resumes in Thumb state.
            uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
            cpsr = (cpsr & ~0x20u) | ((lr & 1) << 5);
            uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
            // Unicorn takes the state from bit 0 of a written pc, so a
            // Thumb caller's return address is written as it is.
            uint32_t pc = lr;
            uc_reg_write(uc, UC_ARM_REG_PC, &pc);
            return;
        }
    };
    // A begin address above the end address makes Unicorn call the hook for every instruction,
    // before it executes.
    uc_hook_add(impl_->uc, &impl_->hook, UC_HOOK_CODE, reinterpret_cast<void*>(cb), impl_, 1, 0);
}

// start.r[15] is ignored in favour of pc. Memory keeps its contents from one run to the next,
// while the registers are set anew.
Result<GuestState> UnicornRun::run(const GuestState& start, uint32_t pc, uint32_t stop, uint64_t count) {
    if (!impl_->uc) return make_error("unicorn: cannot open an ARM engine");
    write_state(impl_->uc, start, false);
    // The 0 means no time limit. A count of 0 would also lift the instruction limit.
    uc_err err = uc_emu_start(impl_->uc, pc, stop, 0, count);
    GuestState end;
    read_state(impl_->uc, end);
    if (err != UC_ERR_OK)
        return make_error(fmt::format("unicorn stopped at {:#x}: {}", end.r[15], uc_strerror(err)));
    // Using up count is not an error to Unicorn, so the final pc shows whether the code really got
    // to stop.
    if (end.r[15] != stop)
        return make_error(fmt::format("unicorn did not reach {:#x} (pc {:#x})", stop, end.r[15]));
    return end;
}

std::string compare_states(const GuestState& t, const GuestState& u, bool compare_vfp) {
    std::string diff;
    for (int i = 0; i < 15; ++i)
        if (t.r[i] != u.r[i]) diff += fmt::format("r{}: translated {:#x}, unicorn {:#x}\n", i, t.r[i], u.r[i]);
    // Packed in nzcv order, so n and c set print as 1010.
    const uint32_t tf = (t.n << 3) | (t.z << 2) | (t.c << 1) | t.v;
    const uint32_t uf = (u.n << 3) | (u.z << 2) | (u.c << 1) | u.v;
    if (tf != uf) diff += fmt::format("nzcv: translated {:04b}, unicorn {:04b}\n", tf, uf);
    if (compare_vfp) {
        for (int i = 0; i < 64; ++i)
            if (t.ext[i] != u.ext[i])
                diff += fmt::format("ext[{}]: translated {:#x}, unicorn {:#x}\n", i, t.ext[i], u.ext[i]);
        // Masks off everything below the four condition flags, so a difference in the other FPSCR
        // bits is not reported.
        if ((t.fpscr & 0xF0000000u) != (u.fpscr & 0xF0000000u))
            diff += fmt::format("fpscr nzcv: translated {:#x}, unicorn {:#x}\n", t.fpscr >> 28, u.fpscr >> 28);
    }
    return diff;
}

}  // namespace qvx::difftest
