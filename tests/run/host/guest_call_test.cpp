// Guest calls: run_guest on a fresh Cpu and its stop texts, call_guest's
// save and restore, guest strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/guest_call.h"
#include "host/guest_access.h"
#include "host/os_dispatch.h"
#include "host_fixture.h"

namespace {

using host_test::HostTest;
using qvx::run_guest;

// The four numbers after the address become r0 to r3; 0x1000 adds the first two, 40 + 2.
TEST_F(HostTest, RunGuestGivesR0OfAFreshCpu) {
    auto r = run_guest(machine, 0x1000, 40, 2, 0, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 42u);
}

// No table row has 0x1234, so the result is an error and no function is entered.
TEST_F(HostTest, RunGuestOfAnUntranslatedAddress) {
    auto r = run_guest(machine, 0x1234, 0, 0, 0, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "0x1234 is not translated");
}

// Function 0x2300 stops at r0 with reason r1.
TEST_F(HostTest, StopTexts) {
    // Ids count up from 0 in order of first request, so glClear gets 2, and its address in the
    // table below is 0xFFF00000 + 4 * 2.
    qvx::os_function_id(machine, "first");
    qvx::os_function_id(machine, "second");
    qvx::os_function_id(machine, "glClear");
    machine.data_symbol_names = {"kCFAllocatorDefault", "__stderrp"};
    struct Stop {
        uint32_t addr, reason;
        std::string text;
    };
    // Each data symbol covers 0x100 bytes, so 0xE0000100 and 0xE00001FF both belong to entry 1,
    // while 0xE0000200 would be entry 2 of only two names and falls back to the untranslated text.
    // Reasons without a text of their own print as a number.
    const std::vector<Stop> stops = {
        {0xE0000100, 2, "called imported data __stderrp"},
        {0xE00001FF, 2, "called imported data __stderrp"},
        {0xE0000200, 2, "reached untranslated code at 0xe0000200"},
        {0x12345, 2, "reached untranslated code at 0x12345"},
        {0xFFF00008, 3, "OS function glClear has no native version yet"},
        {0x800, 7, "halted (7) at 0x800"},
    };
    for (const Stop& s : stops) {
        auto r = run_guest(machine, 0x2300, s.addr, s.reason, 0, 0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), s.text);
    }
    // With one name left, the address that was __stderrp a moment ago is past the list.
    machine.data_symbol_names.resize(1);
    auto r = run_guest(machine, 0x2300, 0xE0000100, 2, 0, 0);
    EXPECT_EQ(r.error(), "reached untranslated code at 0xe0000100");
}

TEST_F(HostTest, RunGuestFindsAThumbEntryByItsOddAddress) {
    // The table holds 0x2100; a lookup that kept bit 0 would report 0x2101 as not translated
    // instead of reaching the stub.
    auto r = run_guest(machine, 0x2101, 0, 0, 0, 0x7000);  // two calls to an unbound stub: a stop
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "reached untranslated code at 0x7000");
}

// 0x1100 overwrites r0 to r3, r12 and r14, so unchanged registers afterwards can only come from
// the restore.
TEST_F(HostTest, CallGuestRestoresTheCallersRegisters) {
    Cpu cpu{};
    cpu.mem = machine.mem;
    for (uint32_t i = 0; i < 16; ++i) cpu.r[i] = 100 + i;
    // One argument: only r0 is set, r1 keeps 101 for the callee.
    EXPECT_EQ(qvx::call_guest(cpu, 0x1100, {7}), 2u * 7 + 101);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(cpu.r[i], 100 + i) << "r" << i;
    EXPECT_EQ(qvx::call_guest(cpu, 0x1000, {1, 2, 3, 4, 5}), 3u);
    EXPECT_EQ(cpu.halt, 0u);
}

// Unlike run_guest, this call hands back no error: the caller has to look at halt. The registers
// are restored even so, and r0 is 9 again, not the argument 1.
TEST_F(HostTest, CallGuestWithoutATranslationLeavesTheStopInTheCpu) {
    Cpu cpu{};
    cpu.r[0] = 9;
    qvx::call_guest(cpu, 0x5000, {1});
    EXPECT_EQ(cpu.halt, 2u);
    EXPECT_EQ(cpu.halt_addr, 0x5000u);
    EXPECT_EQ(cpu.r[0], 9u);
}

TEST_F(HostTest, GuestStrings) {
    const uint8_t bytes[] = {0x41, 0xFF, 0x42, 0x00};
    std::memcpy(machine.mem + 0x10000, bytes, sizeof bytes);
    // The invalid byte 0xFF becomes U+FFFD, three bytes in UTF-8. The literal is split because B
    // is a hex digit and would be read as part of the \xBD escape.
    EXPECT_EQ(qvx::guest_cstr(machine, 0x10000), "A\xEF\xBF\xBD" "B");
    // Cut at 4096 bytes.
    std::memset(machine.mem + 0x20000, 'x', 5000);
    EXPECT_EQ(qvx::guest_cstr(machine, 0x20000), std::string(4096, 'x'));
    // A string running over the top of guest memory wraps to address 0.
    qvx::write_guest_u8(machine.mem, 0xFFFFFFFF, 'y');
    // The zero byte at address 1 ends the string.
    qvx::write_guest_u8(machine.mem, 0, 'z');
    EXPECT_EQ(qvx::guest_cstr(machine, 0xFFFFFFFF), "yz");
}

}  // namespace
