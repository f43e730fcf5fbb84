#include "host/game_library.h"

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "dynamic_library.h"
#include "host/hooks.h"
#include "host/os_dispatch.h"
#include "host/process_end.h"
#include "support/main_guard.h"
#include "support/stop.h"

namespace qvx {
namespace {

// The once-only cell: filled on the main thread before any other thread
// starts; the release store lets later readers on any thread go without a lock.
GameLibrary g_record;
std::atomic<const GameLibrary*> g_library{nullptr};

// The callbacks as the game library sees them: nothing may unwind into it, so
// an exception ends the process here, with the line main would print.
void guarded_call_slot(Cpu* cpu, uint32_t stub) noexcept {
    try {
        on_call_slot(cpu, stub);
    } catch (...) {
        end_process(report_exception("running the game"));
    }
}

void guarded_call_address(Cpu* cpu, uint32_t target) noexcept {
    try {
        on_call_address(cpu, target);
    } catch (...) {
        end_process(report_exception("running the game"));
    }
}

uint32_t guarded_trace(Cpu* cpu, uint32_t addr) noexcept {
    try {
        return on_trace(cpu, addr);
    } catch (...) {
        end_process(report_exception("running the game"));
    }
}

template <class Fn>
Fn find_export(void* module, const char* name, std::string& error) {
    return reinterpret_cast<Fn>(platform::library_symbol(module, name, error));
}

}  // namespace

Status load_game_library(const std::filesystem::path& build_folder) {
    const std::filesystem::path path = build_folder / GAME_LIBRARY_NAME;
    const std::string shown = path.string();
    auto not_set_up = [&](const std::string& why) {
        return make_error(fmt::format("{}: {} (the game isn't set up yet: run qvx-prepare)", shown, why));
    };
    auto other_version = [&] {
        return make_error(fmt::format("{}: made for another version of qvx-run (set up the game again)", shown));
    };

    std::string error;
    void* module = platform::load_library(path, error);
    if (!module) return not_set_up(error);
    auto refuse = [&](Error e) {
        platform::free_library(module);
        return e;
    };

    auto cpu_size = find_export<uint32_t (*)()>(module, "rc_cpu_size", error);
    if (!cpu_size) return refuse(not_set_up(error));
    if (cpu_size() != uint32_t{sizeof(Cpu)}) return refuse(other_version());

    auto dll_init = find_export<uint32_t (*)(const RcInit*)>(module, "rc_dll_init", error);
    if (!dll_init) return refuse(not_set_up(error));
    RcInit init{};
    init.size = sizeof(RcInit);
    init.on_call_slot = guarded_call_slot;
    init.on_call_address = guarded_call_address;
    init.on_trace = guarded_trace;
    if (dll_init(&init) != 1u) return refuse(other_version());

    // Missing after a successful init still fails: nothing is undone inside.
    auto cov_ptr = find_export<uint8_t* (*)()>(module, "rc_cov_ptr", error);
    if (!cov_ptr) return refuse(not_set_up(error));
    auto lookup = find_export<RcFn (*)(uint32_t)>(module, "rc_lookup", error);
    if (!lookup) return refuse(not_set_up(error));
    auto trap = find_export<void (*)(Cpu*, uint32_t, uint32_t)>(module, "rc_trap", error);
    if (!trap) return refuse(not_set_up(error));

    uint8_t* flags = cov_ptr();
    if (g_library.load(std::memory_order_acquire)) {
        platform::free_library(module);  // the first library stays
        return ok_status();
    }
    g_record = GameLibrary{lookup, trap, flags, module};
    g_library.store(&g_record, std::memory_order_release);
    fmt::print("game code: {}\n", shown);
    return ok_status();
}

const GameLibrary& game_library() {
    const GameLibrary* library = g_library.load(std::memory_order_acquire);
    if (!library) stop_program("game code not loaded");
    return *library;
}

void set_hook_flag(uint32_t addr) {
    if (addr < RC_FLAG_LIMIT) game_library().flags[addr / 2] |= RC_FLAG_HOOK;
}

}  // namespace qvx
