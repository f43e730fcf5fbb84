// The render diff: the merge of changed words into ranges as a table, and
// one diff of the hand-written draw routine (a program of its own: the diff
// runs once per process).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/render_diff.h"
#include "host_fixture.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using qvx::DiffRange;
using qvx::read_guest_u32;
using qvx::write_guest_u32;

// Ranges are half-open and end after their last changed word. A word joins the open range when it
// starts at most 64 bytes past that end: after a word at 0x0 the end is 0x4, so 0x44 joins (0x40
// away) while 0x48 opens a new range (0x44 away).
TEST(RenderDiff, ChangedWordsMergeAtMost64BytesAfterARange) {
    struct Case {
        const char* name;
        std::vector<uint32_t> changed;  // byte offsets of changed words
        size_t before_size, after_size;
        std::vector<DiffRange> ranges;  // base 0x1000
    };
    const std::vector<Case> cases = {
        {"none", {}, 0x100, 0x100, {}},
        {"0x44 apart: one range", {0x0, 0x44}, 0x100, 0x100, {{0x1000, 0x1048, 2, 0, 1}}},
        {"0x48 apart: two", {0x0, 0x48}, 0x100, 0x100, {{0x1000, 0x1004, 1, 0, 1}, {0x1048, 0x104C, 1, 0, 2}}},
        {"64 bytes after a range's end still joins it", {0x0, 0x4, 0x48}, 0x100, 0x100, {{0x1000, 0x104C, 3, 0, 1}}},
        {"a run", {0x10, 0x14, 0x18, 0x50}, 0x100, 0x100, {{0x1010, 0x1054, 4, 0, 1}}},
        {"the shorter copy's words only", {0x0, 0x8}, 0x8, 0xC, {{0x1000, 0x1004, 1, 0, 1}}},
        {"a partial word is not compared", {0x0, 0x4}, 0x7, 0x100, {{0x1000, 0x1004, 1, 0, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before(c.before_size, 0), after(c.after_size, 0);
        // Both copies begin as zeros, so numbering the writes from 1 makes each listed word differ
        // and shows which one opened a range: in the 0x48 case the second range reads 0 -> 2.
        uint32_t value = 0;
        for (uint32_t offset : c.changed) {
            ++value;
            if (offset + 4 <= after.size()) write_guest_u32(after.data(), offset, value);
        }
        EXPECT_EQ(qvx::diff_ranges(before, after, 0x1000), c.ranges) << c.name;
    }
    // The first word's old and new value are the range's start.
    std::vector<uint8_t> before(8, 0), after(8, 0);
    write_guest_u32(before.data(), 0, 0xAA);
    write_guest_u32(after.data(), 0, 0xBB);
    write_guest_u32(after.data(), 4, 0xCC);
    // The end is exclusive, 0x3FFFF8 + 8 = 0x400000, and the second word's 0xCC shows only in the
    // count.
    EXPECT_THAT(qvx::diff_ranges(before, after, 0x3FFFF8), ElementsAre(DiffRange{0x3FFFF8, 0x400000, 2, 0xAA, 0xBB}));
}

using RenderDiffRun = host_test::HostTest;

TEST_F(RenderDiffRun, DiffReRunsTheRecordedDrawOnceAsAnExtraPass) {
    setenv("QVX_RENDER_DIFF", "+0", 1);
    for (uint32_t addr : qvx::START_UP_HOOKS) qvx::set_hook_flag(addr);
    uint8_t* mem = machine.mem;
    // Puts the heap mark above the object at 0x40000800 that the draw is given below.
    machine.heap.bump = 0x40001000;
    machine.gfx.emplace();
    machine.gfx->frames_presented = 3;
    // Distinct register values, so that one left over from the re-run shows up in the checks at
    // the end.
    Cpu cpu{};
    cpu.mem = mem;
    cpu.r[0] = 0xA0;
    cpu.r[1] = 0xA1;
    cpu.r[2] = 0xA2;
    cpu.r[3] = 0xA3;
    cpu.r[12] = 0xAC;
    cpu.r[13] = 0xF07F0000;
    cpu.r[14] = 0xAE;

    auto diff = [&] {
        testing::internal::CaptureStdout();
        qvx::render_diff(machine, cpu);
        return qvx::testing::split_lines(testing::internal::GetCapturedStdout());
    };
    // This early call must not use up the single diff of the process, as the full report is
    // expected further down.
    EXPECT_TRUE(diff().empty()) << "no draw recorded yet";

    // The game draws; then something changes the byte the patch hook keeps.
    constexpr uint32_t self = 0x40000800;
    ASSERT_TRUE(qvx::run_guest(machine, 0x1A348, self, 5, 7, 0).ok());
    EXPECT_EQ(read_guest_u32(mem, 0x300000), 1u) << "the skipped function ran in the real frame";
    // Offset 74 is byte 2 of the little-endian word at offset 72, so 0x5A appears in the report as
    // 0x5a0000 at 0x40000848.
    qvx::write_guest_u8(mem, self + 74, 0x5A);

    // Old values are those the real draw left, new ones those after the re-run. The first range
    // holds the words at 0x200000 and 0x200044; 0x20008c starts 0x44 bytes past its end and so
    // stands apart. The word at 0x300000 is absent because the re-run leaves it at 1.
    EXPECT_THAT(diff(), ElementsAre("render diff at frame 0: this=0x40000800",
                                    "  0x00200000..0x00200048 2 words (first 0x1 -> 0x2)",
                                    "  0x0020008c..0x00200090 1 words (first 0x1 -> 0x2)",
                                    "  0x003ffffc..0x00400000 1 words (first 0x1 -> 0x2)",
                                    "  0x40000000..0x40000004 1 words (first 0x1 -> 0x2)",
                                    "  0x40000800..0x40000804 1 words (first 0xc -> 0x18)",
                                    "  0x40000848..0x4000084c 1 words (first 0x5a0000 -> 0x0)",
                                    "render diff: 7 words changed"));
    // The skipped function was skipped, the marks are clear again, and the
    // registers of a guest call are back.
    EXPECT_EQ(read_guest_u32(mem, 0x300000), 1u);
    EXPECT_FALSE(qvx::extra_pass());
    EXPECT_FALSE(machine.gfx->presenting_in_between);
    EXPECT_EQ(cpu.r[0], 0xA0u);
    EXPECT_EQ(cpu.r[3], 0xA3u);
    EXPECT_EQ(cpu.r[12], 0xACu);
    EXPECT_EQ(cpu.r[14], 0xAEu);
    EXPECT_EQ(cpu.halt, 0u);
    EXPECT_EQ(qvx::recorded_render_call().r0, self) << "the re-run recorded nothing";

    EXPECT_TRUE(diff().empty()) << "once per run";
    // The environment belongs to the whole process, so the setting would otherwise outlive this
    // test.
    unsetenv("QVX_RENDER_DIFF");
}

}  // namespace
