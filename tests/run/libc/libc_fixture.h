// What the C library tests share: a machine over fresh guest memory,
// published for the library callbacks, with the test game library loaded,
// and a way to call one OS function by name on a Cpu.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "guest_memory.h"
#include "host/game_library.h"
#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/c_library.h"

namespace libc_test {

class LibcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first library loaded in a process stays for its life.
        qvx::Status loaded = qvx::load_game_library(LIBC_TEST_LIBRARY);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        qvx::publish_machine(&machine);
        cpu = Cpu{};
        cpu.mem = mem;
        cpu.r[13] = 0xF07FFF00u;
    }
    void TearDown() override { qvx::publish_machine(nullptr); }

    // Runs the named OS function with r0 to r3 set; the Cpu stays for checks.
    uint32_t call(std::string_view name, std::array<uint32_t, 4> args = {}) {
        for (int i = 0; i < 4; ++i) cpu.r[i] = args[i];
        EXPECT_TRUE(qvx::os_call(machine, cpu, name)) << name;
        return cpu.r[0];
    }

    void put(uint32_t addr, std::string_view bytes) { std::memcpy(mem + addr, bytes.data(), bytes.size()); }
    void put_cstr(uint32_t addr, std::string_view text) {
        put(addr, text);
        mem[addr + text.size()] = 0;
    }
    std::string bytes(uint32_t addr, size_t len) const { return std::string(reinterpret_cast<char*>(mem + addr), len); }
    uint32_t word(uint32_t addr) const { return qvx::read_guest_u32(mem, addr); }
    void set_word(uint32_t addr, uint32_t v) { qvx::write_guest_u32(mem, addr, v); }

    uint8_t* mem = nullptr;
    qvx::Machine machine;
    Cpu cpu{};
};

}  // namespace libc_test
