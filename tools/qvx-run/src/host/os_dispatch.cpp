/*
 * Turns guest calls into OS functions by name. The callbacks on_call_slot and on_call_address find
 * an id from a stub or address, and call_os_function asks the machine's handlers and keeps the
 * statistics. Targets that lead nowhere end in rc_trap.
 */
#include "host/os_dispatch.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "gles/gl_dispatch.h"
#include "host/game_library.h"
#include "host/guest_call.h"
#include "libc/c_library.h"
#include "libc/file_calls.h"
#include "libc/network.h"
#include "objc/objc_calls.h"
#include "support/stop.h"
#include "uikit/audio_calls.h"

namespace qvx {

std::vector<OsHandler> default_os_handlers() {
    return {objc_call, gl_dispatch, fs_call, audio_os_function, net_os_function, os_call};
}

uint32_t os_function_id(Machine& machine, std::string_view name) {
    // The size before insertion becomes the id, so the id is the name's index in the list. Names
    // are only appended here, which keeps earlier ids valid.
    auto [it, added] = machine.os_function_ids.try_emplace(std::string(name),
                                                           static_cast<uint32_t>(machine.os_function_names.size()));
    if (added) machine.os_function_names.emplace_back(name);
    return it->second;
}

LastOsCall& last_os_call() {
    static LastOsCall last;
    return last;
}

void call_os_function(Machine& machine, Cpu& cpu, uint32_t id) {
    const uint32_t lr = cpu.r[14];
    LastOsCall& last = last_os_call();
    // Id and lr share one atomic word, so a reader never pairs the id of one call with the lr of
    // another: id 5 with lr 0x1234 is stored as 0x0000123400000005.
    last.id_and_lr.store(uint64_t{id} | uint64_t{lr} << 32, std::memory_order_relaxed);
    last.r0.store(cpu.r[0], std::memory_order_relaxed);
    last.r1.store(cpu.r[1], std::memory_order_relaxed);
    last.r2.store(cpu.r[2], std::memory_order_relaxed);
    last.count.fetch_add(1, std::memory_order_relaxed);
    // Taken now: a function first called from inside this call's handler
    // shares this call's order number.
    const uint32_t order = static_cast<uint32_t>(machine.os_call_stats.size());

    if (id >= machine.os_function_names.size())
        stop_program(fmt::format("OS function id {} beyond the {} names", id, machine.os_function_names.size()));
    // A copy: a handler may intern new names and move the list.
    const std::string name = machine.os_function_names[id];

    bool answered = false;
    // The order decides which handler wins when two know the same name.
    for (OsHandler handler : machine.os_handlers) {
        if (handler(machine, cpu, name)) {
            answered = true;
            break;
        }
    }

    // Looked up only after the handler has run, because nested calls may add entries to the same
    // map.
    auto [stat, is_new] = machine.os_call_stats.try_emplace(name);
    if (is_new) {
        stat->second.first_use_order = order;
        stat->second.first_caller = lr;
        stat->second.native = answered;
        if (!answered) fmt::print("first call to missing OS function {} from {:#x}\n", name, lr);
    }
    ++stat->second.count;

    if (answered) return;
    // The trap path leaves r0 and r1 as the caller set them.
    if (machine.strict) {
        game_library().rc_trap(&cpu, os_function_address(id), HALT_NO_NATIVE);
        return;
    }
    // Both are cleared because a 64-bit result comes back in the pair r0 and r1.
    cpu.r[0] = 0;
    cpu.r[1] = 0;
}

void on_call_slot(Cpu* cpu, uint32_t stub) {
    Machine& machine = published_machine();
    const auto found = machine.stub_map.find(stub);
    if (found == machine.stub_map.end()) {
        game_library().rc_trap(cpu, stub, HALT_UNTRANSLATED);
        return;
    }
    const StubTarget target = found->second;
    if (target.native) {
        call_os_function(machine, *cpu, target.value);
        return;
    }
    const GameLibrary& library = game_library();
    if (RcFn fn = library.rc_lookup(target.value))
        fn(cpu);
    else
        library.rc_trap(cpu, target.value, HALT_UNTRANSLATED);
}

void on_call_address(Cpu* cpu, uint32_t target) {
    Machine& machine = published_machine();
    // The base must be checked first: the id computation relies on 32-bit wraparound, so
    // 0xFFF0000C plus 0x100000 becomes 0xC and gives id 3.
    if (target >= OS_FUNCTION_BASE && os_function_id_at(target) < machine.os_function_names.size()) {
        call_os_function(machine, *cpu, os_function_id_at(target));
        return;
    }
    // Bit 0 only marks Thumb code, and both maps below are keyed without it.
    const uint32_t t = target & ~1u;
    if (auto helper = machine.helper_map.find(t); helper != machine.helper_map.end()) {
        call_os_function(machine, *cpu, helper->second);
        return;
    }
    if (t == 0) {
        std::fflush(stdout);
        fmt::print(stderr, "call to 0: lr={:#x} sp={:#x} r0={:#x} r1={:#x} r2={:#x} r3={:#x} r4={:#x} r5={:#x}\n",
                   cpu->r[14], cpu->r[13], cpu->r[0], cpu->r[1], cpu->r[2], cpu->r[3], cpu->r[4], cpu->r[5]);
    }
    auto [stat, is_new] = machine.unknown_target_stats.try_emplace(t);
    // The entry is already inserted, hence the minus 1: the first unknown target gets order 0.
    if (is_new) stat->second.first_seen_order = static_cast<uint32_t>(machine.unknown_target_stats.size() - 1);
    ++stat->second.count;
    game_library().rc_trap(cpu, target, HALT_UNTRANSLATED);
}

}  // namespace qvx
