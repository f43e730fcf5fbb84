// The hooks at the entry of flagged game functions, on a hand-written game
// library with a function at every hooked address: what each row of the
// hook table does to guest memory and which service it calls, in ordinary
// and extra passes; the trace lines of QVX_TRACE_FN and its list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/settings.h"
#include "host_fixture.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using qvx::read_guest_u8;
using qvx::run_guest;
using qvx::write_guest_u32;
using qvx::write_guest_u8;

constexpr uint32_t kBodyRan = 0x600D;
constexpr uint32_t kThis = 0x40000100;

// What the services of the hook table were called with, in order.
std::vector<std::string> g_calls;
bool g_rehide_answer = false;

void record_font(uint32_t pc, uint32_t r0) { g_calls.push_back(fmt::format("font {:#x} {:#x}", pc, r0)); }
void record_interp(qvx::Machine&, Cpu& cpu, uint32_t addr) {
    g_calls.push_back(fmt::format("interp {:#x} {:#x}", addr, cpu.r[0]));
}
void record_layout(qvx::Machine&, uint32_t pane) { g_calls.push_back(fmt::format("layout {:#x}", pane)); }
bool record_rehide(qvx::Machine&, uint32_t pane) {
    g_calls.push_back(fmt::format("rehide {:#x}", pane));
    return g_rehide_answer;
}
void record_walk(qvx::Machine&, uint32_t pane, uint32_t depth) {
    g_calls.push_back(fmt::format("walk {:#x} {}", pane, depth));
}
void record_player(qvx::Machine&, uint64_t frame, uint32_t addr, const std::array<uint32_t, 4>& regs) {
    g_calls.push_back(
        fmt::format("player f{} {:#x} {:#x} {:#x} {:#x} {:#x}", frame, addr, regs[0], regs[1], regs[2], regs[3]));
}

class HooksTest : public host_test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // As main and the run loop set them.
        for (uint32_t addr : qvx::START_UP_HOOKS) qvx::set_hook_flag(addr);
        for (uint32_t addr : qvx::INTERPOLATION_HOOKS) qvx::set_hook_flag(addr);
        saved_services = qvx::hook_services();
        qvx::hook_services() = {record_font, record_interp, record_layout, record_rehide, record_walk, record_player};
        g_calls.clear();
        g_rehide_answer = false;
    }
    void TearDown() override {
        qvx::hook_services() = saved_services;
        qvx::set_extra_pass(false);
        qvx::publish_trace_set({});
        HostTest::TearDown();
    }

    // Runs the hooked function at addr with r0 = kThis and r1 to r3 = 0x11,
    // 0x22, 0x33; its r0 at the end (kBodyRan when its body ran).
    uint32_t enter(uint32_t addr, uint32_t r0 = kThis) {
        auto result = run_guest(machine, addr, r0, 0x11, 0x22, 0x33);
        EXPECT_TRUE(result.ok()) << result.error();
        return result.ok() ? *result : 0;
    }

    qvx::HookServices saved_services{};
};

// First in the program: the saved byte is process-wide and still unset here.
TEST_F(HooksTest, PatchByteIsSavedInOrdinaryPassesAndPutBackInExtraOnes) {
    const uint32_t byte_addr = kThis + 74;
    write_guest_u8(machine.mem, byte_addr, 0x21);
    qvx::set_extra_pass(true);
    EXPECT_EQ(enter(0x9D460), kBodyRan);
    EXPECT_EQ(read_guest_u8(machine.mem, byte_addr), 0xFF) << "nothing saved yet: 0xFF is written";

    qvx::set_extra_pass(false);
    write_guest_u8(machine.mem, byte_addr, 0x37);
    enter(0x9D460);
    EXPECT_EQ(qvx::saved_patch_byte(), 0x37);
    write_guest_u8(machine.mem, byte_addr, 0x44);
    qvx::set_extra_pass(true);
    enter(0x9D460);
    EXPECT_EQ(read_guest_u8(machine.mem, byte_addr), 0x37);
    EXPECT_EQ(qvx::saved_patch_byte(), 0x37);

    // r0 + 74 wraps at 2^32.
    qvx::set_extra_pass(false);
    write_guest_u8(machine.mem, 0x8, 0x5C);
    enter(0x9D460, 0xFFFFFFBE);
    EXPECT_EQ(qvx::saved_patch_byte(), 0x5C);
    EXPECT_THAT(g_calls, IsEmpty());
}

TEST_F(HooksTest, EachRowCallsItsServiceInItsPass) {
    struct Row {
        uint32_t addr;
        bool extra;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {0x282B4, false, {"font 0x282b4 0x40000100"}},
        {0x2844C, true, {"font 0x2844c 0x40000100"}},
        {0x2F184, false, {"layout 0x40000100"}},
        {0x2F184, true, {"rehide 0x40000100", "walk 0x40000100 0"}},
        {0x8FFB4, false, {"player f0 0x8ffb4 0x40000100 0x11 0x22 0x33"}},
        {0x89A4C, true, {"player f0 0x89a4c 0x40000100 0x11 0x22 0x33"}},
        {0x12304, false, {}},
        {0x966AC, true, {}},
        {0x1A348, true, {}},
        {0x6D728, false, {}},
    };
    for (const Row& row : rows) {
        g_calls.clear();
        qvx::set_extra_pass(row.extra);
        EXPECT_EQ(enter(row.addr), kBodyRan) << fmt::format("{:#x}", row.addr);
        EXPECT_EQ(g_calls, row.calls) << fmt::format("{:#x} extra {}", row.addr, row.extra);
    }
    for (bool extra : {false, true}) {
        qvx::set_extra_pass(extra);
        for (uint32_t addr : qvx::INTERPOLATION_HOOKS) {
            g_calls.clear();
            EXPECT_EQ(enter(addr), kBodyRan);
            EXPECT_THAT(g_calls, ElementsAre(fmt::format("interp {:#x} 0x40000100", addr)));
        }
    }

    // A pane the real frame hid is hidden again, and its tree is not walked.
    g_rehide_answer = true;
    g_calls.clear();
    qvx::set_extra_pass(true);
    enter(0x2F184);
    EXPECT_THAT(g_calls, ElementsAre("rehide 0x40000100"));
}

TEST_F(HooksTest, PlayerHookGetsThePresentedFrame) {
    machine.gfx.emplace();
    machine.gfx->frames_presented = 42;
    enter(0x8FFB4);
    EXPECT_THAT(g_calls, ElementsAre("player f42 0x8ffb4 0x40000100 0x11 0x22 0x33"));
}

TEST_F(HooksTest, SkippedFunctionReturnsAtOnceInExtraPassesOnly) {
    const uint32_t counter = 0x300000;
    write_guest_u32(machine.mem, counter, 0);
    qvx::set_extra_pass(true);
    EXPECT_EQ(enter(0x6D728), kThis) << "the body did not run";
    EXPECT_EQ(qvx::read_guest_u32(machine.mem, counter), 0u);
    qvx::set_extra_pass(false);
    EXPECT_EQ(enter(0x6D728), kBodyRan);
    EXPECT_EQ(qvx::read_guest_u32(machine.mem, counter), 1u);
}

TEST_F(HooksTest, GuestValuesOfTheOtherRows) {
    // The byte at r0 + 300 is set, also when the address wraps at 2^32.
    enter(0x966AC);
    EXPECT_EQ(read_guest_u8(machine.mem, kThis + 300), 1);
    enter(0x966AC, 0xFFFFFF00);
    EXPECT_EQ(read_guest_u8(machine.mem, 0x2C), 1);

    // The reload object with its first word as it was at the entry.
    write_guest_u32(machine.mem, 0x40000420, 0x40000600);
    enter(0x12304, 0x40000420);
    write_guest_u32(machine.mem, 0x40000420, 0x40000700);
    EXPECT_EQ(qvx::reload_object(), (qvx::ReloadObject{0x40000420u, 0x40000600u}));
    // Its word is read wrapping, as every guest word is.
    enter(0x12304, 0xFFFFFFFE);
    EXPECT_EQ(qvx::reload_object().object, 0xFFFFFFFEu);

    // The draw routine's arguments are recorded outside extra passes only.
    ASSERT_TRUE(run_guest(machine, 0x1A348, 0x40000800, 5, 7, 9).ok());
    qvx::RenderCall call = qvx::recorded_render_call();
    EXPECT_EQ(call.r0, 0x40000800u);
    EXPECT_EQ(call.r1, 5u);
    EXPECT_EQ(call.r2, 7u);
    qvx::set_extra_pass(true);
    ASSERT_TRUE(run_guest(machine, 0x1A348, 0x40000900, 1, 2, 3).ok());
    call = qvx::recorded_render_call();
    EXPECT_EQ(call.r0, 0x40000800u);
    EXPECT_EQ(call.r1, 5u);
}

void put_float(uint8_t* mem, uint32_t addr, float value) { write_guest_u32(mem, addr, std::bit_cast<uint32_t>(value)); }

class TraceTest : public HooksTest {
protected:
    void TearDown() override {
        unsetenv("QVX_TRACE_VEC");
        unsetenv("QVX_TRACE_MTX");
        HooksTest::TearDown();
    }
    std::vector<std::string> traced(uint32_t addr, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(run_guest(machine, addr, r0, r1, r2, r3).ok());
        return qvx::testing::split_lines(testing::internal::GetCapturedStdout());
    }
};

TEST_F(TraceTest, LineVectorsAndMatrixWithReadsWrappingAtTheTop) {
    qvx::publish_trace_set({0x1000});
    qvx::set_hook_flag(0x1000);  // as main does for the trace set
    uint8_t* mem = machine.mem;
    put_float(mem, 0x2000, 1.5f);
    put_float(mem, 0x2004, -2.25f);
    put_float(mem, 0x2008, 3.0f);
    // The matrix at 0xfffffff8 goes on at guest address 0, not into the
    // bytes mapped past the top.
    put_float(mem, 0xFFFFFFF8, 1.0f);
    put_float(mem, 0xFFFFFFFC, 2.0f);
    for (uint32_t i = 0; i < 14; ++i) put_float(mem, 4 * i, 3.0f + static_cast<float>(i));
    put_float(mem, 0x10, 0.333f);
    const float past_the_top = 99.0f;
    std::memcpy(mem + (uint64_t{1} << 32), &past_the_top, 4);

    EXPECT_THAT(traced(0x1000, 0x2000, 0x10, 0x20, 0xFFFFFFF8),
                ElementsAre("trace f0 0x1000(r0=0x2000, r1=0x10, r2=0x20, r3=0xfffffff8) lr=0x0"));

    setenv("QVX_TRACE_VEC", "", 1);
    setenv("QVX_TRACE_MTX", "+3", 1);
    const std::string matrix =
        "      mtx r3: [1.00, 2.00, 3.00, 4.00, 5.00, 6.00, 0.33, 8.00, 9.00, 10.00, 11.00, 12.00, 13.00, 14.00, "
        "15.00, 16.00]";
    // Below 0x1000, not a multiple of 4, above 0xf0ffffff: no vector.
    EXPECT_THAT(traced(0x1000, 0x2000, 0xFFC, 0x2002, 0xFFFFFFF8),
                ElementsAre("trace f0 0x1000(r0=0x2000, r1=0xffc, r2=0x2002, r3=0xfffffff8) lr=0x0",
                            "      *r0=(1.50, -2.25, 3.00)", matrix));
    EXPECT_THAT(traced(0x1000, 0xF1000000, 0x2000, 0xF0FFFFFC, 0xFFFFFFF8),
                ElementsAre(::testing::_, "      *r1=(1.50, -2.25, 3.00) *r2=(0.00, 0.00, 0.00)", matrix));

    // Register numbers above 3 read r3 but print as given; other text prints no matrix.
    setenv("QVX_TRACE_MTX", "7", 1);
    unsetenv("QVX_TRACE_VEC");
    EXPECT_THAT(traced(0x1000, 1, 2, 3, 0xFFFFFFF8),
                ElementsAre(::testing::_, "      mtx r7: " + matrix.substr(matrix.find('['))));
    setenv("QVX_TRACE_MTX", "r3", 1);
    EXPECT_EQ(traced(0x1000, 1, 2, 3, 0xFFFFFFF8).size(), 1u);
}

TEST_F(TraceTest, OnlyTracedFunctionsWithAFlagByteAndNeverASkippedOne) {
    qvx::publish_trace_set({0x1100, 0x6D728, 0x400000});
    EXPECT_THAT(traced(0x1000, 1, 2, 3, 4), IsEmpty()) << "not in the set";
    EXPECT_THAT(traced(0x400000, 1, 2, 3, 4), IsEmpty()) << "no flag byte, never hooked";
    qvx::set_extra_pass(true);
    EXPECT_THAT(traced(0x6D728, 1, 2, 3, 4), IsEmpty());
    qvx::set_extra_pass(false);
    EXPECT_THAT(traced(0x6D728, 1, 2, 3, 4), ElementsAre("trace f0 0x6d728(r0=0x1, r1=0x2, r2=0x3, r3=0x4) lr=0x0"));

    // The flag of 0x1100 is set as main sets the trace set's.
    qvx::set_hook_flag(0x1100);
    machine.gfx.emplace();
    machine.gfx->frames_presented = 12;
    EXPECT_THAT(traced(0x1100, 0xA, 0xB, 0xC, 0xD),
                ElementsAre("trace f12 0x1100(r0=0xa, r1=0xb, r2=0xc, r3=0xd) lr=0x0"));
}

TEST(TraceFnList, PiecesAreHexadecimalWithPrefixesTrimmedAndBadOnesSkipped) {
    struct Case {
        std::string text;
        std::unordered_set<uint32_t> set;
    };
    const std::vector<Case> cases = {
        {"0x1a348, 2F184,zz,,0x0x10", {0x1A348, 0x2F184, 0x10}},
        {"", {}},
        {" \t0x00000abc\n", {0xABC}},
        {"+1f,0x+20", {0x1F, 0x20}},
        {"ffffffff,100000000", {0xFFFFFFFF}},
        {"0X10,1 2,-5,0x,+", {}},
        {",,5,", {0x5}},
    };
    for (const Case& c : cases) {
        std::unordered_set<uint32_t> set = {0x99};
        qvx::parse_trace_fn_list(c.text, set);
        std::unordered_set<uint32_t> expected = c.set;
        expected.insert(0x99);
        EXPECT_EQ(set, expected) << c.text;
    }
}

}  // namespace
