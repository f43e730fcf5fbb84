// The interpolation hooks on a Cpu and guest memory of the test's own: the
// set-up, each condition of the camera, model-draw and animation hooks,
// where blended model matrices go, alpha through the step cycle, and the
// end of a step with its log line and cut test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "host/guest_access.h"
#include "interp_support.h"
#include "libc/guest_heap.h"
#include "test_support.h"

namespace {

using namespace qvx;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using interp_test::at_x;
using interp_test::rot_y;
using interp_test::with_translation;

constexpr uint32_t kFigure = 7;
constexpr uint32_t kCameraAt = 0x00300000;  // the game's camera matrix
constexpr uint32_t kOffStack = 0x00310000;  // a model matrix outside the stack

std::string zero_stats() {
    return "interp: 0 frames with a blended camera (0 cuts not blended); model draws 0 blended, 0 not; 0 "
           "animation frames blended";
}

class InterpHooks : public interp_test::InterpTest {
protected:
    // A fresh state in mode; the scratch block is the first heap block after.
    void start(uint8_t mode = INTERP_DELAY) {
        const uint32_t bump = machine.heap.bump;
        addresses = interp_init_mode(machine, mode);
        scratch = bump + 8;
    }
    void SetUp() override {
        InterpTest::SetUp();
        start();
    }

    // The model draw of figure key with m at address at; r2 after the hook.
    uint32_t model(const Matrix& m, uint32_t at, uint32_t key = kFigure) {
        write_guest_matrix(machine.mem, at, m);
        cpu.r[1] = key;
        cpu.r[2] = at;
        interp_hook(machine, cpu, INTERP_MODEL_DRAW);
        return cpu.r[2];
    }
    // The x the draw gets for a figure at x drawn on the stack.
    float drawn_x(float x, uint32_t key = kFigure) {
        const uint32_t at = model(at_x(x), cpu.r[13] + 0x100, key);
        return read_guest_matrix(machine.mem, at)[12];
    }
    void caller(uint32_t lr, uint32_t hook = INTERP_DRAW_CALLER_A) {
        cpu.r[14] = lr;
        interp_hook(machine, cpu, hook);
    }
    // The camera set-up with m; r2 after the hook.
    uint32_t camera(const Matrix& m, uint32_t lr = INTERP_CAMERA_CALLER, uint32_t at = kCameraAt) {
        write_guest_matrix(machine.mem, kCameraAt, m);
        cpu.r[0] = 0xC0;
        cpu.r[1] = 0xC1;
        cpu.r[2] = at;
        cpu.r[14] = lr;
        interp_hook(machine, cpu, INTERP_CAMERA);
        return cpu.r[2];
    }
    // An animation hook with the object in its register; the value after.
    float anim(uint32_t hook, uint32_t lr, uint32_t object_reg, uint32_t object, float value) {
        cpu.r[0] = 0xAAAA;
        cpu.r[5] = 0x5555;
        cpu.r[object_reg] = object;
        cpu.r[1] = std::bit_cast<uint32_t>(value);
        cpu.r[14] = lr;
        interp_hook(machine, cpu, hook);
        return std::bit_cast<float>(cpu.r[1]);
    }
    // A whole game step that draws the figure at x (so the step's records
    // become the reference), with more inside.
    template <class F>
    void step(float x, F inside) {
        interp_begin_frame();
        drawn_x(x);
        inside();
        interp_end_frame();
    }
    void step(float x) {
        step(x, [] {});
    }

    std::vector<uint32_t> addresses;
    uint32_t scratch = 0;
};

TEST_F(InterpHooks, InitHooksSevenFunctionsWithAScratchBlockAndANote) {
    EXPECT_THAT(addresses, ElementsAre(0x15E2F4, 0x15EB20, 0x172D20, 0x14F350, 0x1599AC, 0x9C9BC, 0x9CA48));
    EXPECT_THAT(machine.app.run_notes, ElementsAre("interp: blending on (delay)"));
    EXPECT_EQ(interp_stats(), zero_stats());
    EXPECT_TRUE(heap_block_in_use(machine.heap, scratch));
    EXPECT_GE(machine.heap.bump, scratch + INTERP_SCRATCH_BYTES);

    machine.app.run_notes.clear();
    start(7);
    EXPECT_EQ(addresses.size(), 7u);
    EXPECT_THAT(machine.app.run_notes, ElementsAre("interp: blending on (predict)"));

    // Off: nothing at all, and every entry point does nothing.
    machine.app.run_notes.clear();
    const uint32_t bump = machine.heap.bump;
    start(INTERP_OFF);
    EXPECT_THAT(addresses, IsEmpty());
    EXPECT_THAT(machine.app.run_notes, IsEmpty());
    EXPECT_EQ(machine.heap.bump, bump);
    EXPECT_EQ(interp_stats(), std::nullopt);
    interp_begin_frame();
    EXPECT_FLOAT_EQ(drawn_x(4), 4);
    interp_set_subframe(1, 1);
    interp_rerun_camera(machine, cpu);
    interp_end_frame();
    EXPECT_EQ(interp_stats(), std::nullopt);
}

TEST_F(InterpHooks, InitTakesItsModeFromQvxInterp) {
    struct Case {
        const char* value;
        std::vector<std::string> notes;
    };
    const Case cases[] = {{"0", {}}, {"+1", {"interp: blending on (delay)"}}, {"7", {"interp: blending on (predict)"}}};
    for (const Case& c : cases) {
        machine.app.run_notes.clear();
        setenv("QVX_INTERP", c.value, 1);
        EXPECT_EQ(interp_init(machine).size(), c.notes.empty() ? 0u : 7u) << c.value;
        EXPECT_EQ(machine.app.run_notes, c.notes) << c.value;
    }
    unsetenv("QVX_INTERP");
}

TEST_F(InterpHooks, CameraBlendsOnlyFromItsCallerOutsideExtraPassesBetweenCloseSteps) {
    struct Case {
        const char* name;
        Matrix matrix;
        uint32_t lr = INTERP_CAMERA_CALLER;
        uint32_t at = kCameraAt;
        bool extra_pass = false;
        uint32_t n = 1;  // the second step's camera comes at alpha 1 / (n + 1)
        bool blended = true;
    };
    const Case cases[] = {
        {"blended", rot_y(20)},
        {"r2 is 0", rot_y(20), INTERP_CAMERA_CALLER, 0, false, 1, false},
        {"another caller", rot_y(20), INTERP_CAMERA_CALLER + 4, kCameraAt, false, 1, false},
        {"an extra pass", rot_y(20), INTERP_CAMERA_CALLER, kCameraAt, true, 1, false},
        {"alpha exactly 1", rot_y(20), INTERP_CAMERA_CALLER, kCameraAt, false, 0, false},
        {"turned 30 degrees", rot_y(30), INTERP_CAMERA_CALLER, kCameraAt, false, 1, false},
        {"moved 51", with_translation(rot_y(0), 0, 51, 0), INTERP_CAMERA_CALLER, kCameraAt, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        interp_begin_frame();
        EXPECT_EQ(camera(rot_y(0)), kCameraAt) << "no previous camera yet";
        interp_end_frame();

        interp_begin_frame();
        interp_set_subframe(1, c.n);
        set_extra_pass(c.extra_pass);
        const uint32_t r2 = camera(c.matrix, c.lr, c.at);
        set_extra_pass(false);
        EXPECT_EQ(r2, c.blended ? scratch : c.at);
        EXPECT_EQ(cpu.r[0], 0xC0u);
        EXPECT_EQ(cpu.r[1], 0xC1u);
        EXPECT_EQ(read_guest_matrix(machine.mem, kCameraAt), c.matrix) << "the game's own camera stays";
        EXPECT_EQ(interp_stats()->starts_with(c.blended ? "interp: 1 frames" : "interp: 0 frames"), true);
        if (c.blended) {
            const Matrix halfway = read_guest_matrix(machine.mem, scratch);
            const Matrix expected = rot_y(10);
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(halfway[i], expected[i], 1e-6) << i;
        }
    }
}

TEST_F(InterpHooks, ModelDrawBlendsWithTheNearestOfThePreviousStep) {
    interp_begin_frame();
    for (float x : {0.0f, 20.0f, 40.0f}) EXPECT_FLOAT_EQ(drawn_x(x), x);
    interp_end_frame();
    interp_begin_frame();
    interp_set_subframe(1, 1);
    // Not the draw at the same position: the nearest one.
    for (float x : {42.0f, 22.0f, 2.0f}) EXPECT_FLOAT_EQ(drawn_x(x), x - 1) << x;
    EXPECT_EQ(*interp_stats(),
              "interp: 0 frames with a blended camera (0 cuts not blended); model draws 3 blended, 3 not; 0 "
              "animation frames blended");
}

TEST_F(InterpHooks, ModelDrawsOnTheStackAreBlendedInPlaceOthersGoToTheRing) {
    step(0);
    interp_begin_frame();
    interp_set_subframe(1, 1);
    const uint32_t sp = cpu.r[13];
    struct Case {
        const char* name;
        uint32_t at;
        bool in_place;
    };
    const Case cases[] = {{"at sp", sp, true},
                          {"sp + 0xFFFFF", sp + 0xFFFFF, true},
                          {"sp + 0x100000", sp + 0x100000, false},
                          {"below sp", sp - 64, false},
                          {"in the game's data", kOffStack, false}};
    uint32_t slot = 0;
    for (const Case& c : cases) {
        const uint32_t r2 = model(at_x(10), c.at);
        const float game_x = read_guest_matrix(machine.mem, c.at)[12];
        if (c.in_place) {
            EXPECT_EQ(r2, c.at) << c.name;
            EXPECT_FLOAT_EQ(game_x, 5) << c.name;
        } else {
            EXPECT_EQ(r2, scratch + 64 * ++slot) << c.name;
            EXPECT_FLOAT_EQ(game_x, 10) << c.name << ": the game's own matrix stays";
            EXPECT_FLOAT_EQ(read_guest_matrix(machine.mem, r2)[12], 5) << c.name;
        }
    }
    interp_end_frame();

    // The ring goes on to slot 4096, then starts again at slot 1; slot 0,
    // the camera's, is never a model's.
    interp_set_subframe(1, 1);
    for (uint32_t i = slot + 1; i <= 4096; ++i) ASSERT_EQ(model(at_x(10), kOffStack), scratch + 64 * i) << i;
    EXPECT_EQ(model(at_x(10), kOffStack), scratch + 64);
    EXPECT_EQ(model(at_x(10), kOffStack), scratch + 128);
}

TEST_F(InterpHooks, ModelDrawsFromExcludedCallersAreNotBlended) {
    step(0);
    interp_begin_frame();
    interp_set_subframe(1, 1);
    struct Range {
        uint32_t first, count;
    };
    for (const Range& r : {Range{0x966AC, 120}, Range{0xBE1A8, 80}, Range{0xCA14C, 180}, Range{0xCACFC, 200}}) {
        const uint32_t last = r.first + r.count - 1;
        struct Case {
            uint32_t lr;
            bool blended;
        };
        for (const Case& c : {Case{r.first - 1, true}, Case{r.first, false}, Case{last, false}, Case{last + 1, true}}) {
            // Either draw caller sets it; the latest entry counts.
            caller(0x9D000, INTERP_DRAW_CALLER_B);
            caller(c.lr, c.lr % 2 ? INTERP_DRAW_CALLER_A : INTERP_DRAW_CALLER_B);
            EXPECT_FLOAT_EQ(drawn_x(10), c.blended ? 5 : 10) << std::hex << c.lr;
        }
    }
}

TEST_F(InterpHooks, ModelDrawsWithoutAReferenceOrTooFarAreLeftAlone) {
    interp_begin_frame();
    EXPECT_FLOAT_EQ(drawn_x(0), 0);
    cpu.r[2] = 0;
    interp_hook(machine, cpu, INTERP_MODEL_DRAW);
    EXPECT_EQ(cpu.r[2], 0u) << "a null matrix is left alone";
    interp_end_frame();
    EXPECT_EQ(*interp_stats(),
              "interp: 0 frames with a blended camera (0 cuts not blended); model draws 0 blended, 1 not; 0 "
              "animation frames blended");

    // An in-between frame's draws are not recorded.
    interp_set_subframe(1, 1);
    EXPECT_FLOAT_EQ(drawn_x(30), 30);

    interp_begin_frame();
    interp_set_subframe(1, 1);
    EXPECT_FLOAT_EQ(drawn_x(28), 14) << "blended with the step's 0, not the in-between 30";
    EXPECT_FLOAT_EQ(drawn_x(60), 60) << "moved more than 50";
    Matrix turned = rot_y(30);
    EXPECT_EQ(read_guest_matrix(machine.mem, model(turned, cpu.r[13] + 0x100)), turned) << "turned 30 degrees";
    EXPECT_FLOAT_EQ(drawn_x(10, kFigure + 1), 10) << "another figure has no reference";
    interp_end_frame();

    // A step that draws no figure keeps the older reference.
    interp_begin_frame();
    interp_end_frame();
    interp_begin_frame();
    interp_set_subframe(1, 1);
    EXPECT_FLOAT_EQ(drawn_x(30), 29) << "nearest of the 28, 60 and turned 0 drawn two steps ago";
}

TEST_F(InterpHooks, AnimationFramesBlendFromTheirCallersByObject) {
    struct Hook {
        uint32_t addr, lr, object_reg;
    };
    const Hook hooks[] = {{INTERP_ANIM_A, 0x9C6A0, 0}, {INTERP_ANIM_B, 0x9CD34, 5}, {INTERP_ANIM_C, 0x9C6DC, 0}};
    struct Case {
        float from, to, drawn;
    };
    const Case cases[] = {{10, 11.5f, 10.75f}, {10, 12, 11}, {10, 12.5f, 12.5f}, {10, 3, 3}, {10, 10, 10}};
    constexpr uint32_t kObject = 0x40001000, kOther = 0x40002000;
    for (const Hook& h : hooks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << h.addr << " " << c.from << " to " << c.to);
            start();
            step(0, [&] {
                EXPECT_EQ(anim(h.addr, h.lr, h.object_reg, kObject, c.from - 1), c.from - 1);
                EXPECT_EQ(anim(h.addr, h.lr, h.object_reg, kObject, c.from), c.from) << "no reference yet";
                anim(h.addr, h.lr + 4, h.object_reg, kOther, c.from);  // another caller: not recorded
            });
            interp_begin_frame();
            interp_set_subframe(1, 1);
            EXPECT_EQ(anim(h.addr, h.lr, h.object_reg, kObject, c.to), c.drawn) << "the step's last value counts";
            EXPECT_EQ(anim(h.addr, h.lr, h.object_reg, kOther, 11.5f), 11.5f);
            EXPECT_EQ(anim(h.addr, h.lr + 4, h.object_reg, kObject, c.to), c.to) << "another caller";
            EXPECT_EQ(interp_stats()->ends_with(c.drawn != c.to ? "; 1 animation frames blended"
                                                                : "; 0 animation frames blended"),
                      true);
        }
    }

    // The object is r5 at 0x1599AC, r0 at the others, and each hook keeps
    // its own values.
    start();
    step(0, [&] {
        anim(INTERP_ANIM_B, 0x9CD34, 5, kObject, 10);
        anim(INTERP_ANIM_A, 0x9C6A0, 0, kOther, 10);
    });
    interp_begin_frame();
    interp_set_subframe(1, 1);
    EXPECT_EQ(anim(INTERP_ANIM_B, 0x9CD34, 5, kObject, 11), 10.5f) << "r0 is not the object";
    EXPECT_EQ(anim(INTERP_ANIM_C, 0x9C6DC, 0, kOther, 11), 11) << "0x14F350's value is not 0x172D20's";

    // Without a figure drawn the step keeps the older values too.
    start();
    step(0, [&] { anim(INTERP_ANIM_A, 0x9C6A0, 0, kObject, 10); });
    interp_begin_frame();
    anim(INTERP_ANIM_A, 0x9C6A0, 0, kObject, 30);
    interp_end_frame();
    interp_begin_frame();
    interp_set_subframe(1, 1);
    EXPECT_EQ(anim(INTERP_ANIM_A, 0x9C6A0, 0, kObject, 11), 10.5f);
}

TEST_F(InterpHooks, AlphaThroughTheStepAndItsInBetweenFrames) {
    struct Case {
        uint8_t mode;
        uint32_t n;
        std::vector<float> drawn;  // the step's own frame, then in-between frames 1 to n
    };
    // Previous x 0, current x 30.
    const Case cases[] = {{INTERP_DELAY, 1, {0, 15}},
                          {INTERP_DELAY, 2, {0, 10, 20}},
                          {INTERP_PREDICT, 2, {30, 40, 50}},
                          {INTERP_PREDICT, 1, {30, 45}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " n " << c.n);
        start(c.mode);
        step(0);
        interp_begin_frame();
        EXPECT_FLOAT_EQ(drawn_x(30), c.drawn[0]);
        interp_end_frame();
        for (uint32_t i = 1; i <= c.n; ++i) {
            interp_set_subframe(i, c.n);
            EXPECT_FLOAT_EQ(drawn_x(30), c.drawn[i]) << i;
        }
    }

    // Predict mode: the step's own camera is the game's (alpha exactly 1),
    // while its model draws still go through the blend.
    start(INTERP_PREDICT);
    step(0, [&] { camera(rot_y(0)); });
    interp_begin_frame();
    EXPECT_EQ(camera(rot_y(10)), kCameraAt);
    EXPECT_FLOAT_EQ(drawn_x(30), 30);
    EXPECT_EQ(*interp_stats(),
              "interp: 0 frames with a blended camera (0 cuts not blended); model draws 1 blended, 1 not; 0 "
              "animation frames blended");
}

TEST_F(InterpHooks, EndOfStepLogsTheCameraAndCountsCuts) {
    const Matrix first = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
    setenv("QVX_INTERP_LOG", "", 1);
    ::testing::internal::CaptureStdout();
    step(0, [&] { camera(first); });
    step(0, [&] { camera(moved); });
    std::vector<std::string> lines = qvx::testing::split_lines(::testing::internal::GetCapturedStdout());
    EXPECT_THAT(lines, ElementsAre("interp step: moved 5.000 cos 1.00000 m=[1.000, 0.000, 0.000, 0.000, 0.000, "
                                   "1.000, 0.000, 0.000, 0.000, 0.000, 1.000, 0.000, 3.000, 4.000, 0.000, 1.000]"))
        << "nothing while the first step has no previous camera";
    unsetenv("QVX_INTERP_LOG");

    ::testing::internal::CaptureStdout();
    step(0, [&] { camera(with_translation(rot_y(30), 3, 4, 0)); });
    EXPECT_THAT(interp_stats(), ::testing::Optional(::testing::StartsWith("interp: 1 frames with a blended camera (1 cuts")));
    // After the cut the new view is the reference: the next step blends from it.
    step(0, [&] { camera(with_translation(rot_y(35), 3, 4, 0)); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "QVX_INTERP_LOG unset";
    EXPECT_THAT(interp_stats(), ::testing::Optional(::testing::StartsWith("interp: 2 frames with a blended camera (1 cuts")));
}

TEST_F(InterpHooks, CameraReRunNeedsBothCamerasAndTheGameCode) {
    // No camera recorded: nothing runs, so no game code is needed.
    step(0);
    interp_set_subframe(1, 1);
    Cpu before = cpu;
    interp_rerun_camera(machine, cpu);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);

    step(0, [&] { camera(rot_y(0)); });
    interp_set_subframe(1, 1);
    before = cpu;
    interp_rerun_camera(machine, cpu);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << "one camera only";

    // A step without a camera call of its own: the older call is not re-run.
    step(0, [&] { camera(rot_y(10)); });
    step(0);
    interp_set_subframe(1, 1);
    before = cpu;
    interp_rerun_camera(machine, cpu);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << "no camera call in the step";

    step(0, [&] { camera(rot_y(10)); });
    interp_set_subframe(1, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interp_rerun_camera(machine, cpu), ::testing::ExitedWithCode(1), "game code not loaded");
}

}  // namespace
