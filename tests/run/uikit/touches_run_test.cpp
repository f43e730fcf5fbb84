// A translated Objective-C game whose view keeps what its touch handlers
// receive in globals: started by UIApplicationMain until its first presented
// frame opens the window, then touched on the canvas, as the input step
// touches it, on the manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "guest_machine.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "test_support.h"
#include "uikit/touches.h"
#include "uikit/uikit_clock.h"

namespace {

using namespace qvx::testing;

struct Received {
    float x = 0, y = 0;
    uint32_t taps = 0, count = 0;
};

// Points within a thousandth: the turn by 90 degrees goes through sine and
// cosine in single precision.
void expect_received(const Received& got, const Received& expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-3) << what;
    EXPECT_EQ(got.taps, expected.taps) << what;
    EXPECT_EQ(got.count, expected.count) << what;
}

TEST(TouchesRun, TheGamesViewReceivesItsTouchesInItsOwnSpace) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const GuestBuild& build = build_guest_game(fixture_path("input_touch_view.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    auto guest = load_guest_machine(build);
    ASSERT_TRUE(guest.ok()) << guest.error();
    qvx::Machine& machine = guest->machine();
    auto clock = std::make_shared<qvx::ManualClock>(0.0);
    machine.app.uikit_clock = clock;
    machine.app.frame_limit = 1;  // the run loop ends after the first present

    const qvx::Result<uint32_t> main_result = qvx::run_guest(machine, guest->code_symbol("_main"), 0, 0, 0, 0);
    ASSERT_TRUE(main_result.ok()) << main_result.error();
    ASSERT_TRUE(machine.gfx.has_value()) << ::testing::PrintToString(machine.app.run_notes);

    Cpu cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.mem = machine.mem;
    cpu.r[13] = qvx::GUEST_STACK_TOP;
    auto received = [&](int phase) {
        const auto at = [&](const char* name) { return guest->data_symbol(name) + 4 * static_cast<uint32_t>(phase); };
        return Received{std::bit_cast<float>(qvx::read_guest_u32(machine.mem, at("_touch_x"))),
                        std::bit_cast<float>(qvx::read_guest_u32(machine.mem, at("_touch_y"))),
                        qvx::read_guest_u32(machine.mem, at("_touch_taps")),
                        qvx::read_guest_u32(machine.mem, at("_touch_count"))};
    };

    // The canvas point (x, y) is (320 - y, x) in touch space; the view
    // sits 10 points down in its window.
    clock->time = 5.0;
    qvx::touch_at_canvas_point(machine, cpu, 0, 0, 240, 160);
    qvx::touch_at_canvas_point(machine, cpu, 0, 1, 100, 200);
    qvx::touch_at_canvas_point(machine, cpu, 0, 3, 100, 200);
    ASSERT_EQ(cpu.halt, 0u);
    expect_received(received(0), {160, 230, 1, 1}, "began");
    expect_received(received(1), {120, 90, 1, 1}, "moved");
    expect_received(received(3), {120, 90, 1, 1}, "ended");

    // Again within 0.35 s: the second tap.
    clock->time = 5.3;
    qvx::touch_at_canvas_point(machine, cpu, 0, 0, 240, 160);
    qvx::touch_at_canvas_point(machine, cpu, 0, 3, 240, 160);
    expect_received(received(0), {160, 230, 2, 2}, "second began");
    expect_received(received(3), {160, 230, 2, 2}, "second ended");
    EXPECT_EQ(machine.touch_log.back(), "touch ended finger 0 at (160, 240) -> TouchView");
}

}  // namespace
