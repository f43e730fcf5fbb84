// Loading a game library the way qvx-run does: by path, binding the five
// exports by name.
#pragma once

#include <cstdint>
#include <string>

#include "rc_cpu.h"

namespace rc_test {

struct LoadedGame {
    void *handle = nullptr;
    uint32_t (*cpu_size)() = nullptr;
    uint32_t (*dll_init)(const RcInit *) = nullptr;
    uint8_t *(*cov_ptr)() = nullptr;
    RcFn (*lookup)(uint32_t) = nullptr;
    void (*trap)(Cpu *, uint32_t, uint32_t) = nullptr;
};

// Loads the library at path (kept loaded for the life of the process);
// throws with the loader's message when it or an export is missing.
LoadedGame load_game(const std::string &path);

// The hand-written test game library, loaded once.
const LoadedGame &game_library();

}  // namespace rc_test
