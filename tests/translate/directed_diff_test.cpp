// Directed ARM code against Unicorn: both switch idioms (inside the table
// and past it), calls of functions, imports and registers, bx pc, tail calls
// and the fall into the next function.
#include <gtest/gtest.h>

#include <map>

#include "difftest/image_diff.h"
#include "test_image.h"

namespace qvx::difftest {
namespace {

uint32_t branch(uint32_t from, uint32_t to, bool link = false, uint32_t cond = 14) {
    return cond << 28 | (link ? 0x0B000000u : 0x0A000000u) | (((to - from - 8) >> 2) & 0xFFFFFF);
}

constexpr uint32_t kBase = 0x20000;
constexpr uint32_t BX_LR = 0xe12fff1e;

class DirectedDiffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::map<uint32_t, uint32_t> w;
        // A: an add-form switch on r0 with three cases; past them lies B.
        w[0x20000] = 0xe3520000;                   // cmp r2, #0
        w[0x20004] = branch(0x20004, 0x20020);     // b switch
        w[0x20008] = 0xe3a0100a; w[0x2000c] = BX_LR;  // case 0: mov r1, #10
        w[0x20010] = 0xe3a0100b; w[0x20014] = BX_LR;  // case 1
        w[0x20018] = 0xe3a0100c; w[0x2001c] = BX_LR;  // case 2
        w[0x20020] = 0xe08ff100;                   // add pc, pc, r0, lsl #2
        w[0x20024] = 0xe320f000;                   // nop, never reached
        w[0x20028] = branch(0x20028, 0x20008);
        w[0x2002c] = branch(0x2002c, 0x20010);
        w[0x20030] = branch(0x20030, 0x20018);
        w[0x20034] = 0xe3a0104d; w[0x20038] = BX_LR;  // B: mov r1, #77
        // C: a load-form switch; the word past its table names D.
        w[0x20100] = 0xe79ff100;  // ldr pc, [pc, r0, lsl #2]
        w[0x20104] = 0xe320f000;
        w[0x20108] = 0x20118; w[0x2010c] = 0x20120; w[0x20110] = 0x20118; w[0x20114] = 0x20200;
        w[0x20118] = 0xe3a01014; w[0x2011c] = BX_LR;
        w[0x20120] = 0xe3a01015; w[0x20124] = BX_LR;
        // D: mov r1, #99; add r0, r0, #3
        w[0x20200] = 0xe3a01063; w[0x20204] = 0xe2800003; w[0x20208] = BX_LR;
        // E: calls D, the import stub and r3, then returns through r4.
        w[0x20300] = 0xe1a0400e;                  // mov r4, lr
        w[0x20304] = branch(0x20304, 0x20200, true);
        w[0x20308] = branch(0x20308, 0x20400, true);
        w[0x2030c] = 0xe12fff33;                  // blx r3
        w[0x20310] = 0xe0900001;                  // adds r0, r0, r1
        w[0x20314] = 0xe1a0e004;                  // mov lr, r4
        w[0x20318] = BX_LR;
        w[0x20400] = 0xe7ffdefe;                  // the stub of _twice (never run)
        // bx pc lands on F2, two words on.
        w[0x20500] = 0xe3a01003; w[0x20504] = 0xe12fff1f; w[0x20508] = 0;
        w[0x2050c] = 0xe2811005; w[0x20510] = BX_LR;  // F2: add r1, r1, #5
        // G: a conditional tail call of D, else r0 = 7.
        w[0x20600] = 0xe3500005;                  // cmp r0, #5
        w[0x20604] = branch(0x20604, 0x20200, false, 0);  // beq D
        w[0x20608] = 0xe3a00007; w[0x2060c] = BX_LR;
        // H falls into I.
        w[0x20700] = 0xe2800001;                  // add r0, r0, #1
        w[0x20704] = 0xe0800000; w[0x20708] = BX_LR;  // I: add r0, r0, r0
        std::vector<uint32_t> words(0x1000 / 4, 0);
        for (const auto& [a, v] : w) words[(a - kBase) / 4] = v;
        image_ = new MachoImage(test::image_with_words(kBase, words));

        ImageUnderTest u;
        u.image = image_;
        u.tctx.image = image_;
        test::add_stub(*image_, u.tctx, 0x20400, "_twice");
        u.stub_names[0x20400] = "_twice";
        u.functions = {{0x20000, 0x34, false}, {0x20034, 8, false},  {0x20100, 0x28, false},
                       {0x20200, 0xc, false},  {0x20300, 0x1c, false}, {0x20500, 0xc, false},
                       {0x2050c, 8, false},    {0x20600, 0x10, false}, {0x20700, 4, false},
                       {0x20704, 8, false}};
        for (const auto& f : u.functions) u.tctx.known_functions[f.addr] = false;
        u.tctx.switch_targets[0x20020] = {0, 0, 0};
        u.tctx.switch_targets[0x20100] = {0x20118, 0x20120, 0x20118};
        auto d = ImageDiff::create(std::move(u), QVX_BINARY_DIR "/tests/translate/directed-work", "directed",
                                   standard_import_handlers());
        ASSERT_TRUE(d.ok()) << d.error();
        diff_ = *d;
    }
    static void TearDownTestSuite() {
        delete diff_;
        delete image_;
    }
    static MachoImage* image_;
    static ImageDiff* diff_;
};

MachoImage* DirectedDiffTest::image_ = nullptr;
ImageDiff* DirectedDiffTest::diff_ = nullptr;

TEST_F(DirectedDiffTest, EveryFunctionTranslates) {
    for (const auto& [addr, reason] : diff_->translations().refusals)
        ADD_FAILURE() << std::hex << addr << ": " << reason;
}

TEST_F(DirectedDiffTest, CallsAgreeWithUnicorn) {
    struct Case {
        const char* what;
        uint32_t fn;
        std::vector<uint32_t> args;
    };
    const Case cases[] = {
        {"add switch, case 0", 0x20000, {0}},
        {"add switch, case 2", 0x20000, {2}},
        {"add switch, past the table", 0x20000, {3}},
        {"load switch, case 1", 0x20100, {1}},
        {"load switch, case 2", 0x20100, {2}},
        {"load switch, past the table", 0x20100, {3}},
        {"calls of a function, an import and a register", 0x20300, {5, 0, 0, 0x20034}},
        {"bx pc", 0x20500, {}},
        {"conditional tail call taken", 0x20600, {5}},
        {"conditional tail call not taken", 0x20600, {6}},
        {"fall into the next function", 0x20700, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(diff_->compare_call(c.fn, c.args), "");
    }
}

}  // namespace
}  // namespace qvx::difftest
