#include "thread_sampling.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform.h"

namespace qvx::platform {
namespace {

// The handler's answer: the request it answered, then the two pointers. The
// request word is cleared while the pointers are written, so a reader that
// sees its own request before and after reading them has a matching pair.
std::atomic<uint64_t> g_request{0};
std::atomic<uint64_t> g_answered{0};
std::atomic<uint64_t> g_ip{0};
std::atomic<uint64_t> g_sp{0};
std::mutex g_reader_lock;  // one reader at a time; the sampled thread never takes it

int sample_signal() { return SIGRTMIN + 3; }

// Runs on the sampled thread; only lock-free atomics, so it is safe
// wherever the thread was interrupted.
void copy_registers(int, siginfo_t*, void* context) {
    const uint64_t request = g_request.load(std::memory_order_acquire);
    const auto* uc = static_cast<const ucontext_t*>(context);
    g_answered.store(0, std::memory_order_release);
#if defined(__x86_64__)
    g_ip.store(static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]), std::memory_order_relaxed);
    g_sp.store(static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]), std::memory_order_relaxed);
#elif defined(__aarch64__)
    g_ip.store(uc->uc_mcontext.pc, std::memory_order_relaxed);
    g_sp.store(uc->uc_mcontext.sp, std::memory_order_relaxed);
#else
#error "read_thread_registers: no register layout for this processor"
#endif
    g_answered.store(request, std::memory_order_release);
}

bool install_handler() {
    struct sigaction action = {};
    action.sa_sigaction = copy_registers;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(sample_signal(), &action, nullptr) == 0;
}

}  // namespace

ThreadId current_thread() { return ThreadId{static_cast<uint64_t>(pthread_self())}; }

std::optional<ThreadRegisters> read_thread_registers(ThreadId thread, std::chrono::milliseconds limit) {
    static const bool installed = install_handler();
    const auto target = static_cast<pthread_t>(thread.value);
    if (!installed || pthread_equal(target, pthread_self())) return std::nullopt;

    std::lock_guard lock(g_reader_lock);
    static uint64_t last_request = 0;
    const uint64_t request = ++last_request;
    g_request.store(request, std::memory_order_release);
    if (pthread_kill(target, sample_signal()) != 0) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int polls = 0;; ++polls) {
        if (g_answered.load(std::memory_order_acquire) == request) {
            ThreadRegisters regs{g_ip.load(std::memory_order_relaxed), g_sp.load(std::memory_order_relaxed)};
            // A late answer to an earlier request may have written over the pair.
            if (g_answered.load(std::memory_order_acquire) == request) return regs;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (polls < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::optional<MemoryRegion> memory_region_of(uint64_t addr) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return std::nullopt;
    std::optional<MemoryRegion> found;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        uint64_t base = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %7s", &base, &end, perms) != 3) continue;
        if (addr >= base && addr < end) {
            if (perms[0] == 'r') found = MemoryRegion{base, end};
            break;
        }
    }
    std::fclose(maps);
    return found;
}

std::optional<ModuleAt> module_at(uint64_t addr) {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(addr), &info) == 0 || !info.dli_fname || !info.dli_fbase) return std::nullopt;
    // The executable is named by the system, not by however it was started.
    const uint64_t base = reinterpret_cast<uint64_t>(info.dli_fbase);
    std::string name = base == executable_base() ? executable_path() : std::string(info.dli_fname);
    if (name.empty()) name = info.dli_fname;
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return ModuleAt{name, base};
}

uint64_t executable_base() {
    // The first object dl_iterate_phdr reports is the executable: its load
    // bias plus its lowest segment address.
    uint64_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            uint64_t lowest = UINT64_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
                    lowest = info->dlpi_phdr[i].p_vaddr & ~uint64_t{0xFFF};
            *static_cast<uint64_t*>(out) = info->dlpi_addr + (lowest == UINT64_MAX ? 0 : lowest);
            return 1;
        },
        &base);
    return base;
}

}  // namespace qvx::platform
