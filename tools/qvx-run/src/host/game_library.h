// The game library rc_game.dll: the translated code, loaded once and checked
// against this Cpu layout and callback table. Every use of its lookup, its
// trap and its flag table goes through game_library().
#pragma once

#include <cstdint>
#include <filesystem>

#include "rc_cpu.h"
#include "support/result.h"

namespace qvx {

struct GameLibrary {
    RcFn (*rc_lookup)(uint32_t addr) = nullptr;  // exact entry address, bit 0 ignored
    void (*rc_trap)(Cpu* cpu, uint32_t addr, uint32_t reason) = nullptr;
    uint8_t* flags = nullptr;  // FunctionFlags: one byte per guest halfword below RC_FLAG_LIMIT
    void* module = nullptr;
};

inline constexpr const char* GAME_LIBRARY_NAME = "rc_game.dll";

// Loads build_folder/rc_game.dll, checks rc_cpu_size, hands rc_dll_init the
// three callbacks, binds the other exports and fills the once-only record;
// prints "game code: <path>". A second load is refused and freed and the
// first record stays.
Status load_game_library(const std::filesystem::path& build_folder);

// The loaded library; stops the program with "game code not loaded" when
// there is none.
const GameLibrary& game_library();

// Sets the hook bit of the function at addr; addresses from RC_FLAG_LIMIT up
// have no flag byte and are left alone.
void set_hook_flag(uint32_t addr);

}  // namespace qvx
