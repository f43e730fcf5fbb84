// A translated Objective-C game paced by timers: its launch method, sent by
// UIApplicationMain, observes and posts a notification and schedules its
// step timer; the run loop then fires the timers on the manual clock, which
// moves on by the loop's own sleeps, until the idle stop ends the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guest_machine.h"
#include "host/guest_call.h"
#include "objc/dispatch.h"
#include "test_support.h"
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

    // UIApplicationMain makes the delegate, sends it the launch message and
    // runs the loop until no timer has existed for ten seconds.
    ::testing::internal::CaptureStdout();
    const qvx::Result<uint32_t> main_result = qvx::run_guest(machine, guest->code_symbol("_main"), 0, 0, 0, 0);
    EXPECT_THAT(
        split_lines(::testing::internal::GetCapturedStdout()),
        ElementsAre("NSLog: game heard GameReady, from itself 1", "NSLog: watcher heard GameReady",
                    "NSLog: game heard GameReady, from itself 0", "NSLog: launched: step timer valid 1, every 0.0333 s",
                    "NSLog: step 1", "NSLog: step 2", "NSLog: step 3", "NSLog: step 4", "NSLog: step 5",
                    "NSLog: step timer stopped: valid 0", "NSLog: later: payload, valid 0"));
    ASSERT_TRUE(main_result.ok()) << main_result.error();
    EXPECT_EQ(*main_result, 0u);
    // The one-shot, added at the third step (0.1 s), fires half a second
    // later; ten idle seconds after it the loop stops.
    EXPECT_NEAR(clock->time, 10.6, 0.06);
    EXPECT_THAT(machine.app.timers, IsEmpty());
    EXPECT_THAT(machine.app.run_notes, ::testing::IsSupersetOf({"timer every 0.0333 s -> -[Game onTick] "
                                                                "(repeats of this one not logged)",
                                                                "timer every 0.5000 s -> -[Game later:] "
                                                                "(repeats of this one not logged)",
                                                                "run loop: no timers for 10 s, stopping"}));
    EXPECT_TRUE(machine.objc.missing.empty()) << qvx::objc_report_text(machine);
}

}  // namespace
