// The step cycle on a stand-in game library: game steps and in-between
// frames driven in the run loop's order, with the hooks raised by the game
// code's own entry checks, and what the drawn frames show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/game_library.h"
#include "host/game_run.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "interp_support.h"
#include "test_support.h"

namespace {

using namespace qvx;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Pointwise;
using ::testing::FloatNear;

constexpr uint32_t kStep = 0x1000;  // the game step: moves the figure, sets up the camera, draws
constexpr uint32_t kWorld = 0x00300000;
constexpr uint32_t kDrawLog = kWorld + 256;

// What one drawn frame showed.
struct Drawn {
    float x = 0;       // the figure
    float yaw = 0;     // the view, in degrees
    float anim = 0;    // the animation value the draw got
};

class InterpSteps : public interp_test::InterpTest {
protected:
    void SetUp() override {
        Status loaded = load_game_library(INTERP_GAME_FOLDER);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        InterpTest::SetUp();
        publish_machine(&machine);
        // As main and the run loop set them.
        set_hook_flag(HOOK_DRAW_ROUTINE);
        for (uint32_t addr : interp_init_mode(machine, interp_mode_from(nullptr, 1))) set_hook_flag(addr);
        cpu.r[13] = GUEST_STACK_TOP;
    }
    void TearDown() override {
        InterpTest::TearDown();
        publish_machine(nullptr);
    }

    // One firing of the step timer, then its one in-between frame, as the
    // run loop makes them.
    void game_step(float yaw) {
        write_guest_u32(machine.mem, kWorld + 4, std::bit_cast<uint32_t>(yaw));
        interp_begin_frame();
        call_guest(cpu, kStep, {kWorld});
        interp_end_frame();
        ASSERT_EQ(cpu.halt, 0u);

        interp_set_subframe(1, 1);
        const RenderCall call = recorded_render_call();
        ASSERT_EQ(call.r0, kWorld);
        set_extra_pass(true);
        const std::array<uint32_t, 6> before = registers();
        interp_rerun_camera(machine, cpu);
        EXPECT_EQ(registers(), before) << "r0 to r3, r12 and lr come back";
        call_guest(cpu, HOOK_DRAW_ROUTINE, {call.r0, call.r1, call.r2});
        set_extra_pass(false);
        ASSERT_EQ(cpu.halt, 0u);
    }
    std::array<uint32_t, 6> registers() const {
        return {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]};
    }
    std::vector<Drawn> drawn() const {
        std::vector<Drawn> frames(read_guest_u32(machine.mem, kWorld + 8));
        for (size_t i = 0; i < frames.size(); ++i) {
            auto f = [&](uint32_t offset) {
                return std::bit_cast<float>(read_guest_u32(machine.mem, kDrawLog + 16 * uint32_t(i) + offset));
            };
            frames[i] = {f(0), std::atan2(-f(8), f(4)) * 180.0f / 3.14159265f, f(12)};
        }
        return frames;
    }
};

TEST_F(InterpSteps, DelayModeDrawsHalfAStepPerFrameOneStepBehindWithOneCut) {
    cpu.r[3] = 0x33;
    cpu.r[12] = 0xCC;
    cpu.r[14] = 0xEE;
    // The step moves the figure 10 and the animation 1; the camera turns
    // 10 degrees a step but jumps 30 at the fourth.
    const float yaws[] = {0, 10, 20, 50, 60, 70};
    for (float yaw : yaws) game_step(yaw);

    const std::vector<Drawn> frames = drawn();
    ASSERT_EQ(frames.size(), 12u);
    std::vector<float> x, yaw, anim;
    for (const Drawn& d : frames) {
        x.push_back(d.x);
        yaw.push_back(d.yaw);
        anim.push_back(d.anim);
    }
    // The first step and its in-between frame have nothing to blend from;
    // from then on each presented frame shows half a step more, and a
    // step's own frame shows the step before.
    EXPECT_THAT(x, ElementsAreArray<float>({10, 10, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));
    EXPECT_THAT(anim, ElementsAreArray<float>({1, 1, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5}));
    // The jump to 50 is shown at once and not blended from 20; the next
    // step blends from it again.
    EXPECT_THAT(yaw, Pointwise(FloatNear(1e-3), std::vector<float>{0, 0, 0, 5, 10, 15, 50, 50, 50, 55, 60, 65}));
    EXPECT_EQ(cpu.r[3], 0x33u);
    EXPECT_EQ(cpu.r[12], 0xCCu);

    EXPECT_EQ(interp_stats(),
              "interp: 9 frames with a blended camera (1 cuts not blended); model draws 10 blended, 2 not; 10 "
              "animation frames blended");
    ::testing::internal::CaptureStdout();
    print_end_report(machine, {}, "main returned 0");
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(report, HasSubstr("\ninterp: 9 frames with a blended camera (1 cuts not blended); model draws 10 "
                                  "blended, 2 not; 10 animation frames blended\n"));
    EXPECT_THAT(report, HasSubstr("\n  interp: blending on (delay)\n"));
}

TEST_F(InterpSteps, NoInterpolationLineWhenOff) {
    interp_init_mode(machine, interp_mode_from(nullptr, 0));
    machine.app.run_notes.clear();
    game_step(0);
    game_step(10);
    EXPECT_EQ(drawn()[3].x, 20) << "the game's own frames";
    ::testing::internal::CaptureStdout();
    print_end_report(machine, {}, "main returned 0");
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::Not(HasSubstr("interp")));
}

}  // namespace
