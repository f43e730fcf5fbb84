// A machine, a Cpu and the hand-written game library for the dispatch tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/game_library.h"
#include "objc/host_objects.h"
#include "objc/objc_calls.h"
#include "objc_machine.h"

namespace objc_test {

inline constexpr uint32_t kTraceImp = 0x1001;  // Thumb: traces r0 and r1, answers r0 (r1 0xAAAA)
inline constexpr uint32_t kSumImp = 0x1100;    // answers r2 + r3
inline constexpr uint32_t kCopyImp = 0x1200;   // answers r0 + 0x10
inline constexpr uint32_t kTrapImp = 0x1300;   // traces r0 and stops
inline constexpr uint32_t kTrace = 0x9000;     // count, then the traced words

class DispatchTest : public MachineTest {
protected:
    void SetUp() override {
        static const bool loaded = qvx::load_game_library(OBJC_TEST_GAME).ok();
        ASSERT_TRUE(loaded);
        MachineTest::SetUp();
        std::memset(&cpu, 0, sizeof cpu);
        cpu.mem = machine.mem;
        cpu.r[13] = 0xF0000000;
        cpu.r[14] = 0x4321;
    }
    std::vector<uint32_t> trace() const {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < word(kTrace); ++i) words.push_back(word(kTrace + 4 + 4 * i));
        return words;
    }
    uint32_t sel(const std::string& name) { return qvx::sel_register_name(machine, name); }
    // A plain send as the guest makes one: receiver, selector, two arguments
    // in r2 and r3, more on the stack.
    uint32_t send(uint32_t receiver, const std::string& name, std::vector<uint32_t> args = {}) {
        cpu.r[0] = receiver;
        cpu.r[1] = sel(name);
        for (size_t i = 0; i < args.size(); ++i) {
            if (i < 2)
                cpu.r[2 + i] = args[i];
            else
                put_word(cpu.r[13] + 4 * static_cast<uint32_t>(i - 2), args[i]);
        }
        EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_msgSend"));
        return cpu.r[0];
    }
    uint32_t instance_of(uint32_t cls) { return qvx::allocate_object(machine, cls); }
    uint32_t string(const std::string& text) { return qvx::make_ns_string(machine, text); }

    Cpu cpu;
};

}  // namespace objc_test
