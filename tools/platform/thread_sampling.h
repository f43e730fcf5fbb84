// Looking at a thread of this process from another one, as the watchdog
// does: the thread's instruction and stack pointers at one instant, the
// memory region that holds an address, and the module that holds one.
//
// Reading the registers stops the thread only for that instant (Windows:
// SuspendThread, GetThreadContext, ResumeThread; here a signal whose handler
// copies the interrupted pointers), and the reader never takes a lock the
// sampled thread may hold: a thread that does not answer within the time
// limit counts as unreadable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qvx::platform {

// A thread of this process as another thread can name it; valid as long as
// the thread runs.
struct ThreadId {
    uint64_t value = 0;
};
ThreadId current_thread();

struct ThreadRegisters {
    uint64_t ip = 0;  // instruction pointer
    uint64_t sp = 0;  // stack pointer
};

// The thread's registers at one instant, or none when they could not be
// read within the limit (nor when it is the calling thread).
std::optional<ThreadRegisters> read_thread_registers(ThreadId thread,
                                                     std::chrono::milliseconds limit = std::chrono::milliseconds(100));

// The mapped, readable region of this process that holds addr: [base, end).
struct MemoryRegion {
    uint64_t base = 0;
    uint64_t end = 0;
};
std::optional<MemoryRegion> memory_region_of(uint64_t addr);

// The loaded module (the executable or a library) that holds addr: its file
// name without folders, and the address it is loaded at.
struct ModuleAt {
    std::string file_name;
    uint64_t base = 0;
};
std::optional<ModuleAt> module_at(uint64_t addr);

// The address the running executable is loaded at.
uint64_t executable_base();

}  // namespace qvx::platform
