// A machine of the test's own with an offscreen window for tests of the
// input step: events pushed through SDL or handed in directly, virtual
// controllers, the frame number and the mode set by the test, the run clock
// a manual one.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "guest_memory.h"
#include "host/machine.h"
#include "host/settings.h"
#include "input/input_frame.h"
#include "input/input_state.h"
#include "input/layout.h"
#include "render/notice.h"
#include "render/window.h"
#include "render/window_events.h"
#include "uikit/touches.h"
#include "uikit/uikit_clock.h"

namespace qvx {

class InputStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        uint8_t* mem = platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = machine_new(mem, {});
        machine.app.uikit_clock = std::make_shared<ManualClock>(0.0);
        publish_machine(&machine);
        publish_startup_settings(StartupSettings{});
        reset_input_state();
        reset_notices();
        reset_layout_reader();
    }
    void TearDown() override {
        // Device numbers close up behind a detached one: the last goes first.
        for (auto it = virtual_devices.rbegin(); it != virtual_devices.rend(); ++it) SDL_JoystickDetachVirtual(*it);
        machine.gfx.reset();
        reset_input_state();
        reset_notices();
        reset_layout_reader();
    }

    void open_window(int w = 960, int h = 640) {
        Result<WindowState> opened = start_sdl("input", w, h, WindowOptions{1, true});
        ASSERT_TRUE(opened.ok()) << opened.error();
        machine.gfx.emplace();
        machine.gfx->window_state = std::move(*opened);
        pump_window_events(machine.gfx->window_state);  // what SDL queued while the window opened
    }
    void set_frame(uint64_t frame) { machine.gfx->frames_presented = frame; }
    void enter_gameplay() { last_gameplay_frame = machine.gfx->frames_presented + 1; }

    void step(std::vector<InputEvent> events = {}) { input_frame(machine, cpu, std::move(events)); }
    // The pump's events of what was pushed, then the step.
    void pump_and_step() { step(pump_window_events(machine.gfx->window_state)); }

    InputState state() {
        std::lock_guard lock(input_state_lock());
        return input_state();
    }
    std::vector<std::string> log_lines() { return input_log_copy().lines; }
    const TouchSlot& slot(size_t i) { return machine.touch_slots.at(i); }

    void push_button(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void push_key(SDL_Scancode code, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // Any button, at the window's centre.
    void push_mouse(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = 480;
        e.button.y = 320;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void push_drag(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    int attach_controller() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        virtual_devices.push_back(index);
        return index;
    }
    void detach_controller(int index) {
        SDL_JoystickDetachVirtual(index);
        std::erase(virtual_devices, index);
    }

    // The run clock the step reads.
    ManualClock& clock() { return static_cast<ManualClock&>(*machine.app.uikit_clock); }

    Machine machine;
    Cpu cpu{};
    std::vector<int> virtual_devices;
};

}  // namespace qvx
