// Menu steps on a machine of the test's own with an offscreen window: the
// game's screen is a pane tree read by the layout reader, the input comes as
// events to the input step, and what the step did is read back from the
// input log, the touches sent on slot 3 and the gesture queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "guest_panes.h"
#include "input/input_frame.h"
#include "input/input_state.h"
#include "input/layout.h"
#include "input_step_fixture.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc_machine.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using layout_test::PaneSpec;

// Feeds key and pad events to the input step frame by frame and checks which menu actions come
// out. A test lays pane trees in guest memory, has them drawn in frame 1 and opens frame 2, so
// that the layout reader has a snapshot before the steps start at frame 10. An action is logged in
// the frame of its press, tapped or not; with nothing in flight its first touch goes out at once
// and the rest waits in the gesture queue. A tap ends three frames after it began, so the number
// of steps decides whether its end is in the touch log or still queued.
constexpr auto B = ElementKind::Button;

PaneSpec button(std::string name, int32_t x, int32_t y, int32_t w = 60, int32_t h = 30) {
    // The default size of 60 by 30 puts the tap point at (x + 30, y + 15), from which the expected
    // touches are worked out: a button at (50, 40) is tapped at (80, 55).
    return {.name = std::move(name), .kind = B, .x = x, .y = y, .w = w, .h = h};
}
PaneSpec root(std::string name, std::vector<PaneSpec> children) {
    // Covers the whole canvas of 480 by 320 from its origin, so the children's positions can be
    // read as canvas positions.
    return {.name = std::move(name), .w = 480, .h = 320, .children = std::move(children)};
}

// How a touch of slot 3 at a canvas point shows in the touch log: the
// window turned by 90 degrees puts canvas (x, y) at (320 - y, x).
std::string touch(const char* phase, float x, float y) {
    // Canvas (80, 55) is logged as (265, 80). The "nil" at the end is the receiver: these tests
    // set up no view, so a touch that reached one would not match.
    return fmt::format("touch {} finger 3 at ({:.0f}, {:.0f}) -> nil", phase, 320 - y, x);
}

KeyEvent down(SDL_Scancode key) { return KeyEvent{key, true}; }
KeyEvent up(SDL_Scancode key) { return KeyEvent{key, false}; }

// One screen and the input of consecutive steps from frame 10, with what
// they are to log and send.
struct Case {
    std::string what;
    std::vector<PaneSpec> screen;
    std::vector<std::vector<InputEvent>> steps;  // one per frame from frame 10
    std::vector<std::string> log;                // the menu lines
    std::vector<std::string> touches;            // slot 3, in order
    // Each entry is frame, phase, x and y in canvas units, with phase 0 for began, 1 for a move
    // and 3 for ended. The table fills these fields by position, so a case that needs quit or
    // before has to write out the queue first, even an empty one.
    std::vector<GestureStep> left = {};          // the queue after the last step
    bool quit = false;
    // Called after the screen is shown and before the first step, with the input state lock
    // already held.
    std::function<void(InputState&)> before = nullptr;
};

class MenuNavigationTest : public InputStepTest {
protected:
    void SetUp() override {
        InputStepTest::SetUp();
        open_window();
        // The cpu, the panes and the layout reader have to work on the same guest memory; the
        // panes are made here because that memory exists only after the base SetUp.
        cpu.mem = machine.mem;
        panes = std::make_unique<layout_test::GuestPanes>(machine.mem);
    }

    // The game draws these roots in frame 1; from frame 2 on they are the
    // reader's snapshot.
    void show(const std::vector<PaneSpec>& roots) {
        std::vector<uint32_t> laid;
        // All roots are laid before the first is drawn, so the frame holds them together, in the
        // order given.
        for (const PaneSpec& r : roots) laid.push_back(panes->lay(r));
        layout_test::set_frame(machine, 1);
        for (uint32_t r : laid) layout_test::enter_pane_draw(r);
        layout_test::set_frame(machine, 2);
        // Entering a draw in frame 2, with no pane of its own, is what closes frame 1 and makes it
        // the snapshot.
        layout_test::enter_pane_draw(0);
    }
    void step_at(uint64_t frame, std::vector<InputEvent> events = {}) {
        // The frame is set first because the step stamps its log lines and releases queued touches
        // by it.
        set_frame(frame);
        step(std::move(events));
    }
    std::vector<std::string> menu_lines() {
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.starts_with("menu: ")) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> slot3_touches() {
        std::vector<std::string> lines;
        for (const std::string& line : machine.touch_log)
            if (line.find(" finger 3 ") != std::string::npos) lines.push_back(line);
        return lines;
    }

    void run_cases(const std::vector<Case>& cases);

    std::unique_ptr<layout_test::GuestPanes> panes;
};

void MenuNavigationTest::run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, and many end with a touch still down and its end queued,
        // such as {13, 3, 430, 115}. Without these resets that end would be sent in the next case,
        // which starts again at frame 10.
        reset_input_state();
        reset_layout_reader();
        machine.touch_slots.clear();
        machine.touch_log.clear();
        // The request stays set once made, so a quitting case would otherwise make the following
        // ones fail.
        machine.gfx->window_state.quit_requested = false;
        show(c.screen);
        if (c.before) {
            std::lock_guard lock(input_state_lock());
            c.before(input_state());
        }
        // Step i runs in frame 10 + i; empty steps are there to let time pass, so that queued
        // touches fall due.
        for (size_t i = 0; i < c.steps.size(); ++i) step_at(10 + i, c.steps[i]);
        EXPECT_THAT(menu_lines(), ElementsAreArray(c.log));
        EXPECT_THAT(slot3_touches(), ElementsAreArray(c.touches));
        EXPECT_THAT(state().gesture_queue, ElementsAreArray(c.left));
        EXPECT_EQ(machine.gfx->window_state.quit_requested, c.quit);
    }
}

// Has a strip and BtnMode together, so a page action that swipes here also shows that the strip
// goes before the button.
const PaneSpec kAlbum = root("Album", {{.name = "Strip", .kind = ElementKind::Page, .x = 0, .y = 0, .w = 480, .h = 60},
                                       button("BtnMode", 400, 100)});

TEST_F(MenuNavigationTest, NamedButtonsPagesAndTheScreenTap) {
    const PaneSpec items = root("Inventory", {button("BtnEquip", 50, 40), button("BtnUse", 150, 40)});
    const PaneSpec modes = root("Album", {button("BtnMode", 400, 100)});
    // The threshold lies between the two values: 16383 of 32767 is just under one half and must do
    // nothing.
    const InputEvent trigger_full = PadAxisEvent{5, 32767}, trigger_half = PadAxisEvent{5, 16383};
    // The swipes run between x = 340 and x = 140 in eight moves of 25, one a frame from 11 to 18,
    // and lift in frame 20. With both shoulders down in one step the forward page wins. In the
    // last case the earlier tap has to end before the screen tap begins, and both are done by
    // frame 13, which leaves the queue empty.
    run_cases({
        {"the right trigger past half way taps BtnEquip once and logs BtnUse too",
         {items},
         {{trigger_half}, {trigger_full}, {}, {}, {}},
         {"menu: Equip (Inventory), frame 11", "menu: Use (Inventory), frame 11"},
         {touch("began", 80, 55), touch("ended", 80, 55)}},
        {"key 1 does the same",
         {items},
         // Pressed again while its tap is still in flight: logged, not tapped.
         {{down(SDL_SCANCODE_1)}, {}, {up(SDL_SCANCODE_1)}, {down(SDL_SCANCODE_1)}},
         {"menu: Equip (Inventory), frame 10", "menu: Use (Inventory), frame 10", "menu: Equip (Inventory), frame 13",
          "menu: Use (Inventory), frame 13"},
         {touch("began", 80, 55), touch("ended", 80, 55)}},
        {"both shoulders on one step page forward once",
         {kAlbum},
         {{PadButtonEvent{9, true}, PadButtonEvent{10, true}}},
         {"menu: next page (Album), frame 10"},
         {touch("began", 340, 20)},
         {{11, 1, 315, 20},
          {12, 1, 290, 20},
          {13, 1, 265, 20},
          {14, 1, 240, 20},
          {15, 1, 215, 20},
          {16, 1, 190, 20},
          {17, 1, 165, 20},
          {18, 1, 140, 20},
          {20, 3, 140, 20}}},
        {"Q swipes back across the top",
         {kAlbum},
         {{down(SDL_SCANCODE_Q)}},
         {"menu: previous page (Album), frame 10"},
         {touch("began", 140, 20)},
         {{11, 1, 165, 20},
          {12, 1, 190, 20},
          {13, 1, 215, 20},
          {14, 1, 240, 20},
          {15, 1, 265, 20},
          {16, 1, 290, 20},
          {17, 1, 315, 20},
          {18, 1, 340, 20},
          {20, 3, 340, 20}}},
        {"a page action without a strip taps BtnMode",
         {modes},
         {{down(SDL_SCANCODE_PAGEDOWN)}},
         {"menu: mode (Album), frame 10"},
         {touch("began", 430, 115)},
         {{13, 3, 430, 115}}},
        {"a page action with neither a strip nor BtnMode does nothing",
         {root("Menu", {button("BtnStart", 110, 40)})},
         {{down(SDL_SCANCODE_Q)}},
         {},
         {}},
        {"F1 and Start on one step: both logged in table order, the first tapped",
         {root("Shop", {button("BtnHelp", 300, 100), button("BtnOK", 300, 40)})},
         {{down(SDL_SCANCODE_F1), PadButtonEvent{6, true}}},
         {"menu: OK (Shop), frame 10", "menu: help (Shop), frame 10"},
         {touch("began", 330, 55)},
         {{13, 3, 330, 55}}},
        {"confirm with no buttons taps the screen behind the tap in flight",
         {},
         {{down(SDL_SCANCODE_SPACE)}, {}, {}, {}},
         {"menu: tap the screen, frame 10"},
         {touch("began", 20, 20), touch("ended", 20, 20), touch("began", 240, 200), touch("ended", 240, 200)},
         {},
         false,
         [](InputState& s) { queue_button_tap(s, 10, LayoutButton{.name = "BtnBusy", .root = "Busy", .x = 10, .y = 10, .w = 20, .h = 20}); }},
    });
}

TEST_F(MenuNavigationTest, ActionsOnTheFocusTheMessageWindowAndTheMainMenu) {
    const PaneSpec menu = root("Menu", {button("BtnStart", 110, 40), button("BtnOption", 110, 100)});
    // BtnCoinShoot beside BtnStart and BtnOption is what sets this main menu apart from the plain
    // menu above, and so makes Escape quit.
    const PaneSpec title = root("Title", {button("BtnStart", 100, 40), button("BtnOption", 100, 80),
                                          button("BtnCoinShoot", 100, 120)});
    const PaneSpec question = root("Question", {button("BtnYes", 300, 40), button("BtnNo", 300, 80)});
    const PaneSpec message = root("MesWinItm", {button("ActBtn_Get", 100, 100, 40, 20)});
    // The middle of BtnStart, (140, 55), where the first focus lies without a direction having
    // been pressed.
    const float start_x = 110 + 30, start_y = 40 + 15;
    // Return goes down in frame 10 and its tap ends in frame 13 while the key is still held, with
    // no second tap. The new press in frame 15 starts another, whose end is queued for frame 18.
    // An open question goes before the main menu below it, so Escape there answers No at (330, 95)
    // and does not quit.
    run_cases({
        {"Return held over frames taps once, pressed again taps again",
         {menu},
         {{down(SDL_SCANCODE_RETURN)}, {}, {}, {}, {up(SDL_SCANCODE_RETURN)}, {down(SDL_SCANCODE_RETURN)}},
         {"menu: press BtnStart (Menu), frame 10", "menu: press BtnStart (Menu), frame 15"},
         {touch("began", start_x, start_y), touch("ended", start_x, start_y), touch("began", start_x, start_y)},
         {{18, 3, start_x, start_y}}},
        {"E over a message window and a page strip: the default is tapped, the page only logged",
         {message, kAlbum},
         {{down(SDL_SCANCODE_E)}},
         // The window's buttons were put on (285, 232) by the reader.
         {"menu: action ActBtn_Get (MesWinItm), frame 10", "menu: next page (Album), frame 10"},
         {touch("began", 285, 232)},
         {{13, 3, 285, 232}}},
        {"Escape on the main menu quits", {title}, {{down(SDL_SCANCODE_ESCAPE)}},
         {"menu: quit (main menu), frame 10"}, {}, {}, true},
        {"Escape with a question open over the main menu taps BtnNo",
         {title, question},
         {{down(SDL_SCANCODE_ESCAPE)}},
         {"menu: back BtnNo (Question), frame 10"},
         {touch("began", 330, 95)},
         {{13, 3, 330, 95}}},
    });
}

TEST_F(MenuNavigationTest, DirectionsMoveTheFocusAndOppositesCancel) {
    show({root("Menu", {button("BtnStart", 110, 40), button("BtnOption", 110, 100), button("BtnExtra", 250, 40)})});
    // Gives -1 while there is no focus, a value that none of the buttons' middles has.
    const auto focus_x = [&] { return state().focus_point.value_or(CanvasPoint{-1, -1}).x; };
    step_at(10);
    // A step without input already puts the focus on BtnStart, at 110 + 30; the moves below start
    // from there, hence the assert.
    ASSERT_EQ(focus_x(), 140);
    // Left and right together: no move.
    step_at(11, {down(SDL_SCANCODE_LEFT), down(SDL_SCANCODE_D)});
    EXPECT_EQ(focus_x(), 140);
    // D is still down, so letting go of the left key alone is enough to move right, from 140 to
    // BtnExtra at 280.
    step_at(12, {up(SDL_SCANCODE_LEFT)});
    EXPECT_EQ(focus_x(), 280);
    step_at(13, {up(SDL_SCANCODE_D), PadAxisEvent{1, 32767}});  // the stick past 0.6 downwards
    EXPECT_EQ(state().focus_point, (CanvasPoint{140, 115}));
    // The stick returns to rest in the same step, or its down would cancel the D-pad's up.
    step_at(14, {PadAxisEvent{1, 0}, PadButtonEvent{11, true}});  // D-pad up
    EXPECT_EQ(state().focus_point, (CanvasPoint{140, 55}));
}

TEST_F(MenuNavigationTest, AKeyHeldIntoAMenuActsOnlyOnceReleasedAndPressedAgain) {
    show({});
    last_gameplay_frame = 11;  // the player hook ran in frame 10
    // Space and the pad's A both mean confirm, and both go down while the frame still counts as
    // gameplay.
    step_at(10, {down(SDL_SCANCODE_SPACE), PadButtonEvent{0, true}});
    step_at(20);  // a menu from here
    step_at(21);
    EXPECT_THAT(menu_lines(), IsEmpty());
    step_at(22, {up(SDL_SCANCODE_SPACE)});
    EXPECT_THAT(menu_lines(), IsEmpty());  // A is still held from gameplay
    step_at(23, {PadButtonEvent{0, false}});
    // Only now are both released, so this is a fresh press; with no buttons on the screen it
    // becomes a tap on the screen itself.
    step_at(24, {down(SDL_SCANCODE_SPACE)});
    EXPECT_THAT(menu_lines(), ElementsAre("menu: tap the screen, frame 24"));
}

// The game's view halts the guest in the first touch it gets.
uint32_t halting_touch(Machine&, Cpu& c, const MsgArgs&) {
    // Stands in for a guest that stops while it handles the touch; the drain has to notice the
    // halt before it sends another.
    c.halt = 1;
    return 0;
}

TEST_F(MenuNavigationTest, AHaltInTheDrainLeavesTheRestQueued) {
    const uint32_t view_class = objc_test::put_game_class(machine, 0x2200, "GameView", class_by_name(machine, "UIView"));
    // Entering the native function in the method cache under this class and selector makes the
    // touch message reach it without any guest code.
    machine.objc.imp_cache[imp_cache_key(view_class, sel_register_name(machine, "touchesBegan:withEvent:"))] = {
        ResolvedImp::Native, 0, &halting_touch};
    const uint32_t window = allocate_object(machine, class_by_name(machine, "UIWindow"));
    // Window and view both get 320 by 480, the turned size of the canvas, so that the touch at
    // (220, 100) lands inside the view.
    machine.app.views[window].frame[2] = 320;
    machine.app.views[window].frame[3] = 480;
    const uint32_t view = allocate_object(machine, view_class);
    machine.app.views[view].frame[2] = 320;
    machine.app.views[view].frame[3] = 480;
    machine.app.views[view].superview = window;
    machine.app.views[window].subviews.push_back(view);
    machine.app.key_window = window;

    show({});
    {
        std::lock_guard lock(input_state_lock());
        InputState& s = input_state();
        // All three are due in frame 10 and would go out in one step if the first did not halt the
        // guest.
        s.gesture_queue = {{10, 0, 100, 100}, {10, 1, 110, 100}, {10, 1, 120, 100}};
    }
    step_at(10);
    EXPECT_EQ(cpu.halt, 1u);
    EXPECT_THAT(slot3_touches(), ElementsAre("touch began finger 3 at (220, 100) -> GameView"));
    // The touch that halted is used up and not sent again; the other two stay in their order.
    EXPECT_THAT(state().gesture_queue, ElementsAre(GestureStep{10, 1, 110, 100}, GestureStep{10, 1, 120, 100}));
}

}  // namespace
}  // namespace qvx
