// The window event pump on SDL's offscreen driver: SDL events pushed into
// the queue come out as InputEvents, row by row of the pump's table;
// controllers are SDL's virtual joysticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/settings.h"
#include "render/window.h"
#include "render/window_events.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

}  // namespace

// Failure messages name the event and its fields.
void PrintTo(const InputEvent& event, std::ostream* out) {
    // Each branch is compiled only for its own event type, since the fields differ from type to
    // type. The last else takes whatever remains as a focus event, so a new alternative without a
    // gained field will not compile until it gets a branch here.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PointerEvent>) *out << "Pointer(" << e.phase << ", " << e.x << ", " << e.y << ")";
            else if constexpr (std::is_same_v<E, RightButtonEvent>) *out << "RightButton(" << e.down << ")";
            else if constexpr (std::is_same_v<E, WheelEvent>) *out << "Wheel(" << e.steps << ")";
            else if constexpr (std::is_same_v<E, KeyEvent>) *out << "Key(" << e.scancode << ", " << e.down << ", " << e.shift << ")";
            else if constexpr (std::is_same_v<E, PadButtonEvent>) *out << "PadButton(" << e.button << ", " << e.down << ")";
            else if constexpr (std::is_same_v<E, PadAxisEvent>) *out << "PadAxis(" << e.axis << ", " << e.position << ")";
            else if constexpr (std::is_same_v<E, HoverEvent>) *out << "Hover(" << e.x << ", " << e.y << ")";
            else if constexpr (std::is_same_v<E, MotionEvent>) *out << "Motion(" << e.dx << ", " << e.dy << ")";
            else if constexpr (std::is_same_v<E, ControllerEvent>) *out << "Controller(" << e.connected << ")";
            else *out << "Focus(" << e.gained << ")";
        },
        event);
}

namespace {

// Each test gets its own SDL window. Tests queue raw SDL events with push() and key(), or change
// virtual controllers, and then call pump() to drain the queue into InputEvents. What must last
// from one pass to the next, such as the open controllers and the held full-screen key, lives in
// ws.
class PumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before start_sdl, because SDL picks its video driver when the video
        // subsystem starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The odd size makes the centre fall on a half pixel, which the mouse capture test uses to
        // check the rounding. The true flag starts the window framed, so the key test begins
        // outside full screen.
        Result<WindowState> opened = start_sdl("pump", 1281, 721, WindowOptions{1, true});
        ASSERT_TRUE(opened.ok()) << opened.error();
        ws = std::move(*opened);
        pump_window_events(ws);  // what SDL queued while the window opened
        // The settings are shared by the whole process, so a controller chosen by another test
        // must not carry over into this one.
        publish_startup_settings(StartupSettings{});
    }
    void TearDown() override {
        for (int index : virtual_devices) SDL_JoystickDetachVirtual(index);
        ws.close();
        publish_startup_settings(StartupSettings{});
    }

    // SDL copies the event into its queue, so callers may change and push the same variable again.
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it. A
    // failed assertion here leaves only this helper, and the calling test goes on.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    void key(Uint32 type, SDL_Scancode code, Uint16 mod = 0, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        // The state field is made to agree with the event type, as it does in events from a real
        // keyboard.
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        push(e);
    }

    // A virtual game controller; its device index.
    int attach_controller() {
        // The result is a device index, not the instance id that later events of the controller
        // carry. Attaching also makes SDL queue an added event, so the next pump() opens the
        // controller.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        virtual_devices.push_back(index);
        return index;
    }

    // The controller opened by the pump at position i, as a joystick.
    SDL_Joystick* joystick(size_t i) { return SDL_GameControllerGetJoystick(ws.controllers.at(i)); }

    // One pass of the pump over everything queued so far.
    std::vector<InputEvent> pump() { return pump_window_events(ws); }

    WindowState ws;
    // Device indices that TearDown detaches. A test that detaches a device itself has to take it
    // out of this list.
    std::vector<int> virtual_devices;
};

TEST_F(PumpTest, KeysAndTheFullScreenSwitch) {
    key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LSHIFT, 1);  // a repeat
    // The press held the left Shift and this release the right one; both must set the shift flag.
    key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_RSHIFT);
    // A key without a scancode is dropped, both press and release.
    key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN);
    key(SDL_KEYUP, SDL_SCANCODE_UNKNOWN);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);  // Enter without Alt is an ordinary key
    key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    // Seven events went in and four come out: the repeat and the two unknown keys are gone.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{KeyEvent{SDL_SCANCODE_A, true, true}},
                                    InputEvent{KeyEvent{SDL_SCANCODE_A, false, true}},
                                    InputEvent{KeyEvent{SDL_SCANCODE_RETURN, true, false}},
                                    InputEvent{KeyEvent{SDL_SCANCODE_RETURN, false, false}}));
    EXPECT_FALSE(ws.full_screen);

    // Alt+Enter switches once, and neither its press nor its release reaches
    // the game; a second Alt+Enter while the first Enter is held does nothing.
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, KMOD_RALT);
    EXPECT_THAT(pump(), IsEmpty());
    EXPECT_TRUE(ws.full_screen);
    // The scancode that made the switch is remembered, and it stays Return although keypad Enter
    // went down after it. Its release is matched against this value.
    EXPECT_EQ(ws.full_screen_key, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_KP_ENTER, KMOD_RALT);  // not the key that switched
    key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT);
    // Only the release of the remembered key is swallowed. The game therefore sees keypad Enter go
    // up without having seen it go down.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{KeyEvent{SDL_SCANCODE_KP_ENTER, false, false}}));
    // Return's release clears the remembered key, which lets the next Alt+Enter switch again.
    EXPECT_FALSE(ws.full_screen_key.has_value());
    EXPECT_TRUE(ws.full_screen);
    // Keypad Enter can switch as well, here back out of full screen.
    key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, KMOD_RALT);
    EXPECT_THAT(pump(), IsEmpty());
    EXPECT_FALSE(ws.full_screen);
}

TEST_F(PumpTest, MouseButtonsMotionAndWheel) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 20;
    push(e);
    e.type = SDL_MOUSEMOTION;
    // The members of SDL_Event share storage, so old button data would show through as motion
    // fields. Clearing motion wipes the type as well, which is why it is set again afterwards.
    e.motion = {};
    e.motion.type = SDL_MOUSEMOTION;
    // In a motion event, state is the mask of buttons held during the move; the left one makes
    // this a drag.
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = 12, e.motion.y = 25, e.motion.xrel = 2, e.motion.yrel = 5;
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button = {};
    e.button.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 12;
    e.button.y = 25;
    push(e);
    e.motion = {};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.state = SDL_BUTTON_RMASK;  // only the left button makes a finger
    e.motion.x = 30, e.motion.y = 40, e.motion.xrel = -1, e.motion.yrel = 0;
    push(e);
    // The right button gives one event for each direction, while the middle button gives nothing.
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        e.button = {};
        e.button.type = type;
        e.button.button = SDL_BUTTON_RIGHT;
        push(e);
        e.button.button = SDL_BUTTON_MIDDLE;
        push(e);
    }
    // Clears the whole union, which also leaves the wheel direction at 0, SDL's normal direction.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    push(e);
    // A flipped wheel reports the opposite sign, so the same y of 2 must come out as -2 steps.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(e);
    e.wheel.y = 0;  // sideways only
    e.wheel.x = 3;
    push(e);
    // A motion gives its relative step first and then its position: as a pointer event of phase 1
    // while the left button is held, otherwise as a hover. The press is phase 0 and the release
    // phase 3.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{PointerEvent{0, 10, 20}}, InputEvent{MotionEvent{2, 5}},
                                    InputEvent{PointerEvent{1, 12, 25}}, InputEvent{PointerEvent{3, 12, 25}},
                                    InputEvent{MotionEvent{-1, 0}}, InputEvent{HoverEvent{30, 40}},
                                    InputEvent{RightButtonEvent{true}}, InputEvent{RightButtonEvent{false}},
                                    InputEvent{WheelEvent{2}}, InputEvent{WheelEvent{-2}}));
}

TEST_F(PumpTest, CapturedMouseGivesMotionAloneAndReleasingItCentresThePointer) {
    set_mouse_capture(ws, true);
    EXPECT_TRUE(ws.mouse_captured);
    // Throws away whatever switching the capture may have queued, so the check below sees only the
    // pushed motion.
    pump();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // With the left button held, a free mouse would also give a pointer event at (5, 6); a
    // captured one must not.
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = 5, e.motion.y = 6, e.motion.xrel = 7, e.motion.yrel = -8;
    push(e);
    EXPECT_THAT(pump(), ElementsAre(InputEvent{MotionEvent{7, -8}}));

    set_mouse_capture(ws, false);
    EXPECT_FALSE(ws.mouse_captured);
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 640);  // 1281 / 2 and 721 / 2, rounded toward zero
    EXPECT_EQ(y, 360);
    set_mouse_capture(ws, false);  // no change, no warp
}

TEST_F(PumpTest, QuitFocusAndEventsOfNoInterest) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
    // A window event other than focus gained or lost gives nothing, so the two focus events come
    // out next to each other.
    e.window.event = SDL_WINDOWEVENT_MOVED;
    push(e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(e);
    e = {};
    e.type = SDL_TEXTINPUT;
    push(e);
    e = {};
    e.type = SDL_DROPFILE;
    // The name is allocated by SDL because SDL expects the receiver of a drop event to release it
    // with SDL_free; a string literal could not be released.
    e.drop.file = SDL_strdup("dropped.txt");  // released by the pump
    push(e);
    e = {};
    e.type = SDL_QUIT;
    push(e);
    EXPECT_THAT(pump(), ElementsAre(InputEvent{FocusEvent{false}}, InputEvent{FocusEvent{true}}));
    // Quitting is reported through this flag, not as an InputEvent.
    EXPECT_TRUE(ws.quit_requested);
}

TEST_F(PumpTest, ControllersComeAndGo) {
    ASSERT_TRUE(ws.controller_subsystem);
    // The pump prints a line when a controller comes or goes. Output is captured around the pass
    // alone and collected before the checks, so their messages are not swallowed.
    testing::internal::CaptureStdout();
    attach_controller();
    const std::vector<InputEvent> opened = pump();
    const std::string connected = testing::internal::GetCapturedStdout();
    EXPECT_THAT(opened, ElementsAre(InputEvent{ControllerEvent{true}}));
    ASSERT_EQ(ws.controllers.size(), 1u);
    EXPECT_EQ(connected, std::string("controller connected: ") + SDL_GameControllerName(ws.controllers[0]) + "\n");

    SDL_JoystickSetVirtualButton(joystick(0), SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualAxis(joystick(0), SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The setters only note the new state; SDL_JoystickUpdate turns changes into events. The press
    // needs an update of its own, because a release set before it would leave no change to report.
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(joystick(0), SDL_CONTROLLER_BUTTON_B, 0);
    SDL_JoystickUpdate();
    // The axis comes out first although the button was set first: events of one update do not
    // follow the order of the setter calls.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{PadAxisEvent{SDL_CONTROLLER_AXIS_LEFTX, -32768}},
                                    InputEvent{PadButtonEvent{SDL_CONTROLLER_BUTTON_B, true}},
                                    InputEvent{PadButtonEvent{SDL_CONTROLLER_BUTTON_B, false}}));

    // Plugged in during play: its line, and its event after the others of the pass.
    attach_controller();
    SDL_JoystickSetVirtualButton(joystick(0), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    testing::internal::CaptureStdout();
    // The button belongs to the controller already open. The new controller's event comes last,
    // whatever its place in the queue.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{PadButtonEvent{SDL_CONTROLLER_BUTTON_A, true}},
                                    InputEvent{ControllerEvent{true}}));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), ::testing::StartsWith("controller connected: "));
    ASSERT_EQ(ws.controllers.size(), 2u);

    // Removed: its line, the event last (after SDL has let go of what it
    // held: the stick back to 0, A released), and it is closed.
    const std::string name = SDL_GameControllerName(ws.controllers[0]);
    testing::internal::CaptureStdout();
    SDL_JoystickDetachVirtual(virtual_devices[0]);
    // Already detached, so TearDown must not try it again.
    virtual_devices.erase(virtual_devices.begin());
    const std::vector<InputEvent> removed = pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "controller disconnected: " + name + "\n");
    // SDL may add other releases, such as the stick going back to 0, so only the release of A is
    // looked for.
    EXPECT_THAT(removed, ::testing::Contains(InputEvent{PadButtonEvent{SDL_CONTROLLER_BUTTON_A, false}}));
    // Calling back() on an empty vector is undefined, so the test stops here if nothing came out.
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back(), InputEvent{ControllerEvent{false}});
    EXPECT_EQ(ws.controllers.size(), 1u);
}

TEST_F(PumpTest, AChosenControllerIsTheOnlyOneHeard) {
    StartupSettings settings;
    // Counts from 0, so this picks the second controller.
    settings.controller_index = 1;
    publish_startup_settings(settings);
    attach_controller();
    attach_controller();
    pump();
    ASSERT_EQ(ws.controllers.size(), 2u);
    SDL_JoystickSetVirtualButton(joystick(0), SDL_CONTROLLER_BUTTON_X, 1);
    SDL_JoystickSetVirtualButton(joystick(1), SDL_CONTROLLER_BUTTON_Y, 1);
    // The two controllers use different buttons and axes, so each event shows which of them it
    // came from.
    SDL_JoystickSetVirtualAxis(joystick(0), SDL_CONTROLLER_AXIS_RIGHTY, 1000);
    SDL_JoystickSetVirtualAxis(joystick(1), SDL_CONTROLLER_AXIS_RIGHTX, 20000);
    SDL_JoystickUpdate();
    // Both controllers are open, yet nothing from the first gets through.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{PadAxisEvent{SDL_CONTROLLER_AXIS_RIGHTX, 20000}},
                                    InputEvent{PadButtonEvent{SDL_CONTROLLER_BUTTON_Y, true}}));

    // A controller opened in this pass is not heard until the next one.
    attach_controller();
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = 99;  // an id not open when the pass began
    e.cbutton.button = SDL_CONTROLLER_BUTTON_START;
    push(e);
    // The Start press is dropped, since its id matches no controller known to the pass; only the
    // new controller's own event remains.
    EXPECT_THAT(pump(), ElementsAre(InputEvent{ControllerEvent{true}}));
}

TEST_F(PumpTest, RemovalOfAControllerNeverOpenedIsIgnored) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    // For a removal, which holds an instance id; for an added event, as in the next test, it holds
    // a device index.
    e.cdevice.which = 1234;
    push(e);
    EXPECT_THAT(pump(), IsEmpty());
}

TEST_F(PumpTest, WithoutTheControllerSubsystemNothingIsOpened) {
    // Puts the state in the condition of a run whose controller subsystem did not start. An added
    // event must then be ignored instead of leading to an attempt to open device 0.
    ws.controller_subsystem = false;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEADDED;
    e.cdevice.which = 0;
    push(e);
    EXPECT_THAT(pump(), IsEmpty());
    EXPECT_TRUE(ws.controllers.empty());
}

}  // namespace
}  // namespace qvx
