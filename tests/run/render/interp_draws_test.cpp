// The QVX_INTERP_DRAWS line of every model draw in a range of frames; the
// variable is read once per process, so this program sets it first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "interp_support.h"
#include "test_support.h"

namespace {

using namespace qvx;
using ::testing::ElementsAre;
using interp_test::at_x;

using InterpDraws = interp_test::InterpTest;

TEST_F(InterpDraws, LinesForTheFramesOfTheRange) {
    // Both ends count: the draws at 10 and 12 print lines, those at 9 and 13 none.
    setenv("QVX_INTERP_DRAWS", "10-+12", 1);
    machine.gfx.emplace();
    interp_init_mode(machine, INTERP_DELAY);
    auto draw = [&](uint64_t frame, uint32_t figure, const Matrix& m) {
        machine.gfx->frames_presented = frame;
        // This lies in the stack range above sp, so a blend overwrites the matrix in place.
        write_guest_matrix(machine.mem, cpu.r[13] + 0x40, m);
        cpu.r[1] = figure;
        cpu.r[2] = cpu.r[13] + 0x40;
        interp_hook(machine, cpu, INTERP_MODEL_DRAW);
    };
    auto draw_caller = [&](uint32_t lr) {
        cpu.r[14] = lr;
        interp_hook(machine, cpu, INTERP_DRAW_CALLER_A);
    };

    ::testing::internal::CaptureStdout();
    interp_begin_frame();
    // Prints no line but is still recorded, so figure 7 has two references, 0 and 0.1, in the next
    // step.
    draw(9, 7, at_x(0));
    draw(10, 7, at_x(0.1f));
    draw(10, 8, at_x(0));
    interp_end_frame();
    interp_begin_frame();
    // Alpha becomes 1 / (1 + 1) = 0.5, the a=0.50 of the later lines.
    interp_set_subframe(1, 1);
    draw_caller(0x9D000);
    // Blends over a distance of 9.9: 0.1 + 9.9 * 0.5 = 5.05, printed as 5.0499997 in float.
    draw(11, 7, at_x(10));  // the nearer of 0 and 0.1
    // Moving 60 exceeds the limit of 50, so the draw keeps 60 while out shows the midpoint 30.
    draw(12, 8, at_x(60));  // a cut: the line still shows the blend
    // First address of an excluded range; the reference is still looked up, hence prev without
    // out.
    draw_caller(0xCA14C);
    draw(12, 7, at_x(10));  // excluded: no blend
    draw(13, 7, at_x(10));
    EXPECT_THAT(
        qvx::testing::split_lines(::testing::internal::GetCapturedStdout()),
        ElementsAre(
            "draw f10 a=0.00 step=true caller=0x0 fig=0x7 m=(0.10,0.00,0.00) prev=None out=None axis0=None",
            "draw f10 a=0.00 step=true caller=0x0 fig=0x8 m=(0.00,0.00,0.00) prev=None out=None axis0=None",
            "draw f11 a=0.50 step=true caller=0x9d000 fig=0x7 m=(10.00,0.00,0.00) prev=Some((0.1, 0.0, 0.0, (1.0, "
            "9.9))) out=Some((5.0499997, 0.0, 0.0)) axis0=Some([1.0, 0.0, 0.0])",
            "draw f12 a=0.50 step=true caller=0x9d000 fig=0x8 m=(60.00,0.00,0.00) prev=Some((0.0, 0.0, 0.0, (1.0, "
            "60.0))) out=Some((30.0, 0.0, 0.0)) axis0=Some([1.0, 0.0, 0.0])",
            "draw f12 a=0.50 step=true caller=0xca14c fig=0x7 m=(10.00,0.00,0.00) prev=Some((0.1, 0.0, 0.0, (1.0, "
            "9.9))) out=None axis0=None"));
    // The draws share this address; the last came from the excluded caller, so 10 stays, not 5.05.
    EXPECT_EQ(read_guest_matrix(machine.mem, cpu.r[13] + 0x40)[12], 10) << "the lines change nothing";
}

}  // namespace
