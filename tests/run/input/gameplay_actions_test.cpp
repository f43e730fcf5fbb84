// The gameplay actions through the input step: keys and mouse buttons pushed
// as SDL events, controller buttons and triggers from SDL's virtual
// joysticks, the pad words the player hook would take read back after each
// frame, taps on the game's action buttons laid into guest memory, and the
// reload shake called on a stand-in game library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "guest_panes.h"
#include "host/game_library.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "input/controls_panel.h"
#include "input/gameplay_actions.h"
#include "input/input_steps.h"
#include "input_step_fixture.h"
#include "objc/host_objects.h"
#include "objc/objc_runtime.h"

namespace qvx {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The shake methods of the stand-in game and the objects' fields.
constexpr uint32_t kShakeMethod = 0x5000;
constexpr uint32_t kBaseMethod = 0x6000;
constexpr uint32_t kShakeCalls = 8;
constexpr uint32_t kBaseCalls = 12;

class ActionsTest : public InputStepTest {
protected:
    static void SetUpTestSuite() {
        const Status loaded = load_game_library(ACTIONS_GAME_FOLDER);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
    }
    void SetUp() override {
        InputStepTest::SetUp();
        reset_controls_panel();
        set_saved_patch_byte(0xFF);
        clock().time = 1;  // the controls panel takes time 0 for no build yet
        open_window();
        set_frame(10);
        play();
        step();  // the switch into gameplay
    }
    void TearDown() override {
        set_saved_patch_byte(0xFF);
        record_reload_object(0);
        reset_controls_panel();
        InputStepTest::TearDown();
    }

    // The player hook ran this frame: gameplay for the next five.
    void play() { enter_gameplay(); }
    void leave_gameplay() { last_gameplay_frame = 0; }

    void push_wheel(int32_t steps) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = steps;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // One controller, opened by the window's pump.
    SDL_Joystick* controller() {
        if (machine.gfx->window_state.controllers.empty()) {
            attach_controller();
            pump_and_step();
        }
        return SDL_GameControllerGetJoystick(machine.gfx->window_state.controllers.at(0));
    }
    void pad(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(controller(), button, down ? 1 : 0);
    }
    void trigger(SDL_GameControllerAxis axis, int16_t position) {
        SDL_JoystickSetVirtualAxis(controller(), axis, position);
    }

    // One frame of what was pushed; the presses it left for the hook.
    uint32_t frame() {
        pump_and_step();
        return pending_presses.exchange(0);
    }
    // The player hook's entry at the shake hook with an object in r0.
    void record_reload_object(uint32_t object) {
        Cpu entry{};
        entry.r[0] = object;
        on_trace(&entry, HOOK_RELOAD);
    }
    void set_saved_patch_byte(uint8_t value) { layout_test::set_saved_patch_byte(machine, 0x30000000, value); }
};

TEST_F(ActionsTest, EachKeyPressesItsBitOnce) {
    struct Case {
        const char* what;
        std::vector<SDL_Scancode> keys;
        uint32_t state;
        uint32_t bit;
    };
    const std::vector<Case> cases = {
        {"F draws the knife", {SDL_SCANCODE_F}, 0, 0x100},
        {"Space fires when weapon ready", {SDL_SCANCODE_SPACE}, 2, 0x80},
        {"Space in a free state", {SDL_SCANCODE_SPACE}, 0, 0},
        {"Shift + W", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_W}, 0, 0x4000},
        {"Shift + S", {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_S}, 0, 0x8000},
        {"Shift + A", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_A}, 0, 0x10000},
        {"Shift + D", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_D}, 0, 0x20000},
        {"W without Shift moves only", {SDL_SCANCODE_W}, 0, 0},
        {"Shift alone", {SDL_SCANCODE_LSHIFT}, 0, 0},
        {"E without the event button", {SDL_SCANCODE_E}, 0, 0x20},
        {"Q without Mirela's button", {SDL_SCANCODE_Q}, 0, 0x40},
        {"Tab", {SDL_SCANCODE_TAB}, 0, 0x400},
        {"Escape", {SDL_SCANCODE_ESCAPE}, 0, 0x400},
        {"Tab and Escape together", {SDL_SCANCODE_TAB, SDL_SCANCODE_ESCAPE}, 0, 0x400},
        {"R presses no bit", {SDL_SCANCODE_R}, 0, 0},
        {"F1 presses no bit", {SDL_SCANCODE_F1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player_state = c.state;
        for (SDL_Scancode k : c.keys) push_key(k, true);
        EXPECT_EQ(frame(), c.bit);
        EXPECT_EQ(frame(), 0u) << "held: no second press";
        for (SDL_Scancode k : c.keys) push_key(k, false);
        EXPECT_EQ(frame(), 0u);
        std::lock_guard lock(input_state_lock());
        input_state().knife_drawn = false;
        input_state().lower_pending = false;
    }
    EXPECT_THAT(log_lines(), Contains("gameplay bits 0x4000, frame 10"));
}

TEST_F(ActionsTest, EachControllerButtonPressesItsBitOnce) {
    struct Case {
        const char* what;
        SDL_GameControllerButton button;
        uint32_t bit;
    };
    const std::vector<Case> cases = {
        {"B", SDL_CONTROLLER_BUTTON_B, 0x100},
        {"D-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0x4000},
        {"D-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x8000},
        {"D-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x10000},
        {"D-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x20000},
        {"A", SDL_CONTROLLER_BUTTON_A, 0x20},
        {"Y", SDL_CONTROLLER_BUTTON_Y, 0x400},
        {"Start", SDL_CONTROLLER_BUTTON_START, 0x400},
        {"left shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x40},
        {"right shoulder: nothing", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0},
        {"X: the shake only", SDL_CONTROLLER_BUTTON_X, 0},
    };
    player_state = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pad(c.button, true);
        EXPECT_EQ(frame(), c.bit);
        EXPECT_EQ(frame(), 0u);
        pad(c.button, false);
        EXPECT_EQ(frame(), 0u);
        std::lock_guard lock(input_state_lock());
        input_state().knife_drawn = false;
    }
}

TEST_F(ActionsTest, TriggersCountAboveHalfWay) {
    player_state = 2;  // weapon ready: fire gives 0x80
    struct Case {
        int32_t axis;
        int16_t position;
        uint32_t bit;
    };
    const std::vector<Case> cases = {
        {5, 16383, 0},  // 0.49998
        {5, 16400, 0x80},
        {5, 32767, 0x80},
        {4, 16383, 0},
        {4, 32767, 0},  // aim in an aim state: no bit, but aiming
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " at " << c.position);
        step({PadAxisEvent{c.axis, c.position}});
        EXPECT_EQ(pending_presses.exchange(0), c.bit);
        step();
        EXPECT_EQ(pending_presses.exchange(0), 0u) << "held: one press";
        step({PadAxisEvent{c.axis, 0}});
        pending_presses = 0;
    }
    // The left trigger aimed; its release asks to lower the weapon.
    EXPECT_TRUE(state().lower_pending);
    // A trigger from a controller: the right one fully in.
    trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(frame() & 0x80u, 0x80u);
}

TEST_F(ActionsTest, AimingAndLoweringTheWeapon) {
    player_state = 0;
    weapon_equipped = true;
    push_mouse(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(frame(), 0x80u);
    EXPECT_TRUE(state().aiming);
    player_state = 2;  // the game raised the weapon
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(frame(), 0u);
    push_mouse(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(frame(), 0x10u);  // the release lowers at once in state 2
    EXPECT_EQ(frame(), 0x10u);  // and in every frame of state 2 or 4
    player_state = 4;
    EXPECT_EQ(frame(), 0x10u);
    player_state = 3;
    EXPECT_EQ(frame(), 0u);  // kept, but not pressed, in other states
    EXPECT_TRUE(state().lower_pending);
    player_state = 0;
    EXPECT_EQ(frame(), 0u);
    EXPECT_FALSE(state().lower_pending);

    // A new aim press clears it, so does a menu frame.
    struct Clear {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Clear> clears = {
        {"new aim press", [&] { push_mouse(SDL_BUTTON_RIGHT, true); }},
        {"new knife press", [&] { push_key(SDL_SCANCODE_F, true); }},
        {"menu frame", [&] { leave_gameplay(); }},
    };
    for (const Clear& c : clears) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(input_state_lock());
            input_state().lower_pending = true;
            input_state().knife_drawn = false;
        }
        player_state = 2;
        c.act();
        frame();
        EXPECT_FALSE(state().lower_pending);
        push_mouse(SDL_BUTTON_RIGHT, false);
        push_key(SDL_SCANCODE_F, false);
        {
            std::lock_guard lock(input_state_lock());
            input_state().aiming = false;
            input_state().lower_pending = false;
        }
        frame();
        play();
        frame();
    }
}

TEST_F(ActionsTest, AimingWithoutAWeaponDoesNothing) {
    player_state = 0;
    weapon_equipped = false;
    push_mouse(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_FALSE(state().aiming);
    push_mouse(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(frame(), 0u);
    EXPECT_FALSE(state().lower_pending);
    // In an aim state the press aims without a bit, weapon or not.
    player_state = 1;
    push_mouse(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_TRUE(state().aiming);
}

TEST_F(ActionsTest, TheKnifeAndTheLeftButton) {
    player_state = 3;
    push_key(SDL_SCANCODE_F, true);
    EXPECT_EQ(frame(), 0x100u);
    EXPECT_TRUE(state().knife_drawn);
    EXPECT_EQ(held_pad_bits.load(), 0u) << "the first press draws, nothing held";
    push_key(SDL_SCANCODE_F, false);
    frame();

    // Drawn: a left click swings, held until released.
    push_mouse(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(frame(), 0x100u);
    EXPECT_TRUE(state().mouse_fire);
    EXPECT_EQ(held_pad_bits.load(), 0x100u);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(held_pad_bits.load(), 0x100u);
    push_mouse(SDL_BUTTON_LEFT, false);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(held_pad_bits.load(), 0u);

    // A second knife press while drawn presses and holds 0x100.
    push_key(SDL_SCANCODE_F, true);
    EXPECT_EQ(frame(), 0x100u);
    EXPECT_EQ(held_pad_bits.load(), 0x100u);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(held_pad_bits.load(), 0x100u);
    push_key(SDL_SCANCODE_F, false);
    frame();
    EXPECT_EQ(held_pad_bits.load(), 0u);
    EXPECT_TRUE(machine.touch_slots.empty() || !slot(0).active) << "no click reached the game";
}

TEST_F(ActionsTest, FireWithAWeaponReadyHoldsTheAimBit) {
    struct Case {
        const char* what;
        uint32_t state;
        bool knife, aim;
        uint32_t press, held;
    };
    const std::vector<Case> cases = {
        {"ready, bare", 2, false, false, 0x80, 0x80},
        {"ready, knife drawn and aiming", 6, true, true, 0x80, 0x80},
        {"ready, knife drawn, no aim", 4, true, false, 0x100, 0x100},
        {"free, bare", 0, false, false, 0, 0},
        {"aim state 1 is not ready", 1, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(input_state_lock());
            input_state().knife_drawn = c.knife;
        }
        player_state = c.state;
        if (c.aim) {
            push_mouse(SDL_BUTTON_RIGHT, true);
            frame();
        }
        push_key(SDL_SCANCODE_SPACE, true);
        EXPECT_EQ(frame(), c.press);
        EXPECT_EQ(held_pad_bits.load(), c.held);
        push_key(SDL_SCANCODE_SPACE, false);
        push_mouse(SDL_BUTTON_RIGHT, false);
        frame();
        EXPECT_EQ(held_pad_bits.load(), 0u);
        std::lock_guard lock(input_state_lock());
        input_state().aiming = input_state().lower_pending = false;
    }
}

TEST_F(ActionsTest, TheKnifeGoesBackAfterHalfASecondInStateZeroOnly) {
    for (const uint32_t state : {0u, 2u, 5u}) {
        SCOPED_TRACE(state);
        player_state = 3;
        clock().time = 100;
        push_key(SDL_SCANCODE_F, true);
        frame();
        push_key(SDL_SCANCODE_F, false);
        frame();
        ASSERT_TRUE(this->state().knife_drawn);
        player_state = state;
        clock().time = 100.5;
        frame();
        EXPECT_TRUE(this->state().knife_drawn) << "not more than 0.5 s yet";
        clock().time = 100.6;
        frame();
        EXPECT_EQ(this->state().knife_drawn, state != 0);
        std::lock_guard lock(input_state_lock());
        input_state().knife_drawn = false;
    }
}

TEST_F(ActionsTest, AKnifePressHeldLongLowersTheWeapon) {
    player_state = 5;
    clock().time = 10;
    push_key(SDL_SCANCODE_F, true);
    frame();
    clock().time = 10.29;
    push_key(SDL_SCANCODE_F, false);
    frame();
    EXPECT_FALSE(state().lower_pending) << "a short press";

    clock().time = 20;
    {
        std::lock_guard lock(input_state_lock());
        input_state().knife_drawn = false;
    }
    push_key(SDL_SCANCODE_F, true);
    frame();
    clock().time = 20.3;
    push_key(SDL_SCANCODE_F, false);
    frame();
    EXPECT_TRUE(state().lower_pending);
    EXPECT_EQ(state().knife_press_time, std::nullopt);
    player_state = 4;
    EXPECT_EQ(frame(), 0x10u);
    EXPECT_FALSE(state().knife_drawn) << "lowering puts the knife away";
}

TEST_F(ActionsTest, FlicksNeedAFreshLetterButNotAFreshShift) {
    // W held across the switch into gameplay is suppressed until released.
    leave_gameplay();
    set_frame(40);
    push_key(SDL_SCANCODE_W, true);
    push_key(SDL_SCANCODE_LSHIFT, true);
    EXPECT_EQ(frame(), 0u);
    play();
    EXPECT_EQ(frame(), 0u);
    ASSERT_THAT(state().keys_suppressed, Contains(SDL_SCANCODE_W));
    push_key(SDL_SCANCODE_W, false);
    EXPECT_EQ(frame(), 0u);
    // Shift is still suppressed, yet read from the held keys alone.
    ASSERT_THAT(state().keys_suppressed, Contains(SDL_SCANCODE_LSHIFT));
    push_key(SDL_SCANCODE_W, true);
    EXPECT_EQ(frame(), 0x4000u);
}

TEST_F(ActionsTest, EventAndMirelaTapTheGamesButtons) {
    layout_test::GuestPanes panes(machine.mem, 0x60000000);  // clear of the touches' objects
    const uint32_t window = panes.lay({.name = "MesWinAct", .x = 100, .y = 200, .w = 200, .h = 60});
    const uint32_t hud = panes.lay(
        {.name = "Hud",
         .children = {{.name = "ActBtn_Event", .kind = ElementKind::Button, .x = 400, .y = 10, .w = 60, .h = 60,
                       .children = {{.name = "Img", .x = 410, .y = 20, .w = 32, .h = 30}}},
                      {.name = "ActBtn_Mrl", .kind = ElementKind::Button, .x = 301, .y = 10, .w = 40, .h = 41}}});
    auto draw = [&](uint64_t f, std::vector<uint32_t> roots) {
        set_frame(f);
        for (uint32_t root : roots) layout_test::enter_pane_draw(root);
        set_frame(f + 1);
        layout_test::enter_pane_draw(0);  // ends frame f
        play();
    };
    draw(20, {hud});
    push_key(SDL_SCANCODE_E, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_THAT(state().gesture_queue, ElementsAre(GestureStep{24, 3, 430, 40}));
    push_key(SDL_SCANCODE_E, false);
    push_key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_THAT(state().gesture_queue, ElementsAre(GestureStep{24, 3, 430, 40})) << "one gesture at a time";
    push_key(SDL_SCANCODE_Q, false);
    set_frame(24);
    frame();
    ASSERT_THAT(state().gesture_queue, IsEmpty());
    push_key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_THAT(state().gesture_queue, ElementsAre(GestureStep{27, 3, 321, 30.5f}));
    push_key(SDL_SCANCODE_Q, false);

    // With the action window up the event icon sits under it: that is tapped.
    set_saved_patch_byte(1);
    draw(30, {window, hud});
    frame();  // the end of Mirela's tap
    ASSERT_TRUE(event_button_rect().has_value());
    push_key(SDL_SCANCODE_E, true);
    EXPECT_EQ(frame(), 0u);
    EXPECT_THAT(state().gesture_queue, ElementsAre(GestureStep{34, 3, 185, 280}));
    EXPECT_THAT(log_lines(), Contains("gameplay: tap ActBtn_Event at (430.0, 40.0), frame 21"));
    EXPECT_THAT(log_lines(), Contains("gameplay: tap ActBtn_Mrl at (321.0, 30.5), frame 24"));
    EXPECT_THAT(log_lines(), Contains("gameplay: tap ActBtn_Event at (185.0, 280.0), frame 31"));
    EXPECT_THAT(machine.touch_log, Contains("touch began finger 3 at (40, 185) -> nil"));
    push_key(SDL_SCANCODE_E, false);
    frame();

    // A disabled button is no button: the pad bit instead.
    write_guest_u8(machine.mem, panes["ActBtn_Event"] + pane_field::kEnabled, 0);
    set_saved_patch_byte(0xFF);
    draw(40, {hud});
    push_key(SDL_SCANCODE_E, true);
    EXPECT_EQ(frame(), 0x20u);
}

TEST_F(ActionsTest, TheWheelPressesInStateFourOnly) {
    for (const auto [state, bit] : {std::pair{4u, 0x200u}, {2u, 0u}, {0u, 0u}}) {
        SCOPED_TRACE(state);
        player_state = state;
        push_wheel(1);
        push_wheel(1);
        EXPECT_EQ(frame(), bit);
        EXPECT_EQ(this->state().wheel_steps, 0);
        EXPECT_EQ(frame(), 0u) << "the steps are gone";
    }
}

TEST_F(ActionsTest, InAMenuFrameNothingIsPressedOrHeld) {
    player_state = 2;
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    ASSERT_EQ(held_pad_bits.load(), 0x80u);
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
    leave_gameplay();
    for (SDL_Scancode k : {SDL_SCANCODE_SPACE, SDL_SCANCODE_F, SDL_SCANCODE_TAB, SDL_SCANCODE_E, SDL_SCANCODE_Q,
                           SDL_SCANCODE_R, SDL_SCANCODE_F1})
        push_key(k, true);
    push_mouse(SDL_BUTTON_RIGHT, true);
    push_wheel(3);
    player_state = 4;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(held_pad_bits.load(), 0u);
    EXPECT_FALSE(state().knife_drawn);
    EXPECT_FALSE(state().aiming);
    for (const std::string& line : log_lines()) EXPECT_THAT(line, Not(::testing::StartsWith("gameplay:")));
}

TEST_F(ActionsTest, MouseAndTriggersHeldAcrossASwitchGiveNoPressInTheNewMode) {
    leave_gameplay();
    set_frame(50);
    player_state = 0;
    push_mouse(SDL_BUTTON_RIGHT, true);
    frame();
    play();
    EXPECT_EQ(frame(), 0u);
    push_mouse(SDL_BUTTON_RIGHT, false);
    frame();
    push_mouse(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(frame(), 0x80u);
}

TEST_F(ActionsTest, F1ShowsAndHidesTheControlsPanel) {
    auto panel_size = [&] { return draw_controls_picture(clock().time, false).size(); };
    push_key(SDL_SCANCODE_F1, true);
    frame();
    clock().time += 1;
    EXPECT_GT(panel_size(), 0u);
    push_key(SDL_SCANCODE_F1, false);
    frame();
    push_key(SDL_SCANCODE_F1, true);
    frame();
    for (int i = 0; i < 5; ++i) {
        clock().time += 0.1;
        panel_size();
    }
    EXPECT_EQ(panel_size(), 0u);
    EXPECT_THAT(log_lines(), Contains("gameplay: controls picture, frame 10"));
    // The Back button does the same, once F1 is up: both are one action.
    pad(SDL_CONTROLLER_BUTTON_BACK, true);
    frame();
    clock().time += 1;
    EXPECT_EQ(panel_size(), 0u);
    pad(SDL_CONTROLLER_BUTTON_BACK, false);
    push_key(SDL_SCANCODE_F1, false);
    frame();
    pad(SDL_CONTROLLER_BUTTON_BACK, true);
    frame();
    clock().time += 1;
    EXPECT_GT(panel_size(), 0u);
}

// The reload shake on the stand-in game: the object and its table laid into
// guest memory, the object recorded by the game's shake hook.
class ReloadTest : public ActionsTest {
protected:
    static constexpr uint32_t kObject = 0x40001000;
    static constexpr uint32_t kTable = 0x40002000;
    static constexpr uint32_t kBaseTable = 0x40003000;

    void SetUp() override {
        ActionsTest::SetUp();
        cpu.mem = machine.mem;  // the stand-in game's code reads through it
        write_guest_u32(machine.mem, kTable + 48, kShakeMethod | 1);  // a Thumb method
        write_guest_u32(machine.mem, kBaseTable + 48, kBaseMethod);
        write_guest_u32(machine.mem, kObject, kTable);
    }
    uint32_t shakes() const { return read_guest_u32(machine.mem, kObject + kShakeCalls); }
    uint32_t base_calls() const { return read_guest_u32(machine.mem, kObject + kBaseCalls); }
    void press_r() {
        push_key(SDL_SCANCODE_R, true);
        frame();
        push_key(SDL_SCANCODE_R, false);
        frame();
    }
};

TEST_F(ReloadTest, ShakesTheRecordedObjectOncePerPress) {
    press_r();
    EXPECT_EQ(shakes(), 0u) << "no object recorded yet";
    EXPECT_THAT(log_lines(), Not(Contains(::testing::HasSubstr("shake"))));

    // The game passes its object through the hooked function itself.
    set_hook_flag(HOOK_RELOAD);
    cpu.r[13] = GUEST_STACK_TOP;
    call_guest(cpu, HOOK_RELOAD, {kObject});
    ASSERT_EQ(reload_object(), (ReloadObject{kObject, kTable}));

    cpu.r[1] = 0x1111;
    cpu.r[12] = 0x2222;
    push_key(SDL_SCANCODE_R, true);
    EXPECT_EQ(frame(), 0u) << "no pad bit";
    EXPECT_EQ(shakes(), 1u);
    EXPECT_EQ(cpu.halt, 0u);
    EXPECT_EQ(cpu.r[1], 0x1111u);
    EXPECT_EQ(cpu.r[12], 0x2222u);
    frame();
    EXPECT_EQ(shakes(), 1u) << "held";
    push_key(SDL_SCANCODE_R, false);
    frame();
    pad(SDL_CONTROLLER_BUTTON_X, true);
    frame();
    EXPECT_EQ(shakes(), 2u);
    EXPECT_THAT(log_lines(), Contains("gameplay: shake (reload), frame 10"));

    // Not in a menu.
    pad(SDL_CONTROLLER_BUTTON_X, false);
    frame();
    leave_gameplay();
    press_r();
    EXPECT_EQ(shakes(), 2u);
}

TEST_F(ReloadTest, AGoneObjectIsNotCalled) {
    struct Case {
        const char* what;
        uint32_t first_word;  // at the press
        uint32_t slot;        // slot 12 of the table the object had when recorded
    };
    const std::vector<Case> cases = {
        // A destructor pointed the object at its base class, whose slot is
        // a translated abort.
        {"first word rewritten", kBaseTable, kShakeMethod},
        // The block reused by other data.
        {"block reused", 0x12345678, kShakeMethod},
        // Unchanged, but the slot names no translated function.
        {"unknown slot address", kTable, 0x7777},
        {"slot zero", kTable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_guest_u32(machine.mem, kObject, kTable);
        write_guest_u32(machine.mem, kTable + 48, c.slot);
        record_reload_object(kObject);
        write_guest_u32(machine.mem, kObject, c.first_word);
        write_guest_u32(machine.mem, kObject + kShakeCalls, 0);
        write_guest_u32(machine.mem, kObject + kBaseCalls, 0);
        const size_t before = log_lines().size();
        press_r();
        EXPECT_EQ(shakes(), 0u);
        EXPECT_EQ(base_calls(), 0u);
        EXPECT_EQ(cpu.halt, 0u);
        const std::vector<std::string> lines = log_lines();
        EXPECT_THAT(std::vector(lines.begin() + before, lines.end()),
                    ElementsAre("key R down, frame 10", "gameplay: shake target gone, frame 10"));
    }
}

// The game's touch handler stops the program at the first touch it gets.
uint32_t halting_touch(Machine&, Cpu& c, const MsgArgs&) {
    c.halt = 1;
    return 0;
}

TEST_F(ReloadTest, AHaltInTheStickTouchEndsTheStepBeforeTheActions) {
    // Touches go to the view of the game's first view controller, which
    // halts in its touchesBegan:withEvent:.
    const ObjcClass view_class = class_by_name(machine, "UIView");
    machine.objc.imp_cache[imp_cache_key(view_class, sel_register_name(machine, "touchesBegan:withEvent:"))] = {
        ResolvedImp::Native, 0, &halting_touch};
    machine.app.view_controllers[allocate_object(machine, class_by_name(machine, "UIViewController"))] =
        allocate_object(machine, view_class);
    record_reload_object(kObject);

    // D moves the stick, whose finger halts; R in the same frame shakes nothing.
    push_key(SDL_SCANCODE_D, true);
    push_key(SDL_SCANCODE_R, true);
    frame();
    EXPECT_EQ(cpu.halt, 1u);
    EXPECT_EQ(machine.touch_log.size(), 1u);
    EXPECT_EQ(shakes(), 0u);
    EXPECT_THAT(log_lines(), Not(Contains(::testing::HasSubstr("shake"))));
}

}  // namespace
}  // namespace qvx
