// The imported runtime and Foundation functions by name, and the
// runtime's part of the end-of-run report, also while another thread holds
// the runtime busy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/guest_call.h"
#include "objc/dispatch.h"
#include "dispatch_fixture.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using objc_test::kCopyImp;
using Calls = objc_test::DispatchTest;

// objc_call takes its arguments from the registers, leaves the result in r0 and returns true for a
// name it handles. Setting r0 to 0x1234 first shows that the sync calls really write their 0.
TEST_F(Calls, SynchronisationAndStructCopies) {
    cpu.r[0] = 0x1234;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_sync_enter"));
    EXPECT_EQ(cpu.r[0], 0u);
    cpu.r[0] = 0x1234;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_sync_exit"));
    EXPECT_EQ(cpu.r[0], 0u);

    // Bytes 1 to 16 make each position recognisable, so a word read back shows where its bytes
    // came from.
    for (uint32_t i = 0; i < 16; ++i) qvx::write_guest_u8(machine.mem, 0x7000 + i, static_cast<uint8_t>(i + 1));
    cpu.r[0] = 0x7004;  // overlapping: the source's bytes as they were
    cpu.r[1] = 0x7000;
    cpu.r[2] = 8;
    cpu.r[3] = 1;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_copyStruct"));
    EXPECT_EQ(cpu.r[0], 0x7004u);
    EXPECT_EQ(word(0x7004), 0x04030201u);
    // Bytes 5 to 8 prove the overlap is handled: a plain forward copy would already have
    // overwritten them and would give 0x04030201 again.
    EXPECT_EQ(word(0x7008), 0x08070605u);
    // The word just past the 8 copied bytes keeps its old value.
    EXPECT_EQ(word(0x700C), 0x100F0E0Du);

    // A copy across the top of guest memory wraps as guest addresses do.
    cpu.r[0] = 0x7100;
    // Four bytes lie between this address and the top, so the second half of the copy must come
    // from address 0 and not from host memory past the end.
    cpu.r[1] = 0xFFFFFFFC;
    cpu.r[2] = 8;
    put_word(0, 0x11223344);
    put_word(0xFFFFFFFC, 0x55667788);
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_copyStruct"));
    EXPECT_EQ(word(0x7100), 0x55667788u);
    EXPECT_EQ(word(0x7104), 0x11223344u);
}

// The getter takes the object in r0 and the field's offset in r2. The setter takes the new value
// in r3, with its last two arguments on the stack.
TEST_F(Calls, Properties) {
    const uint32_t holder = 0x7000;
    put_word(holder + 8, 0x4444);
    cpu.r[0] = holder;
    cpu.r[1] = sel("value");
    cpu.r[2] = 8;
    cpu.r[3] = 1;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_getProperty"));
    EXPECT_EQ(cpu.r[0], 0x4444u);

    const uint32_t g = put_game_class(0x20000, "G", qvx::class_by_name(machine, "NSObject"));
    put_method(g, "copy", kCopyImp);
    const uint32_t game_object = instance_of(g);
    const uint32_t text = string("kept");
    struct Case {
        uint32_t value;
        uint8_t should_copy;
        uint32_t stored;
    };
    // The address game_object + 0x10 is the result expected from the copy method of G, so the
    // second row shows that copy was sent. Copying the constant string gives the same string, and
    // nil is stored as nil.
    const std::vector<Case> cases = {
        {game_object, 0, game_object}, {game_object, 1, game_object + 0x10}, {text, 1, text}, {0, 1, 0}};
    for (const Case& c : cases) {
        cpu.r[0] = holder;
        cpu.r[1] = sel("setValue:");
        cpu.r[2] = 12;
        cpu.r[3] = c.value;
        put_word(cpu.r[13], 1);  // atomic
        // The atomic flag sits at the stack pointer and the copy flag in the next word. Only that
        // word's low byte is written, so the setter must not depend on the other three.
        qvx::write_guest_u8(machine.mem, cpu.r[13] + 4, c.should_copy);
        EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_setProperty"));
        EXPECT_EQ(word(holder + 12), c.stored);
        EXPECT_EQ(cpu.r[0], holder);
        // The value register must survive the call, also when a copy with another address was
        // stored.
        EXPECT_EQ(cpu.r[3], c.value);
    }
    // The copy messages must all have found a method; one without would have been recorded here.
    EXPECT_TRUE(machine.objc.missing.empty());
}

// A known Apple class is made on first request along with its superclasses, and a second request
// gives the same address. Game classes are found under their own names.
TEST_F(Calls, ClassesFromStrings) {
    auto lookup = [&](uint32_t name) {
        cpu.r[0] = name;
        EXPECT_TRUE(qvx::objc_call(machine, cpu, "NSClassFromString"));
        return cpu.r[0];
    };
    const uint32_t game = put_game_class(0x20000, "GameThing", 0);
    EXPECT_EQ(lookup(string("GameThing")), game);
    const size_t before = machine.objc.class_info.size();
    EXPECT_EQ(lookup(string("NoSuchClass")), 0u);
    EXPECT_EQ(lookup(0), 0u);
    // Asking for an unknown name or nil must not leave a class behind, since a game may ask just
    // to see whether a class exists.
    EXPECT_EQ(machine.objc.class_info.size(), before);
    const uint32_t button = lookup(string("UIButton"));
    EXPECT_EQ(qvx::class_name(machine, button), "UIButton");
    EXPECT_TRUE(machine.objc.classes.contains("UIControl"));
    EXPECT_EQ(lookup(string("UIButton")), button);
    EXPECT_EQ(lookup(string("NSObject")), qvx::class_by_name(machine, "NSObject"));
}

TEST_F(Calls, LogsAndOtherNames) {
    const uint32_t format = string("%d apples and %@");
    cpu.r[0] = format;
    cpu.r[1] = 3;
    cpu.r[2] = string("pears");
    // Taken with the format still in r0, to check that NSLog leaves the registers as they were.
    const Cpu before = cpu;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "NSLog"));
    cpu.r[0] = 0;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "NSLog"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NSLog: 3 apples and pears\nNSLog: \n");
    // The test itself cleared r0 for the nil format, so it is put back before the comparison; any
    // other difference comes from NSLog.
    cpu.r[0] = format;
    EXPECT_EQ(std::memcmp(cpu.r, before.r, sizeof cpu.r), 0);

    cpu.r[0] = 0xABC0;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_enumerationMutation"));
    EXPECT_EQ(cpu.r[0], 0xABC0u);
    EXPECT_THAT(machine.objc.log,
                ::testing::ElementsAre("objc_enumerationMutation on 0xabc0 (collection changed while enumerating)"));

    cpu.r[0] = 5;
    EXPECT_TRUE(qvx::objc_call(machine, cpu, "UIApplicationMain"));
    EXPECT_EQ(cpu.r[0], 0u);

    // An unhandled name must return false and leave the whole Cpu alone, arguments included. The
    // empty name and near matches such as objc_msgSend_fpret count as unhandled.
    const Cpu untouched = cpu;
    for (const char* other : {"objc_retain", "NSStringFromClass", "printf", "objc_msgSend_fpret", ""})
        EXPECT_FALSE(qvx::objc_call(machine, cpu, other)) << other;
    EXPECT_EQ(std::memcmp(&cpu, &untouched, sizeof cpu), 0);
}

// Two Apple classes, three game classes, a log line and three missing
// messages, one of them sent twice.
class Report : public Calls {
protected:
    // Before each send, r14 is set to the return address the report should show. The second
    // setFoo: comes from 0x99, but the report must keep 0x1a2b, the address of the first, and only
    // raise the count to 2.
    void SetUp() override {
        Calls::SetUp();
        const uint32_t view = qvx::class_by_name(machine, "UIView");  // with UIResponder and NSObject
        // The report prints this number as it stands; only one game class is really put in memory
        // here.
        machine.objc.game_class_count = 3;
        const uint32_t game_view = put_game_class(0x20000, "GameView", view);
        const uint32_t obj = instance_of(game_view);
        qvx::append_objc_log(machine, "a note");
        cpu.r[14] = 0x1a2b;
        send(obj, "setFoo:");
        cpu.r[14] = 0x99;
        send(obj, "setFoo:");
        cpu.r[14] = 0x20;
        send(game_view, "fancyLayer");
        cpu.r[14] = 0x3001;
        send(qvx::class_by_name(machine, "NSObject"), "zap:");
    }
};

// Each message is listed under the Apple class where the search ended, with the object's own class
// as receiver: setFoo: to a GameView appears under UIView. A message to a class gets + in place of
// -.
TEST_F(Report, LinesAndWidths) {
    ::testing::internal::CaptureStdout();
    qvx::print_objc_report(machine);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n"
              "Objective-C: 3 game classes, 3 Apple classes made natively\n"
              "  a note\n"
              "Methods with no native version yet: 3 (first-use order):\n"
              "    0        2 calls  first from 0x1a2b  -[UIView setFoo:]  (receiver GameView)\n"
              "    1        1 calls  first from 0x20  +[UIView fancyLayer]  (receiver GameView)\n"
              "    2        1 calls  first from 0x3001  +[NSObject zap:]  (receiver NSObject)\n");
}

TEST(EmptyReport, PrintsItsCountsAndAnEmptyList) {
    uint8_t* mem = qvx::platform::reserve_guest_memory();
    ASSERT_NE(mem, nullptr);
    // A machine without the fixture's setup: the report must work before any class exists.
    qvx::Machine machine = qvx::machine_new(mem, {});
    ::testing::internal::CaptureStdout();
    qvx::print_objc_report(machine);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nObjective-C: 0 game classes, 0 Apple classes made natively\n"
              "Methods with no native version yet: 0 (first-use order):\n");
}

// The watchdog's thread may find the main thread inside an update: it waits
// a bounded time, then prints the counts and says the list was busy.
TEST_F(Report, ABusyRuntimeStillGivesAWholeReport) {
    std::timed_mutex& lock = *machine.objc.report_lock.mutex;
    lock.lock();
    std::string out;
    // The report has to run on a second thread, because trying a std::timed_mutex on the thread
    // that already holds it is undefined.
    std::thread watchdog([&] {
        ::testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        qvx::print_objc_report(machine);
        out = ::testing::internal::GetCapturedStdout();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    });
    // Joining before the unlock keeps the lock held for the whole report; the other way round, the
    // report could get the lock and print the full list. It also makes out ready to read.
    watchdog.join();
    lock.unlock();
    // The counts are printed without the lock, but the log line "a note" and the list of methods
    // are left out.
    EXPECT_EQ(out,
              "\nObjective-C: 3 game classes, 3 Apple classes made natively\n"
              "Methods with no native version yet: 3 (the list was busy and could not be read)\n");
}

// What the watchdog prints while the game thread goes on: each report is
// whole, its count matching its list, however the maps grow meanwhile.
TEST_F(Report, StaysWholeWhileTheMainThreadKeepsAdding) {
    const uint32_t obj = instance_of(put_game_class(0x20100, "Busy", qvx::class_by_name(machine, "UIView")));
    std::atomic<bool> done{false};
    int reports = 0, broken = 0;
    std::string first_broken;
    std::thread watchdog([&] {
        // At least one report, however late the thread starts on a busy machine.
        do {
            const std::string text = qvx::objc_report_text(machine);
            const std::vector<std::string> lines = qvx::testing::split_lines(text);
            auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.starts_with("Methods with no native version yet: ");
            });
            size_t count = 0;
            bool whole = header != lines.end();
            if (whole) {
                // The fixed text before the number is 36 characters long, so the rest of the line
                // starts with the count.
                count = std::stoul(header->substr(36));
                // The header must be the last line but for count rows. A report that gave up on
                // the lock also fails this, as it names a count but lists nothing.
                whole = static_cast<size_t>(lines.end() - header) == count + 1;
                // Each row starts with its index, and stoul skips the spaces in front of it. A row
                // that is missing, doubled or out of order ends the loop with whole false.
                for (size_t i = 0; whole && i < count; ++i)
                    whole = std::stoul(*(header + 1 + static_cast<long>(i))) == i;
            }
            ++reports;
            // Only the text of the first bad report is kept, for the failure message.
            if (!whole && broken++ == 0) first_broken = text;
        } while (!done.load());
    });
    for (int i = 0; i < 4000; ++i) {
        // A new selector each time, so each send adds an entry to the list instead of raising a
        // count.
        send(obj, "missing" + std::to_string(i) + ":");
        if (i % 20 == 0) {
            qvx::class_by_name(machine, "Made" + std::to_string(i));
            qvx::append_objc_log(machine, "line " + std::to_string(i));
        }
    }
    done = true;
    // The counters and first_broken are plain variables of the other thread until this join;
    // reading them earlier would be a data race.
    watchdog.join();
    EXPECT_GT(reports, 0);
    EXPECT_EQ(broken, 0) << first_broken;
    // The 4000 new selectors and the 3 missing messages from SetUp.
    EXPECT_EQ(machine.objc.missing.size(), 4003u);
}

}  // namespace
