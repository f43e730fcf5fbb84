// NSTimer records and the timer step on the manual clock: the targets are
// instances of a test class whose methods the test records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "uikit/timers.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks NSTimer records through guest messages and the timer step through direct calls, one pass
// at a time and without the run loop. make creates a timer at the clock's present time. pass then
// moves the clock, runs one step and returns the selectors received, leaving the step's results in
// wake and busy for the test to read. Answers may make or invalidate timers, halt the cpu or quit
// from inside a message, so changes made during a step are covered too. Infinity stands for a wake
// time that no timer has lowered.
constexpr double kNever = std::numeric_limits<double>::infinity();

// The helpers are public because the set-up functions of the pass table reach them through a
// Timers reference, which protected access would refuse.
class Timers : public UikitTest {
protected:
    void SetUp() override {
        UikitTest::SetUp();
        // If the variable came in from the shell, each timer made would print a line, and the log
        // test could not start with it unset.
        unsetenv("QVX_TIMER_LOG");
        target = object(test_class);
    }

public:
    // +scheduledTimerWithTimeInterval:target:selector:userInfo:repeats: (or
    // +timerWith...) at the clock's time, as the guest sends it.
    uint32_t make(double interval, const std::string& selector, bool repeats, bool scheduled = true,
                  uint32_t to = 0, uint32_t info = 0) {
        const uint64_t bits = std::bit_cast<uint64_t>(interval);
        // The plain answer is installed only for the default target. With a target of its own, the
        // caller decides whether the method exists.
        if (!to) answer(test_class, selector);
        const std::string name = std::string(scheduled ? "scheduledTimerWithTimeInterval" : "timerWithTimeInterval") +
                                 ":target:selector:userInfo:repeats:";
        // repeats: a BOOL, whose upper bytes the caller leaves as they were.
        return send(class_named("NSTimer"), name,
                    {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), to ? to : target,
                     sel(selector), info, repeats ? 0xABCD01u : 0xABCD00u});
    }
    // One pass at time t: the selectors fired, in order.
    std::vector<std::string> pass(double t) {
        // The clock has to move along with t, because a timer made inside a message takes its
        // first fire time from the clock and not from the argument of the step.
        clock->time = t;
        received.clear();
        // The step only lowers this value, so it must start at infinity; a value left from the
        // last pass could hide a later fire time.
        wake = kNever;
        busy = qvx::fire_due_timers(machine, cpu, t, wake);
        std::vector<std::string> fired;
        for (const Received& r : received) fired.push_back(r.selector);
        return fired;
    }
    double interval_of(uint32_t timer) {
        // A double comes back in two registers: send returns the low word, and the high word must
        // be taken from r1 before another call changes it.
        const uint32_t low = send(timer, "timeInterval");
        return std::bit_cast<double>(uint64_t{cpu.r[1]} << 32 | low);
    }

    uint32_t target = 0;
    double wake = kNever;
    bool busy = false;
};

// Pass tables: each case makes its timers at time 0, then runs passes at
// the given times; each pass lists what fired.
struct PassCase {
    const char* name;
    std::function<void(Timers&)> setup;
    std::vector<std::pair<double, std::vector<std::string>>> passes;
};

class TimerPasses : public Timers {};

TEST_F(TimerPasses, FireAtTheirTimes) {
    // A late timer catches up with one extra firing, not one for each interval missed. The 0.05 s
    // timer first reached at 0.25 fires there and again at 0.26, then is quiet at 0.29 and back in
    // its rhythm at 0.31. A zero interval still needs about a millisecond between firings: it
    // fires at 0, not at 0.0005, and again at 0.0015.
    const PassCase cases[] = {
        {"a 1/30 s step timer",
         [](Timers& t) { t.make(1.0 / 30, "onTick", true); },
         {{0.01, {}}, {0.034, {"onTick"}}, {0.05, {}}, {0.0667, {"onTick"}}, {0.07, {}}, {0.1001, {"onTick"}}}},
        {"a one-shot fires once",
         [](Timers& t) { t.make(0.5, "once", false); },
         {{0.4, {}}, {0.5, {"once"}}, {0.6, {}}, {2.0, {}}}},
        {"timerWith... alone never fires",
         [](Timers& t) { t.make(0.1, "never", true, false); },
         {{0.2, {}}, {5.0, {}}}},
        {"timerWith... fires after addTimer:forMode:",
         [](Timers& t) {
             const uint32_t timer = t.make(0.1, "added", true, false);
             // Adding the timer keeps the fire time counted from its creation, so it is due at
             // 0.1. The mode is an arbitrary text and has no effect.
             t.send(t.object(t.class_named("NSRunLoop")), "addTimer:forMode:", {timer, t.string("any mode")});
         },
         {{0.05, {}}, {0.1, {"added"}}, {0.15, {}}, {0.2, {"added"}}}},
        {"delayed 0.2 s: fires then, in the next pass, then every 0.05 s",
         [](Timers& t) { t.make(0.05, "late", true); },
         {{0.25, {"late"}}, {0.26, {"late"}}, {0.29, {}}, {0.31, {"late"}}, {0.36, {"late"}}, {0.39, {}}}},
        {"never twice in one pass",
         [](Timers& t) { t.make(0.01, "fast", true); },
         {{1.0, {"fast"}}, {1.0, {"fast"}}, {1.005, {}}, {1.011, {"fast"}}}},
        {"zero interval: once per pass",
         [](Timers& t) { t.make(0, "zero", true); },
         {{0, {"zero"}}, {0.0005, {}}, {0.0015, {"zero"}}, {0.0015, {}}, {0.5, {"zero"}}, {0.5, {"zero"}}}},
        {"negative interval: once per pass",
         [](Timers& t) { t.make(-1, "negative", true); },
         {{0, {"negative"}}, {0, {"negative"}}, {0.0011, {"negative"}}}},
        {"creation order within a pass",
         [](Timers& t) {
             // The timer made first has the longer interval. At 0.2 both are due, and the order
             // follows their creation, not their intervals or their names.
             t.make(0.2, "second", true);
             t.make(0.1, "first", true);
         },
         {{0.1, {"first"}}, {0.2, {"second", "first"}}}},
        {"a timer made inside a message is visited in the same pass",
         [](Timers& t) {
             // The clock stands at 0.1 when this runs. "made now" is due at once and is reached
             // because the step also visits timers added while it runs; "made later" is due at
             // 0.11, so the pass at 0.105 is too early.
             t.answer(t.test_class, "maker", [&t] {
                 t.make(0, "made now", false);
                 t.make(0.01, "made later", false);
             });
             t.make(0.1, "maker", false);
         },
         {{0.1, {"maker", "made now"}}, {0.105, {}}, {0.111, {"made later"}}}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture. Timers and actions left from an earlier case would fire or
        // run in the next, and the clock must be back at 0 before set-up because the times in the
        // table count from there.
        machine.app.timers.clear();
        received.clear();
        actions.clear();
        clock->time = 0;
        c.setup(*this);
        for (const auto& [t, fired] : c.passes) EXPECT_EQ(pass(t), fired) << "pass at " << t;
    }
}

TEST_F(Timers, MessageCarriesTheTimerAndKeepsTheRegisters) {
    const uint32_t timer = make(0.1, "tick:", true);
    // Set after make, which sends messages and so uses the registers itself. The pass is a host
    // call, so a change seen afterwards comes from the timer step.
    cpu.r[0] = 0x10;
    cpu.r[1] = 0x11;
    cpu.r[2] = 0x12;
    cpu.r[3] = 0x13;
    cpu.r[12] = 0x1C;
    cpu.r[14] = 0x1E;
    EXPECT_THAT(pass(0.1), ElementsAre("tick:"));
    EXPECT_TRUE(busy);
    EXPECT_EQ(received[0], (Received{target, "tick:", timer}));
    EXPECT_THAT((std::vector<uint32_t>{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]}),
                ElementsAre(0x10, 0x11, 0x12, 0x13, 0x1C, 0x1E));
}

TEST_F(Timers, AnswersAboutTheRecord) {
    const uint32_t info = object(other_class);
    const uint32_t timer = make(1.0 / 30, "tick", true, true, 0, info);
    EXPECT_EQ(qvx::class_name(machine, qvx::object_class(machine, timer)), "NSTimer");
    EXPECT_EQ(send(timer, "isValid"), 1u);
    EXPECT_EQ(send(timer, "userInfo"), info);
    // Exact equality is right here: the bits pass through the record unchanged and no arithmetic
    // is done on them.
    EXPECT_EQ(interval_of(timer), 1.0 / 30);
    const qvx::TimerRecord& record = machine.app.timers.at(0);
    // make passes 0xABCD01 for a repeating timer and 0xABCD00 for a one-shot. The second is
    // nonzero as a word but false as a BOOL, so reading the whole word would make every timer
    // repeat.
    EXPECT_TRUE(record.repeats);  // the low byte of the argument
    EXPECT_TRUE(record.scheduled);
    EXPECT_EQ(record.target, target);

    // An object that is no timer answers 0 everywhere and changes nothing.
    const uint32_t stranger = object(class_named("NSTimer"));
    EXPECT_EQ(send(stranger, "isValid"), 0u);
    EXPECT_EQ(send(stranger, "userInfo"), 0u);
    EXPECT_EQ(interval_of(stranger), 0.0);
    // The comparison above would also accept negative zero, whose high word is not 0.
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(send(stranger, "invalidate"), 0u);
    send(object(class_named("NSRunLoop")), "addTimer:forMode:", {stranger, 0});
    EXPECT_EQ(send(timer, "isValid"), 1u);

    // Invalidating only marks the record. The next timer step removes it, and from then on the
    // timer answers like a stranger.
    send(timer, "invalidate");
    EXPECT_EQ(send(timer, "isValid"), 0u);
    EXPECT_EQ(send(timer, "userInfo"), info);  // until the timer step drops it
    EXPECT_THAT(pass(1.0), IsEmpty());
    EXPECT_FALSE(busy);
    EXPECT_THAT(machine.app.timers, IsEmpty());
    EXPECT_EQ(send(timer, "userInfo"), 0u);
}

TEST_F(Timers, InsideItsMessage) {
    // A one-shot reads isValid 0 in its own message and is gone after the pass.
    uint32_t valid_inside = 7;
    const uint32_t once = make(0.1, "once", false);
    // The action needs the timer's address, so it is installed after make has returned it and
    // before the pass that runs it.
    answer(test_class, "once", [&] { valid_inside = send(once, "isValid"); });
    EXPECT_THAT(pass(0.1), ElementsAre("once"));
    // The starting value 7 is neither answer, so a 0 also proves that the action ran.
    EXPECT_EQ(valid_inside, 0u);
    EXPECT_EQ(wake, kNever);
    EXPECT_THAT(machine.app.timers, IsEmpty());

    // A repeating timer invalidated in its message neither fires again nor
    // lowers the wake time.
    const uint32_t stopper = make(0.1, "stop", true);
    make(0.5, "other", true);
    answer(test_class, "stop", [&] { send(stopper, "invalidate"); });
    EXPECT_THAT(pass(0.25), ElementsAre("stop"));
    // The clock stood at 0.1 after the pass above, so "other" is due at 0.1 + 0.5 = 0.6. The
    // stopped timer would have been due sooner and must not count.
    EXPECT_DOUBLE_EQ(wake, 0.6);
    EXPECT_EQ(machine.app.timers.size(), 1u);
    EXPECT_THAT(pass(0.4), IsEmpty());
}

TEST_F(Timers, WakeIsTheNextFireTimeOfTheValidTimers) {
    make(0.3, "a", true);
    make(0.2, "b", false);
    // Its fire time of 0.05 is earlier than the others, yet it neither fires nor lowers wake,
    // because it was never scheduled.
    make(0.05, "unscheduled", true, false);
    EXPECT_THAT(pass(0.1), IsEmpty());
    EXPECT_FALSE(busy);
    EXPECT_DOUBLE_EQ(wake, 0.2);
    EXPECT_THAT(pass(0.2), ElementsAre("b"));
    // The one-shot is gone once it has fired, which leaves the 0.3 of "a" as the nearest fire
    // time.
    EXPECT_DOUBLE_EQ(wake, 0.3);
    // A valid timer never scheduled stays in the list for good.
    EXPECT_EQ(machine.app.timers.size(), 2u);
}

TEST_F(Timers, AHaltOrQuitEndsTheStep) {
    make(0.1, "halts", true);
    make(0.1, "after", true);
    // Both timers are due at 0.1. The halt set by the first ends the step before the second is
    // visited.
    answer(test_class, "halts", [&] { cpu.halt = 2; });
    EXPECT_THAT(pass(0.1), ElementsAre("halts"));
    // The halt is cleared and the list emptied so that the second half tests quit alone. Its
    // timers are made at 0.1 and so are due at 0.2.
    cpu.halt = 0;
    machine.app.timers.clear();

    const uint32_t quitter = make(0.1, "quits", false);
    make(0.1, "after", true);
    answer(test_class, "quits", [&] { machine.app.quit = true; });
    EXPECT_THAT(pass(0.2), ElementsAre("quits"));
    // The fired one-shot is dropped even so.
    EXPECT_EQ(machine.app.timers.size(), 1u);
    EXPECT_EQ(send(quitter, "isValid"), 0u);
}

TEST_F(Timers, ATargetWithoutTheMethodKeepsFiring) {
    const uint32_t deaf = object(other_class);
    make(0.1, "missing", true, true, deaf);
    EXPECT_THAT(pass(0.1), IsEmpty());
    // busy tells that a timer fired, not that a method ran, so a target without the method still
    // counts as work.
    EXPECT_TRUE(busy);
    EXPECT_TRUE(pass(0.2).empty() && busy);
    EXPECT_EQ(machine.objc.missing.at("-[NSObject missing]").count, 2u);
}

TEST_F(Timers, NotesEachTargetClassAndSelectorOnce) {
    clock->time = 1.5;
    make(1.0 / 30, "onTick", true);
    // Another object of the same class with another interval adds no note: only the class and the
    // selector decide whether one is new.
    make(0.5, "onTick", false, true, object(test_class));
    make(0.25, "other", true);
    make(2, "onTick", true, true, object(other_class));
    // This text ends like the note for poll but is not a timer note, so it must not keep the real
    // one from being added below.
    machine.app.run_notes.push_back("unrelated -> -[Listener poll]");
    make(1, "poll", true);
    EXPECT_THAT(machine.app.run_notes,
                ElementsAre("timer every 0.0333 s -> -[Listener onTick] (repeats of this one not logged)",
                            "timer every 0.2500 s -> -[Listener other] (repeats of this one not logged)",
                            "timer every 2.0000 s -> -[OtherListener onTick] (repeats of this one not logged)",
                            "unrelated -> -[Listener poll]",
                            "timer every 1.0000 s -> -[Listener poll] (repeats of this one not logged)"));
    machine.app.run_notes.clear();
    // Sent by hand because make replaces a zero target with the default one. The words 0 and
    // 0x3FF00000 are the double 1.0.
    send(class_named("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
         {0, 0x3FF00000, 0, sel("tick"), 0, 1});
    EXPECT_THAT(machine.app.run_notes,
                ElementsAre("timer every 1.0000 s -> -[nil tick] (repeats of this one not logged)"));
}

TEST_F(Timers, TimerLogReadsTheVariableAtEveryCall) {
    clock->time = 2.25;
    ::testing::internal::CaptureStdout();
    make(0.1, "quiet", true);
    // An empty value is enough to switch the log on; being set is what counts.
    setenv("QVX_TIMER_LOG", "", 1);
    make(1.0 / 60, "loud", true);
    // The same timer made again prints a second line, unlike the run notes, which name each pair
    // once.
    make(1.0 / 60, "loud", true);
    unsetenv("QVX_TIMER_LOG");
    make(0.1, "quiet", true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "timer t=2.2500 interval=0.0167 frame=0\n"
              "timer t=2.2500 interval=0.0167 frame=0\n");
    // Entry 0 is the first quiet timer, so entry 1 is the first loud one. Its record keeps the
    // full 1/60 s, although the log rounds it to 0.0167.
    EXPECT_DOUBLE_EQ(machine.app.timers[1].next_fire, 2.25 + 1.0 / 60);
}

}  // namespace
