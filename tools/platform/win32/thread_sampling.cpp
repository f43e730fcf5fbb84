/*
 * Reads where another thread is executing and relates addresses to memory and modules.
 * read_thread_registers briefly suspends a thread to copy its instruction and stack pointers;
 * memory_region_of can then bound the readable memory around such an address, and module_at can
 * name the module holding it. The functions keep no state between calls, and their lookups concern
 * the calling process.
 */
#include "thread_sampling.h"

#include <filesystem>
#include <vector>

#include "wide.h"

namespace qvx::platform {

ThreadId current_thread() { return ThreadId{GetCurrentThreadId()}; }

// A thread that suspended itself could not go on to resume itself, so the calling thread is
// refused.
std::optional<ThreadRegisters> read_thread_registers(ThreadId thread, std::chrono::milliseconds) {
    // Suspending and reading a thread's context take no lock of the
    // suspended thread, so the limit is never reached here.
    if (thread.value == GetCurrentThreadId()) return std::nullopt;
    HANDLE handle = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                               static_cast<DWORD>(thread.value));
    if (!handle) return std::nullopt;
    std::optional<ThreadRegisters> registers;
    // The suspended thread may hold the heap lock, so nothing between here and ResumeThread may
    // allocate; the optional stores its value in place.
    if (SuspendThread(handle) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(handle, &context)) registers = ThreadRegisters{context.Rip, context.Rsp};
        ResumeThread(handle);
    }
    CloseHandle(handle);
    return registers;
}

std::optional<MemoryRegion> memory_region_of(uint64_t addr) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(addr), &info, sizeof info) != sizeof info) return std::nullopt;
    const DWORD unreadable = PAGE_NOACCESS | PAGE_GUARD;
    // Reading a guard page raises an exception and uses up the guard, so it counts as unreadable,
    // like reserved or free memory.
    if (info.State != MEM_COMMIT || (info.Protect & unreadable) || info.Protect == 0) return std::nullopt;
    const uint64_t base = reinterpret_cast<uint64_t>(info.BaseAddress);
    // The region starts at the page holding addr, not at the start of the allocation, and its end
    // is exclusive: 0x12345 gives a base of 0x12000.
    return MemoryRegion{base, base + info.RegionSize};
}

std::optional<ModuleAt> module_at(uint64_t addr) {
    HMODULE module = nullptr;
    // The reference count is left alone, so the handle needs no FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(addr), &module))
        return std::nullopt;
    std::vector<wchar_t> name(MAX_PATH);
    const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::nullopt;
    // A module's handle is its load address, so it serves as the base.
    return ModuleAt{to_utf8(std::filesystem::path(std::wstring(name.data(), n)).filename().wstring()),
                    reinterpret_cast<uint64_t>(module)};
}

uint64_t executable_base() { return reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)); }

}  // namespace qvx::platform
