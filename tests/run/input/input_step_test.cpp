// The input step on a machine of the test's own with an offscreen window:
// events folded into the input state, the menu finger on slot 0, the mode
// rule and its switch, focus loss, controllers coming and going (SDL's
// virtual joysticks), scripted touches and the gameplay frame. Touches are
// read back from the slots and the touch log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <limits>

#include "guest_panes.h"
#include "input_step_fixture.h"
#include "host/machine.h"
#include "host/settings.h"
#include "input/input_frame.h"
#include "input/input_state.h"
#include "input/layout.h"
#include "input/scripted_input.h"
#include "render/notice.h"
#include "render/window.h"
#include "render/window_events.h"
#include "uikit/touches.h"
#include "uikit/uikit_clock.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads the current notice back through the overlay that would draw it: the text of the first Text
// command is the wording. No Text command among those built gives nullopt, which no comparison
// with a string matches.
std::optional<std::string> notice_text() {
    for (const OverlayCommand& c : build_notice_overlay(0.5, false))
        if (const auto* t = std::get_if<Text>(&c)) return t->text;
    return std::nullopt;
}

// The assertion on has_value leaves this helper before an empty optional is read, but the calling
// test goes on. The tolerance of a thousandth covers the float divisions by viewport sizes such as
// 1280 / 1.5.
void expect_point(std::optional<CanvasPoint> got, float x, float y) {
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->x, x, 1e-3);
    EXPECT_NEAR(got->y, y, 1e-3);
}

TEST(InputMapping, WindowPointsOnTheCanvasAndInTouchSpace) {
    struct Case {
        int w, h;
        float px, py;
        float cx, cy;  // canvas
    };
    // A 1280 x 1024 window is narrower than the 3:2 canvas, so the viewport takes the full width
    // and is 1280 / 1.5 = 853.3 pixels high. That leaves a bar of 85.3 pixels above and another
    // below.
    const float top = (1024 - 1280 / 1.5f) / 2;
    // At 1920 x 1080 the viewport is 1620 pixels wide with a bar of 150 on either side, so pixel
    // 150 is canvas x 0 and pixel 1770 is 480. A point in a bar is not clamped: pixel 0 gives -150
    // / 1620 * 480 = -44.4.
    const std::vector<Case> cases = {
        {1920, 1080, 150, 0, 0, 0},       {1920, 1080, 1770, 1080, 480, 320},
        {1920, 1080, 960, 540, 240, 160}, {1920, 1080, 0, 540, -150.0f / 1620 * 480, 160},
        {1280, 1024, 0, top, 0, 0},       {1280, 1024, 1280, 1024 - top, 480, 320},
        {1280, 1024, 640, 512, 240, 160}, {1280, 1024, 640, 0, 240, -top / (1280 / 1.5f) * 320},
        {960, 640, 0, 0, 0, 0},           {960, 640, 960, 640, 480, 320},
        {960, 640, 480, 320, 240, 160},   {960, 640, 960, 0, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.px << "," << c.py);
        expect_point(window_to_canvas(c.px, c.py, c.w, c.h), c.cx, c.cy);
        // Turned by 90 degrees the canvas point (x, y) is (320 - y, x) in
        // touch space, by -90 degrees (y, 480 - x).
        expect_point(window_to_portrait(c.px, c.py, c.w, c.h, 90), 320 - c.cy, c.cx);
        expect_point(window_to_portrait(c.px, c.py, c.w, c.h, -90), c.cy, 480 - c.cx);
    }
    // A window of no width or height (shrunk to its title bar, minimised)
    // has no viewport to divide by.
    for (const auto [w, h] : {std::pair{0, 640}, {960, 0}, {0, 0}, {-4, 640}}) {
        EXPECT_EQ(window_to_canvas(10, 10, w, h), std::nullopt) << w << "x" << h;
        EXPECT_EQ(window_to_portrait(10, 10, w, h, 90), std::nullopt) << w << "x" << h;
    }
}

TEST(InputMode, GameplayWhileThePlayerHookRanInTheLastSixFrames) {
    reset_input_state();
    // With the state reset, frame 0 must not pass for gameplay. Zero therefore means that the hook
    // has not run, and the stored value is the hook's frame plus one.
    EXPECT_FALSE(is_gameplay_frame(0));
    last_gameplay_frame = 11;  // the hook ran in frame 10
    // With 11 stored, frames 10 to 15 are the six that count and 16 is the first menu frame. A
    // frame before the hook's, here 0, counts as gameplay too.
    for (const auto [frame, gameplay] : {std::pair{0, true}, {10, true}, {15, true}, {16, false}, {100, false}})
        EXPECT_EQ(is_gameplay_frame(frame), gameplay) << frame;
    reset_input_state();
}

TEST(InputGestures, TapsAndSlidesOnButtons) {
    InputState s;
    LayoutButton button{.name = "BtnOk", .x = 100, .y = 50, .w = 40, .h = 20};
    // The tap goes to the middle of the button, 100 + 40 / 2 = 120 and 50 + 20 / 2 = 60. Phase 0
    // puts the finger down in frame 100 and phase 3 lifts it three frames later.
    queue_button_tap(s, 100, button);
    EXPECT_THAT(s.gesture_queue, ElementsAre(GestureStep{100, 0, 120, 60}, GestureStep{103, 3, 120, 60}));
    // A gesture still queued: nothing more.
    queue_button_tap(s, 101, LayoutButton{.x = 0, .y = 0, .w = 10, .h = 10});
    EXPECT_EQ(s.gesture_queue.size(), 2u);

    InputState t;
    // A slider gets a slide instead of a tap: one press at x 62, ten moves of 8.4 up to 146 in
    // frames 8 to 17, and the release at the same point in frame 21. That makes twelve steps, with
    // y at the middle of the slider's height.
    queue_button_tap(t, 7, LayoutButton{.x = 50, .y = 10, .w = 100, .h = 20, .kind = ElementKind::Slider});
    ASSERT_EQ(t.gesture_queue.size(), 12u);
    EXPECT_EQ(t.gesture_queue.front(), (GestureStep{7, 0, 62, 20}));
    EXPECT_EQ(t.gesture_queue[1], (GestureStep{8, 1, 62 + 8.4f, 20}));
    EXPECT_EQ(t.gesture_queue[10], (GestureStep{17, 1, 146, 20}));
    EXPECT_EQ(t.gesture_queue.back(), (GestureStep{21, 3, 146, 20}));
}

TEST_F(InputStepTest, KeysAndButtonsAreCountedLoggedAndHeld) {
    open_window();
    set_frame(7);
    // A goes down and up within one step. It still counts as a press and gets its log line, but is
    // no longer held when the step ends; Space has no release and stays held.
    step({KeyEvent{SDL_SCANCODE_SPACE, true}, KeyEvent{SDL_SCANCODE_A, true}, KeyEvent{SDL_SCANCODE_A, false}});
    EXPECT_THAT(state().keys_held, ElementsAre(SDL_SCANCODE_SPACE));
    EXPECT_EQ(control_scheme(), ControlScheme::Keyboard);

    // The last device used decides the scheme, so these presses move it from the keyboard to the
    // controller. Button 0 is logged as A and button 11 as DPadUp.
    step({PadButtonEvent{0, true}, PadButtonEvent{11, true}, PadButtonEvent{0, false}});
    EXPECT_THAT(state().pads_held, ElementsAre(11));
    EXPECT_EQ(control_scheme(), ControlScheme::Controller);
    EXPECT_TRUE(state().controller_hints);

    const InputLog log = input_log_copy();
    EXPECT_EQ(log.key_presses, 2u);
    EXPECT_EQ(log.pad_presses, 2u);
    // Space is a confirm in this menu without buttons: the screen is tapped
    // once, and the controller's A, while Space is held, adds nothing.
    EXPECT_THAT(log.lines, ElementsAre("key Space down, frame 7", "key A down, frame 7", "menu: tap the screen, frame 7",
                                       "controller A down, frame 7", "controller DPadUp down, frame 7"));
}

TEST_F(InputStepTest, TheLogKeepsTwoHundredLinesAndCountsEveryPress) {
    open_window();
    std::vector<InputEvent> events;
    // Each press is followed by its release, so B is not held when a step ends and the same list
    // can be sent again. Two steps make 300 presses, more than the log has room for, while the
    // counter is not bound by the line limit.
    for (int i = 0; i < 150; ++i) {
        events.push_back(KeyEvent{SDL_SCANCODE_B, true});
        events.push_back(KeyEvent{SDL_SCANCODE_B, false});
    }
    step(events);
    step(events);
    const InputLog log = input_log_copy();
    EXPECT_EQ(log.key_presses, 300u);
    EXPECT_EQ(log.lines.size(), 200u);
}

TEST_F(InputStepTest, AxesSwitchTheSchemeFromTheirThresholds) {
    open_window();
    struct Case {
        int32_t axis;
        int16_t position;
        bool switches;
        float stick_x, stick_y, left, right;
    };
    // A stick switches the scheme from 8192 in either direction, a trigger from 16384. Below that
    // the position is still stored, divided by 32767, so a light push reads as 8191 / 32767
    // without changing the scheme.
    const std::vector<Case> cases = {
        {0, 8191, false, 8191 / 32767.0f, 0, 0, 0},
        {0, 8192, true, 8192 / 32767.0f, 0, 0, 0},
        {0, -8192, true, -8192 / 32767.0f, 0, 0, 0},
        {1, -32768, true, 0, -1, 0, 0},  // magnitude 32768, clamped to -1
        {4, 16383, false, 0, 0, 16383 / 32767.0f, 0},
        {4, 16384, true, 0, 0, 16384 / 32767.0f, 0},
        {5, 32767, true, 0, 0, 0, 1},
        {2, 20000, true, 0, 0, 0, 0},  // the right stick only switches
        {3, -8191, false, 0, 0, 0, 0},
        {6, 32767, false, 0, 0, 0, 0},  // no such axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " at " << c.position);
        // The scheme outlives a step. Without this reset a case that must not switch would find
        // the controller chosen by the case before it, not nullopt.
        reset_input_state();
        reset_notices();
        step({PadAxisEvent{c.axis, c.position}});
        EXPECT_EQ(control_scheme(), c.switches ? std::optional(ControlScheme::Controller) : std::nullopt);
        const InputState s = state();
        EXPECT_FLOAT_EQ(s.stick_x, c.stick_x);
        EXPECT_FLOAT_EQ(s.stick_y, c.stick_y);
        EXPECT_FLOAT_EQ(s.left_trigger, c.left);
        EXPECT_FLOAT_EQ(s.right_trigger, c.right);
    }
}

TEST_F(InputStepTest, WheelStepsStayWithinSix) {
    // No window: the step ends once the events are folded, before a menu
    // step could use the steps up.
    const int32_t big = std::numeric_limits<int32_t>::max(), low = std::numeric_limits<int32_t>::min();
    // The clamp follows each event and not just the sum: {big, low} goes to 6 first and then to
    // -6, where a single sum would give -1. In the same way {6, -2} comes back from the limit to
    // 4.
    const std::vector<std::pair<std::vector<int32_t>, int32_t>> cases = {
        {{4, 5}, 6}, {{-4, -5}, -6}, {{6, -2}, 4}, {{0}, 0},
        // Added in 64 bits: a wrap would scroll the other way.
        {{6, big}, 6}, {{-6, low}, -6}, {{big, low}, -6}, {{low, big}, 6},
    };
    for (const auto& [steps, expected] : cases) {
        reset_input_state();
        std::vector<InputEvent> events;
        for (int32_t n : steps) events.push_back(WheelEvent{n});
        step(events);
        EXPECT_EQ(state().wheel_steps, expected) << ::testing::PrintToString(steps);
    }
    // The state was reset before the last case, so the wheel events alone have set this scheme:
    // the wheel belongs to the keyboard and mouse side.
    EXPECT_EQ(control_scheme(), ControlScheme::Keyboard);
}

TEST_F(InputStepTest, HoverMotionAndTheRightButton) {
    open_window(1920, 1080);
    enter_gameplay();  // the right button aims: the pass's motion goes into the aim
    // The motions come before the right button in the same step and still reach the aim. They add
    // up to 3 + 2 = 5 across and -1 + 4 = 3 down.
    step({HoverEvent{960, 540}, MotionEvent{3, -1}, MotionEvent{2, 4}, RightButtonEvent{true}});
    InputState s = state();
    // The middle of the window is the middle of the canvas: (960 - 150) / 1620 * 480 = 240 and 540
    // / 1080 * 320 = 160.
    EXPECT_EQ(s.pointer, (CanvasPoint{240, 160}));
    EXPECT_EQ(s.pointer_moved, (CanvasPoint{240, 160}));
    // Summed, then taken by the aim in canvas units (320 per 1080 pixels).
    EXPECT_EQ(s.mouse_motion, (CanvasPoint{0, 0}));
    EXPECT_FLOAT_EQ(s.aim_velocity.x, 5 * 320.0f / 1080);
    EXPECT_FLOAT_EQ(s.aim_velocity.y, 3 * 320.0f / 1080);
    EXPECT_TRUE(s.right_button);
    EXPECT_EQ(control_scheme(), ControlScheme::Keyboard);
    step({RightButtonEvent{false}});
    EXPECT_FALSE(state().right_button);
}

TEST_F(InputStepTest, TheLeftButtonInAMenuIsAFingerOnSlotZero) {
    open_window();
    // These go through SDL's event queue and not straight into step, so the translation of SDL
    // events is covered as well.
    push_button(SDL_MOUSEBUTTONDOWN, 480, 320);
    pump_and_step();
    push_drag(240, 160);
    push_drag(240, 160);  // the same point again sends nothing
    pump_and_step();
    push_button(SDL_MOUSEBUTTONUP, 0, 0);
    pump_and_step();
    // In the 960 x 640 window the canvas is at half scale, and touch space is turned by 90
    // degrees. The press at (480, 320) is canvas (240, 160) and touch (320 - 160, 240); the drag
    // to (240, 160) is canvas (120, 80) and touch (240, 120).
    EXPECT_THAT(machine.touch_log, ElementsAre("touch began finger 0 at (160, 240) -> nil",
                                               "touch moved finger 0 at (240, 120) -> nil",
                                               "touch ended finger 0 at (320, 0) -> nil"));
    EXPECT_FALSE(slot(0).active);
    EXPECT_EQ(state().pointer, (CanvasPoint{0, 0}));
}

TEST_F(InputStepTest, AMenuFingerIsLiftedWhenGameplayHasBegun) {
    open_window();
    set_frame(3);
    // The press is made in a menu, so a finger is down on slot 0 when the mode changes. The
    // assertion makes sure of it, as the checks below would mean nothing otherwise.
    step({PointerEvent{0, 480, 320}});
    ASSERT_TRUE(slot(0).active);
    enter_gameplay();
    step({PointerEvent{1, 100, 100}, PointerEvent{3, 100, 100}});
    // Ended where the finger last was; the move of the gameplay frame is not sent.
    EXPECT_FALSE(slot(0).active);
    EXPECT_EQ(machine.touch_log.back(), "touch ended finger 0 at (160, 240) -> nil");
    EXPECT_EQ(machine.touch_log.size(), 2u);
    // Back in a menu the next click goes through.
    set_frame(100);
    step({PointerEvent{0, 0, 0}});
    EXPECT_TRUE(slot(0).active);
}

TEST_F(InputStepTest, InGameplayTheLeftButtonFiresWhileAiming) {
    open_window();
    enter_gameplay();
    // The order matters: the right button has to be down before the left press is handled, because
    // a press without aim does not fire.
    step({RightButtonEvent{true}, PointerEvent{0, 480, 320}});
    EXPECT_TRUE(state().mouse_fire);
    step({RightButtonEvent{false}, PointerEvent{1, 10, 10}, PointerEvent{3, 10, 10}});
    EXPECT_FALSE(state().mouse_fire);
    // Without aim the press is ignored in gameplay.
    step({PointerEvent{0, 480, 320}});
    EXPECT_FALSE(state().mouse_fire);
    // No touch was sent, so the slots may not exist yet. The test for an empty list comes first
    // and keeps slot 0 from being read in that case.
    EXPECT_TRUE(machine.touch_slots.empty() || !slot(0).active);
    EXPECT_THAT(machine.touch_log, IsEmpty());
}

TEST_F(InputStepTest, AClickOnTheBackButtonReachesTheGameNeitherAsPressNorRelease) {
    open_window();
    layout_test::GuestPanes panes(machine.mem);
    const uint32_t menu = panes.lay({.name = "Menu",
                                     .children = {{.name = "BtnBack", .kind = ElementKind::Button, .w = 40, .h = 20}}});
    // The menu is drawn in frame 1, but its buttons are published by the first pane-draw call of
    // frame 2. The call with pane 0 does that without adding a pane of its own.
    layout_test::set_frame(machine, 1);
    layout_test::enter_pane_draw(menu);
    layout_test::set_frame(machine, 2);
    layout_test::enter_pane_draw(0);
    const std::optional<LayoutButton> back = find_enabled_button(layout_buttons(), "BtnBack");
    ASSERT_TRUE(back.has_value());
    // The canvas is the 960 x 640 window at half scale.
    const float bx = 2 * (back->x + back->w / 2), by = 2 * (back->y + back->h / 2);
    // Press, a move of two pixels and release all lie on the button. The press marks the pointer
    // as being on it, and that mark has to be gone after the release or it would swallow the next
    // click.
    step({PointerEvent{0, bx, by}, PointerEvent{1, bx + 2, by}, PointerEvent{3, bx + 2, by}});
    EXPECT_THAT(machine.touch_log, IsEmpty());
    EXPECT_FALSE(state().pointer_on_back);
    // A point 20 canvas units to the right of the button is an ordinary click, so the game gets
    // its press and its release.
    const float ox = 2 * (back->x + back->w + 20);
    step({PointerEvent{0, ox, by}, PointerEvent{3, ox, by}});
    EXPECT_EQ(machine.touch_log.size(), 2u);
}

TEST_F(InputStepTest, LosingTheFocusLetsGoOfEverything) {
    open_window();
    set_frame(4);
    step({KeyEvent{SDL_SCANCODE_W, true}, PadButtonEvent{1, true}, RightButtonEvent{true}, WheelEvent{3},
          PadAxisEvent{0, 20000}, PadAxisEvent{5, 30000}});
    // Finger 1 goes down before finger 0. The log below shows them lifted in slot order, each at
    // its own last point.
    dispatch_touches(machine, cpu, 1, 0, 10, 20);
    dispatch_touches(machine, cpu, 0, 0, 30, 40);
    {
        // The shared input state is changed under its lock, and the inner scope gives the lock
        // back before the next step runs.
        std::lock_guard lock(input_state_lock());
        queue_button_tap(input_state(), 10, LayoutButton{.w = 10, .h = 10});
    }
    set_mouse_capture(machine.gfx->window_state, true);
    // The two touches that began above are dropped from the log, so what remains after the focus
    // loss is just the lifting.
    machine.touch_log.clear();

    step({FocusEvent{false}});
    const InputState s = state();
    EXPECT_THAT(s.keys_held, IsEmpty());
    EXPECT_THAT(s.pads_held, IsEmpty());
    EXPECT_FALSE(s.right_button);
    EXPECT_EQ(s.wheel_steps, 0);
    EXPECT_EQ(s.stick_x, 0);
    EXPECT_EQ(s.right_trigger, 0);
    EXPECT_THAT(s.gesture_queue, IsEmpty());
    EXPECT_THAT(machine.touch_log, ElementsAre("touch ended finger 0 at (30, 40) -> nil",
                                               "touch ended finger 1 at (10, 20) -> nil"));
    EXPECT_FALSE(machine.gfx->window_state.mouse_captured);
    step({FocusEvent{true}});
    // The presses sent at the start have left lines of their own in the log, so the two focus
    // lines are looked for among others.
    EXPECT_THAT(log_lines(), ::testing::IsSupersetOf({"window lost the keyboard focus, frame 4",
                                                      "window got the keyboard focus, frame 4"}));
}

TEST_F(InputStepTest, UnpluggingTheLastControllerFallsBackToTheKeyboardQuietly) {
    open_window();
    const int first = attach_controller();
    const int second = attach_controller();
    pump_and_step();
    ASSERT_EQ(machine.gfx->window_state.controllers.size(), 2u);
    step({PadButtonEvent{0, true}, PadAxisEvent{0, 30000}});
    ASSERT_EQ(control_scheme(), ControlScheme::Controller);

    // One controller is left, so the scheme stays. The held buttons and the stick are cleared all
    // the same, although the first controller is still plugged in.
    detach_controller(second);
    pump_and_step();
    EXPECT_EQ(notice_text(), "Control disconnected");
    EXPECT_EQ(control_scheme(), ControlScheme::Controller);
    EXPECT_THAT(state().pads_held, IsEmpty());
    EXPECT_EQ(state().stick_x, 0);

    // The notice of the first unplugging is taken away, so the one found after the second must be
    // new. Its wording also shows that the fall back to the keyboard puts up no notice of its own
    // in its place.
    reset_notices();
    step({PadButtonEvent{0, true}});
    detach_controller(first);
    pump_and_step();
    EXPECT_EQ(notice_text(), "Control disconnected");
    EXPECT_EQ(control_scheme(), ControlScheme::Keyboard);
    EXPECT_FALSE(state().controller_hints);
}

TEST_F(InputStepTest, KeysHeldAcrossAModeSwitchAreSuppressedUntilReleased) {
    open_window();
    set_frame(10);
    // A key, a controller button and a pointer position are in place before the switch, to show
    // which of them survive it.
    step({KeyEvent{SDL_SCANCODE_E, true}, PadButtonEvent{2, true}, HoverEvent{480, 320}});
    enter_gameplay();
    {
        // These values, and the highlight below, belong to menu navigation. They are planted here
        // so that the switch has something to clear.
        std::lock_guard lock(input_state_lock());
        input_state().screen_signature = "menu";
        input_state().list_return_point = CanvasPoint{1, 2};
    }
    machine.gfx->highlight = HighlightRect{1, 2, 3, 4};
    // A step without events is enough: the switch follows from the frame and the hook, not from
    // input.
    step();
    InputState s = state();
    EXPECT_TRUE(s.was_gameplay);
    EXPECT_THAT(s.keys_suppressed, ElementsAre(SDL_SCANCODE_E));
    EXPECT_THAT(s.pads_suppressed, ElementsAre(2));
    EXPECT_EQ(s.screen_signature, "");
    EXPECT_EQ(s.list_return_point, std::nullopt);
    EXPECT_EQ(s.pointer, (CanvasPoint{240, 160}));  // kept when entering gameplay
    EXPECT_FALSE(machine.gfx->highlight.has_value());
    EXPECT_TRUE(machine.gfx->window_state.mouse_captured);

    // Releasing the key ends its own suppression alone; controller button 2 is still down and
    // stays suppressed.
    step({KeyEvent{SDL_SCANCODE_E, false}});
    EXPECT_THAT(state().keys_suppressed, IsEmpty());
    EXPECT_THAT(state().pads_suppressed, ElementsAre(2));

    set_frame(30);  // the hook has not run for six frames: a menu again
    step();
    s = state();
    EXPECT_FALSE(s.was_gameplay);
    EXPECT_EQ(s.pointer, std::nullopt);  // pointer_moved is the menu step's to take
    EXPECT_FALSE(machine.gfx->window_state.mouse_captured);
}

TEST_F(InputStepTest, ScriptedTouchesAreSentWhenDue) {
    // Without a window the due steps of frame 0 go and do nothing.
    machine.scripted_touches = parse_hold_tap_options({"--hold=0-0:1,1>2,2"});
    step();
    // A step leaves the queue once its frame has come, even if there is no window to send it to.
    // The five left over belong to later frames.
    EXPECT_EQ(machine.scripted_touches.size(), 5u);
    EXPECT_TRUE(machine.touch_slots.empty());

    open_window();
    machine.scripted_touches = parse_hold_tap_options({"--tap=2:240,160"});
    set_frame(1);
    step();
    EXPECT_TRUE(machine.touch_slots.empty());
    set_frame(2);
    step();
    EXPECT_TRUE(slot(0).active);
    // Frame 9 stands for a late frame: steps whose time has passed are still sent, so a skipped
    // frame can't leave the finger down.
    set_frame(9);
    step();
    EXPECT_TRUE(machine.scripted_touches.empty());
    EXPECT_THAT(machine.touch_log, ElementsAre("touch began finger 0 at (160, 240) -> nil",
                                               "touch ended finger 0 at (160, 240) -> nil"));
}

TEST_F(InputStepTest, AGameplayFrameSendsItsGesturesAndBuildsItsOverlay) {
    open_window();
    set_frame(20);
    enter_gameplay();
    // A menu pointer is planted so that the gameplay frame can be seen to remove it.
    machine.gfx->pointer = OverlayPointer{5, 5};
    {
        std::lock_guard lock(input_state_lock());
        queue_button_tap(input_state(), 20, LayoutButton{.x = 100, .y = 100, .w = 20, .h = 20});
    }
    step({WheelEvent{2}});
    // The wheel steps are used up in gameplay too, so they don't pile up and scroll the next menu.
    EXPECT_EQ(state().wheel_steps, 0);
    // Gestures have finger 3, apart from the menu finger on slot 0. The button's middle is canvas
    // (110, 110), which is (320 - 110, 110) in touch space.
    EXPECT_EQ(machine.touch_log, std::vector<std::string>{"touch began finger 3 at (210, 110) -> nil"});
    EXPECT_FALSE(machine.gfx->pointer.has_value());
    ASSERT_FALSE(machine.gfx->overlay.empty());
    // get_if gives null if the first command is of another kind, so the assertion has to come
    // before the fields are read.
    const auto* icon = std::get_if<IconQuad>(&machine.gfx->overlay.front());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->destination.x, 6);
    EXPECT_EQ(icon->destination.w, 28);
    EXPECT_EQ(icon->source.x, 163);
    EXPECT_EQ(icon->source.w, 52);
    // The release was queued for 20 + 3. The hook ran in frame 20, so frame 23 is still gameplay
    // and the gesture can end.
    set_frame(23);
    step();
    EXPECT_EQ(machine.touch_log.back(), "touch ended finger 3 at (210, 110) -> nil");
}

TEST_F(InputStepTest, AMenuFrameLiftsTheStickFinger) {
    open_window();
    set_frame(50);
    // The touch is sent directly, as if a gameplay frame had left the finger down. The menu step
    // has no use for it and must lift it, or it would stay pressed.
    dispatch_touches(machine, cpu, 2, 0, 100, 100);
    step();
    EXPECT_FALSE(slot(2).active);
}

TEST_F(InputStepTest, AHaltedCpuDropsTheRestOfThePass) {
    open_window();
    // The halt is noticed after an event and not before the first one. A is therefore handled and
    // logged, B is dropped, and the scripted tap keeps both its steps although its press is due in
    // this frame.
    cpu.halt = 1;
    machine.scripted_touches = parse_hold_tap_options({"--tap=0:1,1"});
    step({KeyEvent{SDL_SCANCODE_A, true}, KeyEvent{SDL_SCANCODE_B, true}});
    EXPECT_THAT(log_lines(), ElementsAre("key A down, frame 0"));
    EXPECT_EQ(machine.scripted_touches.size(), 2u);
}

}  // namespace
}  // namespace qvx
