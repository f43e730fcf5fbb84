// The OS-function dispatcher with fake handlers: the order in which they are
// asked, missing names reported once, --strict, the statistics, and the two
// call-out callbacks reached from translated code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/guest_call.h"
#include "gles/gl_dispatch.h"
#include "host/os_dispatch.h"
#include "host_fixture.h"
#include "libc/c_library.h"
#include "libc/file_calls.h"
#include "libc/network.h"
#include "objc/objc_calls.h"
#include "uikit/audio_calls.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using host_test::HostTest;
using qvx::os_function_id;
using qvx::run_guest;

std::vector<std::string> asked;  // "handler:name", in the order asked

// Fakes: the first takes "alpha", the second "beta" (answering 0xB), the
// third "nested" (which calls "inner" through the dispatcher).
bool first(qvx::Machine&, Cpu& cpu, std::string_view name) {
    asked.push_back("first:" + std::string(name));
    if (name != "alpha") return false;
    cpu.r[0] = 0xA;
    return true;
}
bool second(qvx::Machine&, Cpu& cpu, std::string_view name) {
    asked.push_back("second:" + std::string(name));
    if (name != "beta") return false;
    cpu.r[0] = 0xB;
    cpu.r[1] = 0xBB;
    return true;
}
bool third(qvx::Machine& machine, Cpu& cpu, std::string_view name) {
    asked.push_back("third:" + std::string(name));
    if (name != "nested") return false;
    qvx::call_os_function(machine, cpu, os_function_id(machine, "inner"));
    return true;
}

class Dispatcher : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        asked.clear();
        machine.os_handlers = {first, second, third};
    }
    // Binds the stub at 0x3000 + 4 n to the OS function of the name.
    uint32_t stub_for(const std::string& name) {
        const uint32_t id = os_function_id(machine, name);
        const uint32_t stub = 0x3000 + 4 * id;
        machine.stub_map[stub] = {true, id};
        return stub;
    }
};

TEST(DefaultHandlers, SixInTheirOrder) {
    EXPECT_THAT(qvx::default_os_handlers(), ElementsAre(qvx::objc_call, qvx::gl_dispatch, qvx::fs_call,
                                                        qvx::audio_os_function, qvx::net_os_function, qvx::os_call));
}

TEST_F(Dispatcher, HandlersAreAskedInOrderUntilOneAnswers) {
    auto r = run_guest(machine, 0x2000, 0, 0, 0, stub_for("beta"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 0xBu + 1);
    EXPECT_THAT(asked, ElementsAre("first:beta", "second:beta"));
    ASSERT_TRUE(machine.os_call_stats.contains("beta"));
    EXPECT_TRUE(machine.os_call_stats.at("beta").native);
    EXPECT_EQ(machine.os_call_stats.at("beta").first_caller, 0x2004u);
}

TEST_F(Dispatcher, MissingFunctionIsReportedOnceAndAnswersZero) {
    const uint32_t stub = stub_for("nowhere");
    testing::internal::CaptureStdout();
    auto r = run_guest(machine, 0x2101, 0x77, 0x88, 0, stub);  // two calls, through a Thumb entry
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 1u);  // r0 was 0 after the call
    EXPECT_EQ(out, "first call to missing OS function nowhere from 0x2105\n");
    const qvx::OsCallStat& stat = machine.os_call_stats.at("nowhere");
    EXPECT_EQ(stat.count, 2u);
    EXPECT_FALSE(stat.native);
    EXPECT_EQ(stat.first_caller, 0x2105u);
    EXPECT_EQ(asked.size(), 6u);  // every handler, twice
}

TEST_F(Dispatcher, MissingFunctionAnswersZeroInR0AndR1) {
    Cpu cpu{};
    cpu.r[0] = 5;
    cpu.r[1] = 6;
    cpu.r[2] = 7;
    testing::internal::CaptureStdout();
    qvx::call_os_function(machine, cpu, os_function_id(machine, "gone"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(cpu.r[2], 7u);
    EXPECT_EQ(cpu.halt, 0u);
}

TEST_F(Dispatcher, StrictHaltsAtTheFirstMissingFunction) {
    machine.strict = true;
    os_function_id(machine, "alpha");
    const uint32_t stub = stub_for("nowhere");
    testing::internal::CaptureStdout();
    auto r = run_guest(machine, 0x2101, 0, 0, 0, stub);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("first call to missing OS function nowhere"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "OS function nowhere has no native version yet");
    EXPECT_EQ(machine.os_call_stats.at("nowhere").count, 1u);  // the second call never happened
    // An answered function runs as usual under --strict.
    auto answered = run_guest(machine, 0x2000, 0, 0, 0, stub_for("alpha"));
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(*answered, 0xAu + 1);
}

TEST_F(Dispatcher, FirstUseOrderIsTakenWhenACallBegins) {
    Cpu cpu{};
    qvx::call_os_function(machine, cpu, os_function_id(machine, "alpha"));
    testing::internal::CaptureStdout();
    qvx::call_os_function(machine, cpu, os_function_id(machine, "nested"));
    testing::internal::GetCapturedStdout();
    qvx::call_os_function(machine, cpu, os_function_id(machine, "beta"));
    EXPECT_EQ(machine.os_call_stats.at("alpha").first_use_order, 0u);
    EXPECT_EQ(machine.os_call_stats.at("nested").first_use_order, 1u);
    EXPECT_EQ(machine.os_call_stats.at("inner").first_use_order, 1u);  // first called inside "nested"
    EXPECT_FALSE(machine.os_call_stats.at("inner").native);
    EXPECT_EQ(machine.os_call_stats.at("beta").first_use_order, 3u);
    EXPECT_EQ(qvx::last_os_call().id_and_lr.load() & 0xFFFFFFFFu, os_function_id(machine, "beta"));
}

TEST_F(Dispatcher, InterningGivesDenseIds) {
    EXPECT_EQ(os_function_id(machine, "a"), 0u);
    EXPECT_EQ(os_function_id(machine, "b"), 1u);
    EXPECT_EQ(os_function_id(machine, "a"), 0u);
    EXPECT_THAT(machine.os_function_names, ElementsAre("a", "b"));
}

TEST_F(Dispatcher, StubToAnotherImagesExport) {
    machine.stub_map[0x3100] = {false, 0x4000};
    auto r = run_guest(machine, 0x2000, 0, 0, 0, 0x3100);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 0x4001u);
    // An export without a translation stops at the export, not at the stub.
    machine.stub_map[0x3104] = {false, 0x5001};
    r = run_guest(machine, 0x2000, 0, 0, 0, 0x3104);
    EXPECT_EQ(r.error(), "reached untranslated code at 0x5001");
}

// Function 0x2200 calls the computed address in r0.
TEST_F(Dispatcher, ComputedAddresses) {
    os_function_id(machine, "alpha");
    os_function_id(machine, "beta");
    auto r = run_guest(machine, 0x2200, 0xFFF00005, 0, 0, 0);  // fake address of id 1
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 0xBu);
    machine.helper_map[0x1200] = os_function_id(machine, "alpha");
    r = run_guest(machine, 0x2200, 0x1201, 0, 0, 0);  // a Thumb pointer to an own helper copy
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 0xAu);
    EXPECT_TRUE(machine.unknown_target_stats.empty());

    // Past the last name, a fake address is an unknown target like any other.
    r = run_guest(machine, 0x2200, 0xFFF00010, 0, 0, 0);
    EXPECT_EQ(r.error(), "reached untranslated code at 0xfff00010");
    r = run_guest(machine, 0x2200, 0x9001, 0, 0, 0);
    EXPECT_EQ(r.error(), "reached untranslated code at 0x9001");
    r = run_guest(machine, 0x2200, 0x9000, 0, 0, 0);
    EXPECT_EQ(machine.unknown_target_stats.at(0xFFF00010).first_seen_order, 0u);
    EXPECT_EQ(machine.unknown_target_stats.at(0x9000).first_seen_order, 1u);
    EXPECT_EQ(machine.unknown_target_stats.at(0x9000).count, 2u);
}

TEST_F(Dispatcher, CallToZeroIsReportedEveryTime) {
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        auto r = run_guest(machine, 0x2200, 1, 0x11, 0x22, 0x33);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "call to 0: lr=0x2204 sp=0xf07fff00 r0=0x1 r1=0x11 r2=0x22 r3=0x33 r4=0x0 r5=0x0\n");
        EXPECT_EQ(r.error(), "reached untranslated code at 0x1");
    }
    EXPECT_EQ(machine.unknown_target_stats.at(0).count, 2u);
}

}  // namespace
