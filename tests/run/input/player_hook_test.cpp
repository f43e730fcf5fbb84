// The player hook on guest memory, entered through the host's hook table as
// the game library enters it, with the player log on (QVX_PLAYERLOG set to
// an empty value before the first use), and the input summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "guest_memory.h"
#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "input/input_state.h"
#include "input/player_hook.h"

namespace qvx {
namespace {

// Read once at the first use, so it is set before any test runs; an empty
// value counts as on.
[[maybe_unused]] const int kPlayerLogOn = setenv("QVX_PLAYERLOG", "", 1);

constexpr uint32_t kGun = 0x40000100;

class PlayerHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint8_t* mem = platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = machine_new(mem, {});
        machine.gfx.emplace();
        publish_machine(&machine);
        reset_input_state();
    }
    void TearDown() override {
        publish_machine(nullptr);
        reset_input_state();
    }

    // Enters the hooked function at addr in frame `frame` as the game library
    // does, with r1 = `r1`; what the hook printed.
    std::string enter(uint32_t addr, uint64_t frame, uint32_t r1 = 0) {
        machine.gfx->frames_presented = frame;
        Cpu cpu{};
        cpu.r[0] = 0x1234;
        cpu.r[1] = r1;
        cpu.r[2] = 0x5678;
        ::testing::internal::CaptureStdout();
        const uint32_t skip = on_trace(&cpu, addr);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(skip, 0u) << "the game's function runs after the hook";
        EXPECT_EQ(cpu.r[0], 0x1234u);
        EXPECT_EQ(cpu.r[1], r1);
        EXPECT_EQ(cpu.r[2], 0x5678u);
        return out;
    }
    std::string update(uint64_t frame) { return enter(PLAYER_UPDATE, frame); }
    uint32_t word(uint32_t addr) { return read_guest_u32(machine.mem, addr); }

    Machine machine;
};

TEST_F(PlayerHookTest, PressesLandInThePressedWordAndFlicksLastOneUpdate) {
    struct Case {
        const char* what;
        uint32_t word_before, pending;
        uint32_t after_first, after_second;  // the second update has nothing pending
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"a flick", 0, 0x4000, 0x4000, 0, "player f5: press 0x4000\n"},
        {"an earlier press is the game's to clear", 0x80, 0, 0x80, 0x80, ""},
        {"a flick left by the game", 0x80 | 0x20000, 0, 0x80, 0x80, ""},
        {"a press beside an earlier one", 0x80, 0x100, 0x180, 0x180, "player f5: press 0x100\n"},
        {"a flick replaces an old flick", 0x8000 | 0x1, 0x4000 | 0x400, 0x4401, 0x401,
         "player f5: press 0x4400\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_input_state();
        write_guest_u32(machine.mem, PLAYER_PRESSED_WORD, c.word_before);
        pending_presses = c.pending;
        EXPECT_EQ(update(5), c.printed);
        EXPECT_EQ(word(PLAYER_PRESSED_WORD), c.after_first);
        EXPECT_EQ(pending_presses.load(), 0u);
        EXPECT_EQ(update(6), "");
        EXPECT_EQ(word(PLAYER_PRESSED_WORD), c.after_second);
    }
}

TEST_F(PlayerHookTest, HeldBitsAreOredIntoTheHeldWordAtEveryUpdate) {
    write_guest_u32(machine.mem, PLAYER_HELD_WORD, 0x1);
    held_pad_bits = 0x100;
    update(1);
    EXPECT_EQ(word(PLAYER_HELD_WORD), 0x101u);
    write_guest_u32(machine.mem, PLAYER_HELD_WORD, 0);  // the game's step clears it
    update(2);
    EXPECT_EQ(word(PLAYER_HELD_WORD), 0x100u);
    held_pad_bits = 0;
    write_guest_u32(machine.mem, PLAYER_HELD_WORD, 0x8);
    update(3);
    EXPECT_EQ(word(PLAYER_HELD_WORD), 0x8u);
    EXPECT_EQ(word(PLAYER_PRESSED_WORD), 0u);
}

TEST_F(PlayerHookTest, TheUpdateMarksGameplayFromItsFrame) {
    EXPECT_FALSE(is_gameplay_frame(0));
    update(0);
    EXPECT_EQ(last_gameplay_frame.load(), 1u);
    EXPECT_TRUE(is_gameplay_frame(0));
    update(40);
    EXPECT_EQ(last_gameplay_frame.load(), 41u);
    EXPECT_TRUE(is_gameplay_frame(45));
    EXPECT_FALSE(is_gameplay_frame(46));
    // The state setter alone is no player update.
    reset_input_state();
    enter(PLAYER_STATE_SETTER, 9, 2);
    EXPECT_EQ(last_gameplay_frame.load(), 0u);
}

TEST_F(PlayerHookTest, TheWeaponFollowsTheGunButtonObject) {
    struct Step {
        uint32_t gun;
        uint8_t flag;  // the byte at gun + 0x50
        bool equipped;
        std::string printed;
    };
    const std::vector<Step> steps = {
        {0, 0, true, ""},  // no gun button: equipped, as at the start
        {kGun, 1, true, ""},
        {kGun, 0, false, "player f3: weapon none (gun button 0x40000100)\n"},
        {kGun, 0, false, ""},
        {0, 0, true, "player f3: weapon equipped (gun button 0x0)\n"},
        {kGun, 0x80, true, ""},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        write_guest_u32(machine.mem, PLAYER_GUN_BUTTON, s.gun);
        write_guest_u8(machine.mem, kGun + 0x50, s.flag);
        EXPECT_EQ(update(3), s.printed);
        EXPECT_EQ(weapon_equipped.load(), s.equipped);
    }
}

TEST_F(PlayerHookTest, TheStateSetterTakesTheLowHalfOfR1) {
    // The first state is always printed: none was recorded before it.
    EXPECT_EQ(player_state.load(), 0xFFFFFFFFu);
    EXPECT_EQ(enter(PLAYER_STATE_SETTER, 4, 0x10002), "player f4: state 0x2\n");
    EXPECT_EQ(player_state.load(), 2u);
    EXPECT_EQ(enter(PLAYER_STATE_SETTER, 5, 0x2), "");
    EXPECT_EQ(enter(PLAYER_STATE_SETTER, 6, 0xABCD0000), "player f6: state 0x0\n");
    EXPECT_EQ(player_state.load(), 0u);
    EXPECT_EQ(enter(PLAYER_STATE_SETTER, 7, 0xFFFF), "player f7: state 0xffff\n");
    EXPECT_EQ(player_state.load(), 0xFFFFu);
    // Neither word of the update is touched.
    EXPECT_EQ(word(PLAYER_PRESSED_WORD), 0u);
    EXPECT_EQ(word(PLAYER_HELD_WORD), 0u);
}

// The input step holds its lock while guest code it runs (a touch, the
// reload call) reaches the player update; presses or-ed before, between and
// after such updates each land once.
TEST_F(PlayerHookTest, PressesOredWhileTheStepRunsGuestCodeLandOnce) {
    std::lock_guard lock(input_state_lock());
    pending_presses |= 0x80;
    EXPECT_EQ(update(10), "player f10: press 0x80\n");
    EXPECT_EQ(word(PLAYER_PRESSED_WORD), 0x80u);
    pending_presses |= 0x4000;
    pending_presses |= 0x400;
    EXPECT_EQ(update(10), "player f10: press 0x4400\n");
    EXPECT_EQ(word(PLAYER_PRESSED_WORD), 0x4480u);
    EXPECT_EQ(update(11), "");
    EXPECT_EQ(word(PLAYER_PRESSED_WORD), 0x480u);
    EXPECT_EQ(pending_presses.load(), 0u);
}

std::string summary() {
    ::testing::internal::CaptureStdout();
    print_input_summary();
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(PlayerHookTest, TheSummaryIsTheCountsThenTheLogLines) {
    EXPECT_EQ(summary(), "input: 0 key presses, 0 controller button presses\n");

    input_log_press(false, "key F down, frame 3");
    input_log_press(true, "controller B down, frame 4");
    input_log_line("gameplay bits 0x100, frame 4");
    EXPECT_EQ(summary(),
              "input: 1 key presses, 1 controller button presses\n"
              "  key F down, frame 3\n"
              "  controller B down, frame 4\n"
              "  gameplay bits 0x100, frame 4\n");

    reset_input_state();
    for (int i = 0; i < 250; ++i) input_log_press(false, fmt::format("key {}", i));
    const std::string text = summary();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 201);
    EXPECT_TRUE(text.starts_with("input: 250 key presses, 0 controller button presses\n  key 0\n")) << text;
    EXPECT_TRUE(text.ends_with("  key 199\n")) << text;
}

}  // namespace
}  // namespace qvx
