// The virtual stick and mouse aim through the input step on a machine of the
// test's own with an offscreen window: keys, mouse and a virtual controller
// pushed through SDL and pumped, the finger read back from touch slot 2 and
// the touch log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

#include "input_step_fixture.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kFree = 0xFFFFFFFF;  // no state set yet
constexpr uint32_t kAim = 2;

struct Target {
    float x, y;
};

class StickTest : public InputStepTest {
protected:
    void SetUp() override {
        InputStepTest::SetUp();
        open_window();  // 960 x 640: the viewport is 640 high, half a canvas unit per pixel
    }

    // A gameplay frame: the player hook ran in this one.
    void gameplay_step(uint32_t state) {
        set_frame(machine.gfx->frames_presented + 1);
        enter_gameplay();
        player_state = state;
        pump_and_step();
    }

    void key(SDL_Scancode code, bool down) { push_key(code, down); }
    void right_button(bool down) { push_mouse(SDL_BUTTON_RIGHT, down); }
    void mouse_motion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // A virtual controller, opened by a pump.
    void open_controller() {
        attach_controller();
        pump_window_events(machine.gfx->window_state);
        ASSERT_EQ(machine.gfx->window_state.controllers.size(), 1u);
    }
    void left_stick(float x, float y) {
        SDL_Joystick* j = SDL_GameControllerGetJoystick(machine.gfx->window_state.controllers.at(0));
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(std::lround(x * 32767)));
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(std::lround(y * 32767)));
        SDL_JoystickUpdate();
    }

    // The stick finger on the canvas; none while it is up.
    std::optional<Target> finger() {
        if (machine.touch_slots.size() <= 2 || !machine.touch_slots[2].active) return std::nullopt;
        const TouchSlot& s = machine.touch_slots[2];
        return Target{s.point[1], 320 - s.point[0]};  // touch space turned back by 90 degrees
    }
    void expect_finger(std::optional<Target> want) {
        const std::optional<Target> got = finger();
        ASSERT_EQ(got.has_value(), want.has_value()) << (got ? ::testing::Message() << got->x << "," << got->y
                                                              : ::testing::Message() << "no finger");
        if (!want) return;
        EXPECT_NEAR(got->x, want->x, 0.01);
        EXPECT_NEAR(got->y, want->y, 0.01);
    }
};

TEST_F(StickTest, MovementKeysWithAndWithoutShift) {
    struct Case {
        const char* what;
        std::vector<SDL_Scancode> keys;
        uint32_t state;
        std::optional<Target> target;
    };
    const std::vector<Case> cases = {
        {"W and D, free", {SDL_SCANCODE_W, SDL_SCANCODE_D}, kFree, Target{104.82f, 215.18f}},
        {"W and D, state 0 is free", {SDL_SCANCODE_W, SDL_SCANCODE_D}, 0, Target{104.82f, 215.18f}},
        {"W and D, aiming", {SDL_SCANCODE_W, SDL_SCANCODE_D}, kAim, Target{118, 202}},
        {"S and Left, aiming in state 6", {SDL_SCANCODE_S, SDL_SCANCODE_LEFT}, 6, Target{28, 292}},
        {"A and D cancel", {SDL_SCANCODE_A, SDL_SCANCODE_D}, kFree, std::nullopt},
        {"Shift with W is a flick", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_W}, kFree, std::nullopt},
        {"Shift with Up moves", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UP}, kFree, Target{73, 202}},
        {"right Shift with D and Right", {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_D, SDL_SCANCODE_RIGHT}, kFree,
         Target{118, 247}},
        {"W and Up are one up", {SDL_SCANCODE_W, SDL_SCANCODE_UP}, kAim, Target{73, 202}},
        {"S alone", {SDL_SCANCODE_S}, kFree, Target{73, 292}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (SDL_Scancode k : c.keys) key(k, true);
        gameplay_step(c.state);
        expect_finger(c.target);
        for (SDL_Scancode k : c.keys) key(k, false);
        gameplay_step(c.state);
        expect_finger(std::nullopt);
    }
}

TEST_F(StickTest, AFingerGoesDownOnTheCentreThenMovesToTheTargetInOneFrame) {
    key(SDL_SCANCODE_W, true);
    key(SDL_SCANCODE_D, true);
    gameplay_step(kFree);
    EXPECT_THAT(machine.touch_log, ElementsAre("touch began finger 2 at (73, 73) -> nil",
                                               "touch moved finger 2 at (105, 105) -> nil"));
    // Held on: the finger stays down and the same point sends nothing.
    gameplay_step(kFree);
    EXPECT_EQ(machine.touch_log.size(), 2u);
    key(SDL_SCANCODE_D, false);
    gameplay_step(kFree);
    EXPECT_EQ(machine.touch_log.back(), "touch moved finger 2 at (118, 73) -> nil");  // (73, 202) on the canvas
    key(SDL_SCANCODE_W, false);
    gameplay_step(kFree);
    EXPECT_EQ(machine.touch_log.back(), "touch ended finger 2 at (118, 73) -> nil");
    EXPECT_EQ(machine.touch_log.size(), 4u);
}

TEST_F(StickTest, TheLeftStickInBothKindsOfState) {
    open_controller();
    struct Case {
        float x, y;
        uint32_t state;
        std::optional<Target> target;
    };
    const std::vector<Case> cases = {
        {0.2f, 0, kFree, std::nullopt},  {0.2f, 0, kAim, std::nullopt},
        {0.5f, 0, kFree, Target{95.5f, 247}}, {0.5f, 0, kAim, Target{90.0f, 247}},
        {0.8f, 0, kFree, Target{118, 247}},   {0.8f, 0, kAim, Target{118, 247}},
        {0, 0.8f, 1, Target{73, 292}},        {-0.6f, -0.8f, kFree, Target{46, 211}},
        {-0.6f, -0.8f, 4, Target{47.5f, 202}},  // -0.6 on the aim curve is about -0.567
        {-1, -1, kFree, Target{41.18f, 215.18f}},  // beyond the rim: scaled back to length 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " in state " << c.state);
        // From a finger already down: a stick inside the dead zone ends it.
        key(SDL_SCANCODE_UP, true);
        gameplay_step(c.state);
        key(SDL_SCANCODE_UP, false);
        left_stick(c.x, c.y);
        gameplay_step(c.state);
        expect_finger(c.target);
        left_stick(0, 0);
        gameplay_step(c.state);
        expect_finger(std::nullopt);
    }
}

TEST_F(StickTest, TheMouseAimsWhileTheRightButtonIsHeldAndAStillMouseHandsBackToTheStick) {
    open_controller();
    left_stick(0.5f, 0);
    right_button(true);
    mouse_motion(20, 0);  // 10 canvas units at half a unit per pixel
    gameplay_step(kAim);
    expect_finger(Target{118, 247});  // 10 / 7.2, held to 1
    // Then still, 50 ms a frame: the aim decays by exp(-0.05 / 0.06) each
    // frame until it is within 0.05 and the stick takes over.
    const double decay = std::exp(-0.05 / 0.06);
    double velocity = 10;
    for (int frame = 0; frame < 3; ++frame) {
        clock().time += 0.05;
        velocity *= decay;
        gameplay_step(kAim);
        SCOPED_TRACE(frame);
        expect_finger(Target{static_cast<float>(73 + 45 * velocity / 7.2), 247});
    }
    clock().time += 0.05;
    gameplay_step(kAim);
    expect_finger(Target{90.0f, 247});

    // In a free state the mouse never steers.
    mouse_motion(0, -30);
    gameplay_step(kFree);
    expect_finger(Target{95.5f, 247});

    // Without the right button the aim is dropped at once.
    right_button(false);
    gameplay_step(kAim);
    EXPECT_EQ(state().aim_velocity, (CanvasPoint{0, 0}));
}

TEST_F(StickTest, AKeyDirectionWinsOverTheStickAndTheMouse) {
    open_controller();
    left_stick(0.8f, 0.8f);
    right_button(true);
    mouse_motion(40, 40);
    key(SDL_SCANCODE_W, true);
    gameplay_step(kAim);
    expect_finger(Target{73, 202});
    key(SDL_SCANCODE_W, false);
    gameplay_step(kAim);
    expect_finger(Target{118, 292});  // the mouse, still past the threshold
    right_button(false);
    gameplay_step(kFree);
    expect_finger(Target{104.82f, 278.82f});  // the stick at length 1
}

TEST_F(StickTest, AMenuFrameLiftsTheFingerAndDropsTheAim) {
    key(SDL_SCANCODE_D, true);
    gameplay_step(kFree);
    expect_finger(Target{118, 247});
    right_button(true);
    mouse_motion(20, 0);
    machine.gfx->frames_presented += 10;  // the hook has not run for ten frames
    pump_and_step();
    expect_finger(std::nullopt);
    EXPECT_EQ(state().aim_velocity, (CanvasPoint{0, 0}));
    EXPECT_EQ(state().mouse_motion, (CanvasPoint{0, 0}));
}

}  // namespace
}  // namespace qvx
