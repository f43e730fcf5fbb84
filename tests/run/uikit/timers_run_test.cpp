// A translated Objective-C game paced by timers: its launch method, sent by
// UIApplicationMain, observes and posts a notification and schedules its
// step timer; the test then runs the timer step of each run-loop pass on the
// manual clock, as the run loop does, and reads the game's NSLog lines pass
// by pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "guest_machine.h"
#include "host/guest_call.h"
#include "objc/dispatch.h"
#include "test_support.h"
#include "uikit/timers.h"
#include "uikit/uikit_clock.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TimersRun, StepsAtTheirPassesAndTheNotificationReachesBothObservers) {
    const GuestBuild& build = build_guest_game(fixture_path("uikit_timers.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    auto guest = load_guest_machine(build);
    ASSERT_TRUE(guest.ok()) << guest.error();
    qvx::Machine& machine = guest->machine();
    auto clock = std::make_shared<qvx::ManualClock>(0.0);
    machine.app.uikit_clock = clock;

    Cpu cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.mem = machine.mem;
    cpu.r[13] = qvx::GUEST_STACK_TOP;

    // UIApplicationMain makes the delegate, sends it the launch message and
    // returns once the run loop, which does not run yet, has ended.
    ::testing::internal::CaptureStdout();
    const qvx::Result<uint32_t> main_result =
        qvx::run_guest(machine, guest->code_symbol("_main"), 0, 0, 0, 0);
    EXPECT_THAT(split_lines(::testing::internal::GetCapturedStdout()),
                ElementsAre("NSLog: game heard GameReady, from itself 1", "NSLog: watcher heard GameReady",
                            "NSLog: game heard GameReady, from itself 0",
                            "NSLog: launched: step timer valid 1, every 0.0333 s"));
    ASSERT_TRUE(main_result.ok()) << main_result.error();
    EXPECT_EQ(*main_result, 0u);
    ASSERT_EQ(machine.app.timers.size(), 1u);

    // Pass times on the manual clock and the lines each pass gives.
    const std::pair<double, std::vector<std::string>> passes[] = {
        {0.02, {}},
        {0.034, {"NSLog: step 1"}},
        {0.05, {}},
        {0.067, {"NSLog: step 2"}},
        {0.101, {"NSLog: step 3"}},
        {0.134, {"NSLog: step 4"}},
        {0.15, {}},
        {0.167, {"NSLog: step 5", "NSLog: step timer stopped: valid 0"}},
        {0.3, {}},
        {0.59, {}},
        {0.61, {"NSLog: later: payload, valid 0"}},
        {1.5, {}},
    };
    for (const auto& [t, lines] : passes) {
        clock->time = t;
        double wake = std::numeric_limits<double>::infinity();
        ::testing::internal::CaptureStdout();
        const bool busy = qvx::fire_due_timers(machine, cpu, t, wake);
        EXPECT_EQ(split_lines(::testing::internal::GetCapturedStdout()), lines) << "pass at " << t;
        EXPECT_EQ(busy, !lines.empty()) << "pass at " << t;
        ASSERT_EQ(cpu.halt, 0u) << qvx::halt_text(machine, cpu.halt, cpu.halt_addr);
    }
    EXPECT_THAT(machine.app.timers, IsEmpty());
    EXPECT_THAT(machine.app.run_notes,
                ElementsAre("timer every 0.0333 s -> -[Game onTick] (repeats of this one not logged)",
                            "timer every 0.5000 s -> -[Game later:] (repeats of this one not logged)"));
    EXPECT_TRUE(machine.objc.missing.empty()) << qvx::objc_report_text(machine);
}

}  // namespace
