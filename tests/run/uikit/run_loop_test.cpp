// The run loop on the manual clock, with no window: its stops, its sleeps,
// the game steps and their in-between frames, the speed note, and the frame
// bookkeeping's memory watches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "host/guest_access.h"
#include "uikit/game_step.h"
#include "uikit/run_loop.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Le;
using ::testing::Not;

// Drives the run loop on a clock the test controls and checks when it stops, how it sleeps and how
// it counts steps and in-between frames. A test installs timers and answers, calls run, and reads
// the notes, the clock and the recorded sleeps once the loop has returned. Answers run inside the
// loop, which is how a test invalidates a timer, asks to quit or makes a step take long. The later
// tests call the frame queue and the shot range and memory watch parsers directly, without the
// loop.
constexpr double kStep = 1.0 / 60;

// Both are read once per process, at first use: two in-between frames a
// step, and no blending (its hooks need a game library).
const bool kSettings = [] {
    // Set while the program's globals are initialised, before a test here can reach the first use.
    // The final 1 overwrites a value inherited from the shell, which would change the frame counts
    // expected below.
    setenv("QVX_EXTRA_RENDER", "2", 1);
    setenv("QVX_INTERP", "0", 1);
    return true;
}();

class RunLoop : public UikitTest {
protected:
    void SetUp() override {
        UikitTest::SetUp();
        game = object(test_class);
    }

public:
    uint32_t make_timer(double interval, const std::string& selector, bool repeats, bool scheduled = true) {
        // The interval travels as a double split into two 32-bit words, low word first: 1.0 goes
        // in as 0 and 0x3FF00000.
        const uint64_t bits = std::bit_cast<uint64_t>(interval);
        const std::string name = std::string(scheduled ? "scheduledTimerWithTimeInterval" : "timerWithTimeInterval") +
                                 ":target:selector:userInfo:repeats:";
        return send(class_named("NSTimer"), name,
                    {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), game, sel(selector), 0,
                     repeats ? 1u : 0u});
    }
    // The game's step timer, counting its steps and running stop after each.
    void start_steps(std::function<void(uint32_t timer, int steps)> after_step) {
        timer = make_timer(kStep, "onTick", true);
        // The callback runs inside the step's own message and counts from 1. It is handed the
        // timer so that it can invalidate it.
        answer(test_class, "onTick", [this, after_step] { after_step(timer, ++steps); });
    }
    void run() {
        qvx::run_loop(machine, cpu);
    }
    bool has_note(const std::string& part) const {
        for (const std::string& n : machine.app.run_notes)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }

    uint32_t game = 0, timer = 0;
    int steps = 0;
};

TEST_F(RunLoop, NoTimerStopsAfterTenIdleSeconds) {
    answer(test_class, "applicationDidBecomeActive:");
    machine.objc.app_delegate = game;
    run();
    EXPECT_TRUE(has_note("run loop: no timers for 10 s, stopping"));
    EXPECT_FALSE(has_note("game speed"));
    // The loop notices the limit only between sleeps, and none is longer than 0.05 s, so it ends
    // slightly past 10 s but before 10.1 s.
    EXPECT_GT(clock->time, 10.0);
    EXPECT_LT(clock->time, 10.1);
    EXPECT_THAT(clock->sleeps, Each(Le(0.05)));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().selector, "applicationDidBecomeActive:");
}

TEST_F(RunLoop, DelegateWithoutDidBecomeActiveGetsNothing) {
    machine.objc.app_delegate = object(other_class);
    run();
    EXPECT_TRUE(received.empty());
    // The loop must find out whether the delegate has the method before sending: a blind send
    // would leave a record in missing.
    EXPECT_TRUE(machine.objc.missing.empty());
}

TEST_F(RunLoop, ValidUnscheduledTimerKeepsTheLoopGoing) {
    make_timer(1.0, "neverFired", false, false);
    // Due at twice the idle limit, so a loop that had given up for lack of timers would end well
    // before this message sets quit.
    make_timer(20.0, "stop", false);
    answer(test_class, "stop", [this] { machine.app.quit = true; });
    run();
    EXPECT_FALSE(has_note("no timers"));
    EXPECT_NEAR(clock->time, 20.0, 0.06);
    EXPECT_THAT(received, Not(Contains(Received{game, "neverFired", 0})));
}

TEST_F(RunLoop, StoppedStepTimerEndsTenSecondsAfterTheLastStep) {
    double last_step = 0;
    start_steps([&](uint32_t t, int n) {
        // The timer is invalidated in the middle of its 90th message, and the time taken there is
        // the start of the ten idle seconds measured below.
        if (n == 90) {
            send(t, "invalidate");
            last_step = clock->time;
        }
    });
    run();
    EXPECT_EQ(steps, 90);
    EXPECT_EQ(machine.app.tick_count, 90u);
    EXPECT_TRUE(has_note("run loop: no timers for 10 s, stopping"));
    EXPECT_GT(clock->time, last_step + 10.0);
    EXPECT_LT(clock->time, last_step + 10.1);
    EXPECT_THAT(clock->sleeps, Each(Le(0.05)));
    // Steps from 0 to 1.5 s, then 10 s idle: 90 steps of 1/60 s in about 11.5 s.
    EXPECT_TRUE(has_note("game speed: 90 steps in 11.")) << machine.app.run_notes.back();
}

TEST_F(RunLoop, FrameLimitWithoutWindowCountsSteps) {
    // The limit alone ends this run, since the timer repeats for good. 120 steps of 1/60 s make
    // the 2.0 s and the 100 % of the note.
    machine.app.frame_limit = 120;
    start_steps([](uint32_t, int) {});
    run();
    EXPECT_EQ(steps, 120);
    EXPECT_FALSE(has_note("no timers"));
    ASSERT_TRUE(has_note("game speed: 120 steps in 2.0 s (100 % of full speed; 0.0 s lost to steps starting late, "
                         "0.0 s to steps longer than 17 ms, as when loading); 0 in-between frames skipped to keep up"))
        << machine.app.run_notes.back();
    // Every in-between frame of a step was shown before the next one.
    EXPECT_EQ(machine.app.skipped_in_between, 0u);
}

TEST_F(RunLoop, RunUnderOneSecondHasNoSpeedNote) {
    // 30 steps last half a second, too short for a speed to be reported.
    machine.app.frame_limit = 30;
    start_steps([](uint32_t, int) {});
    run();
    EXPECT_EQ(steps, 30);
    EXPECT_FALSE(has_note("game speed"));
}

TEST_F(RunLoop, DueInBetweenFramesShowWithoutSleeping) {
    // A step longer than its interval leaves its in-between frames and the
    // next step due at once: they are shown, not skipped, and no pass sleeps
    // until the next step.
    machine.app.frame_limit = 3;
    std::vector<size_t> sleeps_at_step;
    start_steps([&](uint32_t, int n) {
        sleeps_at_step.push_back(clock->sleeps.size());
        // 0.02 s is more than the 1/60 s interval (about 0.0167 s), so when step 2 returns, step 3
        // is already due.
        if (n == 2) clock->time += 0.02;
    });
    run();
    EXPECT_EQ(steps, 3);
    ASSERT_EQ(sleeps_at_step.size(), 3u);
    // Entry n holds the number of sleeps made before step n + 1, so equal entries 1 and 2 mean
    // that the loop did not sleep between steps 2 and 3.
    EXPECT_EQ(sleeps_at_step[2], sleeps_at_step[1]);
    EXPECT_EQ(machine.app.skipped_in_between, 0u);
}

TEST_F(RunLoop, NewStepReplacesQueuedInBetweenFramesUncounted) {
    // Gives the frames a next step to aim at: made at time 0, this timer is due at 1/60 s. The
    // steps themselves are only reported through game_step_end, so no message is sent.
    make_timer(kStep, "other", true);
    answer(test_class, "other");
    qvx::game_step_end(machine, 0, kStep);
    ASSERT_EQ(machine.app.in_between.size(), 2u);
    clock->time = 0.01;
    qvx::game_step_end(machine, 0.01, kStep);
    ASSERT_EQ(machine.app.in_between.size(), 2u);
    EXPECT_EQ(machine.app.skipped_in_between, 0u);
    // The time left until the next step, 0.01667 - 0.01 = 0.00667 s, is split in three for two
    // frames, so the first is due at about 0.01222 s. The queue still holds two, so the old frames
    // were replaced and not added to.
    EXPECT_NEAR(machine.app.in_between[0].due, 0.01 + (kStep - 0.01) / 3, 1e-9);
    EXPECT_EQ(machine.app.in_between[1].position, 2u);
}

TEST(InBetweenQueue, DueTimesAndPositions) {
    // Frame n is due at 1.0 + n * 0.25, with positions counted from 1: 1.25, 1.5 and 1.75.
    const auto frames = qvx::queue_in_between_frames(1.0, 0.25, 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (qvx::InBetweenFrame{1.25, 1, 3}));
    EXPECT_EQ(frames[2], (qvx::InBetweenFrame{1.75, 3, 3}));
    EXPECT_TRUE(qvx::queue_in_between_frames(1.0, 0.25, 0).empty());
}

TEST(ExtraShots, Ranges) {
    using R = std::optional<std::pair<uint64_t, uint64_t>>;
    // Both ends belong to the range, and a single number is a range of one. An open end is
    // refused, and so is 18446744073709551616, which is 2 to the power 64 and one more than the
    // type holds.
    EXPECT_EQ(qvx::extra_shot_range_from("5-9"), (R{{5, 9}}));
    EXPECT_EQ(qvx::extra_shot_range_from("+7"), (R{{7, 7}}));
    EXPECT_EQ(qvx::extra_shot_range_from("5-"), R{});
    EXPECT_EQ(qvx::extra_shot_range_from("x"), R{});
    EXPECT_EQ(qvx::extra_shot_range_from("18446744073709551616"), R{});
    EXPECT_EQ(qvx::extra_shot_range_from(nullptr), R{});
}

TEST(Watches, HexNumbers) {
    // The limit is on the value, not on the number of digits: "100000000" needs 33 bits and is
    // refused, while the ten digits of "00000000ff" give 0xFF. Repeated lower-case prefixes and a
    // plus sign are accepted, but at least one digit must follow.
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"400", 0x400},      {"0x400", 0x400},  {"0x0x1f", 0x1F},     {"+FF", 0xFF},     {"0x+a", 0xA},
        {"ffffffff", ~0u},   {"100000000", {}}, {"0X400", {}},        {"-4", {}},        {"", {}},
        {"+", {}},           {"0x", {}},        {"40g", {}},          {"00000000ff", 0xFF},
    };
    for (const auto& c : cases) EXPECT_EQ(qvx::parse_watch_hex(c.text), c.value) << c.text;
}

TEST_F(RunLoop, WatchAddresses) {
    // The star reads the word stored at the address and adds the offset to it: 0x500 holds 0x7000,
    // so "*0x500+8" gives 0x7008. Numbers are hexadecimal with or without the prefix.
    put_word(0x500, 0x7000);
    EXPECT_EQ(qvx::watch_address(machine.mem, "404"), 0x404u);
    EXPECT_EQ(qvx::watch_address(machine.mem, "*0x500+8"), 0x7008u);
    EXPECT_EQ(qvx::watch_address(machine.mem, "*500"), 0x7000u);
    EXPECT_EQ(qvx::watch_address(machine.mem, "*504+8"), std::nullopt);  // a null pointer
    EXPECT_EQ(qvx::watch_address(machine.mem, "*500+-8"), std::nullopt);
    put_word(0x510, 0xFFFFFFF0);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits are kept.
    EXPECT_EQ(qvx::watch_address(machine.mem, "*510+20"), 0x10u);  // wraps
}

TEST_F(RunLoop, WordWatchAtTheTopWraps) {
    // The word covers the last two and the first two bytes of the address space. The lowest byte
    // comes first, so 11 22 33 44 reads as 0x44332211, while the byte watch below sees 0x22 alone.
    qvx::write_guest_u8(machine.mem, 0xFFFFFFFE, 0x11);
    qvx::write_guest_u8(machine.mem, 0xFFFFFFFF, 0x22);
    qvx::write_guest_u8(machine.mem, 0, 0x33);
    qvx::write_guest_u8(machine.mem, 1, 0x44);
    EXPECT_EQ(qvx::watch_value(machine.mem, 0xFFFFFFFE, false), 0x44332211u);
    EXPECT_EQ(qvx::watch_value(machine.mem, 0xFFFFFFFF, true), 0x22u);
}

}  // namespace
