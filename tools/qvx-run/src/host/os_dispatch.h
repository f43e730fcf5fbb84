// The OS-function dispatcher: every imported iOS function has an id and a
// fake guest address; a call through an import stub or to a fake address
// asks the handlers by name, in a fixed order, until one answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/machine.h"

namespace qvx {

// objc_call, gl_dispatch, fs_call, audio_os_function, net_os_function,
// os_call: the chain machine_new gives every machine.
std::vector<OsHandler> default_os_handlers();

// The id of the name (stripped of one leading underscore), interned when new.
uint32_t os_function_id(Machine& machine, std::string_view name);

// The fake guest address of an OS function, and back: the id of an address
// at or above OS_FUNCTION_BASE.
inline uint32_t os_function_address(uint32_t id) { return OS_FUNCTION_BASE + 4u * id; }
inline uint32_t os_function_id_at(uint32_t addr) { return (addr + 0x100000u) / 4u; }

// Runs OS function id on the Cpu: the first handler that takes its name
// answers; with none, the name is reported once and the call returns 0 in r0
// and r1, or traps with reason 3 under --strict.
void call_os_function(Machine& machine, Cpu& cpu, uint32_t id);

// The game library's callbacks: a call through the import stub at stub, and
// a call or jump to a computed address with no translated function.
void on_call_slot(Cpu* cpu, uint32_t stub);
void on_call_address(Cpu* cpu, uint32_t target);

// The latest OS-function call, for the watchdog: each word stored on its
// own, so a reader on another thread may see words of neighbouring calls.
struct LastOsCall {
    std::atomic<uint64_t> id_and_lr{~uint64_t{0}};  // id | lr << 32; all ones before the first call
    std::atomic<uint32_t> r0{0}, r1{0}, r2{0};
    std::atomic<uint64_t> count{0};
};
LastOsCall& last_os_call();

}  // namespace qvx
