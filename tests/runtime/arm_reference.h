// Unicorn as the reference ARM core: runs one ARM instruction from a given
// register state and reports the state afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "rc_cpu.h"

struct uc_struct;

namespace rc_test {

// The part of the machine the runtime's helpers touch.
struct ArmState {
    uint32_t r[16] = {};
    uint32_t n = 0, z = 0, c = 0, v = 0;
    uint32_t s[8] = {};  // s0..s7, which are d0..d3
    uint32_t fpscr = 0;
};

// Guest memory shared by the reference and the translated code.
constexpr uint32_t kDataBase = 0x10000;
constexpr uint32_t kDataSize = 0x10000;

class ArmReference {
public:
    ArmReference();
    ~ArmReference();
    ArmReference(const ArmReference &) = delete;
    ArmReference &operator=(const ArmReference &) = delete;

    // Runs the ARM word placed at addr (inside 0x1000..0x1FFF) from `in`.
    ArmState run(uint32_t addr, uint32_t word, const ArmState &in);

    void write_data(uint32_t addr, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> read_data(uint32_t addr, uint32_t size);

private:
    uc_struct *uc_ = nullptr;
    std::vector<uint32_t> code_;  // what has been written to the code page
};

// Runs the translated function at guest address addr of the loaded test game
// library from `in`, with `mem` as guest memory (indexed by guest address).
ArmState run_translated(uint32_t addr, const ArmState &in, std::vector<uint8_t> &mem);

}  // namespace rc_test
