// Branches, calls, imports and switches of ARM code.
#include "translate/arm_branch.h"

#include <gtest/gtest.h>

#include "test_image.h"
#include "translate/arm_translate.h"

namespace qvx {
namespace {

// Sets up one ARM function from 0x1000 up to but not including 0x1100, a few call targets and a
// set of import stubs. The expected texts name imports by number, and those numbers follow the
// order of the add_stub calls in SetUp: the seven fillers take 0 to 6, so ___stack_chk_fail is 7
// and _puts is 10. A stub added in between renumbers the ones after it.
class ArmBranchTest : public ::testing::Test {
protected:
    void SetUp() override {
        tctx.image = &image;
        // The flag marks a Thumb entry. Only 0x2002 has it, for the blx immediate row, whose
        // halfword bit adds 2 to the word-aligned 0x2000.
        tctx.known_functions = {{0x1000, false}, {0x2000, false}, {0x2002, true}, {0x3000, false}};
        for (int i = 0; i < 7; ++i) test::add_stub(image, tctx, 0x4000 + 12 * i, "_other");
        test::add_stub(image, tctx, 0x5000, "___stack_chk_fail");
        test::add_stub(image, tctx, 0x5010, "__ZSt20__throw_length_errorPKc");
        test::add_stub(image, tctx, 0x5020, "_throw");
        // A stub that is listed as a function too.
        test::add_stub(image, tctx, 0x3000, "_puts");
    }
    MachoImage image = test::image_with_words(0x1000, {0});
    TranslationContext tctx;
    FunctionContext fctx{&tctx, 0x1000, 0x1100, false};

    struct Out {
        bool ok;
        std::string text;
        bool falls_through;
        std::vector<uint32_t> successors;
    };
    // Text and error share one field, so a refusal is compared the same way as a translation.
    // ControlFlow is fresh for each run, while tctx keeps whatever the test has put into it.
    Out run(uint32_t word, uint32_t address = 0x1000) {
        ControlFlow out;
        auto r = translate_arm_instruction(fctx, word, address, out);
        return {r.ok(), r.ok() ? *r : r.error(), out.falls_through, out.successors};
    }
};

TEST_F(ArmBranchTest, CallsOfFunctionsAndImports) {
    struct Case {
        const char* what;
        uint32_t word;
        const char* text;
        bool continues;
    };
    // A target is address + 8 plus the signed 24-bit field times 4: 0xeb0003fe gives 0x1008 +
    // 0xff8 = 0x2000. The condition is not part of the returned text, so a conditional row has the
    // text of its unconditional twin and differs only in continues: when the condition fails,
    // execution runs on past the return.
    const Case cases[] = {
        {"bl function", 0xeb0003fe, "{ c->r[14] = 0x1004u; rc_f_00002000(c); RC_AFTER_CALL(); }", true},
        {"bl never-returning import", 0xeb000ffe,
         "{ c->r[14] = 0x1004u; rc_import(c, 0x5000u, 7u); RC_AFTER_CALL(); return; }", false},
        {"blne never-returning import", 0x1b000ffe,
         "{ c->r[14] = 0x1004u; rc_import(c, 0x5000u, 7u); RC_AFTER_CALL(); return; }", true},
        {"bl import with __throw_ inside", 0xeb001002,
         "{ c->r[14] = 0x1004u; rc_import(c, 0x5010u, 8u); RC_AFTER_CALL(); return; }", false},
        {"bl _throw returns", 0xeb001006, "{ c->r[14] = 0x1004u; rc_import(c, 0x5020u, 9u); RC_AFTER_CALL(); }", true},
        {"bl stub listed as function", 0xeb0007fe,
         "{ c->r[14] = 0x1004u; rc_import(c, 0x3000u, 10u); RC_AFTER_CALL(); }", true},
        {"blx immediate to Thumb", 0xfb0003fe, "{ c->r[14] = 0x1004u; rc_f_00002002(c); RC_AFTER_CALL(); }", true},
        {"b out of the function", 0xea0003fe, "{ { rc_f_00002000(c); RC_AFTER_CALL(); } return; }", false},
        {"b to itself", 0xeafffffe, "{ RC_LOOP_GUARD(); goto L_1000; }", false},
        {"b forward", 0xea000002, "{ goto L_1010; }", false},
        {"bne forward", 0x1a000002, "{ goto L_1010; }", true},
        {"bx lr", 0xe12fff1e, "return;", false},
        {"bxne lr", 0x112fff1e, "return;", true},
        {"bx r3", 0xe12fff13, "{ rc_call(c, c->r[3]); return; }", false},
        {"blx r3", 0xe12fff33, "{ uint32_t t = c->r[3]; c->r[14] = 0x1004u; rc_call(c, t); RC_AFTER_CALL(); }", true},
        {"blx lr reads lr first", 0xe12fff3e, "{ uint32_t t = c->r[14]; c->r[14] = 0x1004u; rc_call(c, t); RC_AFTER_CALL(); }", true},
        // pc is never written by generated code: its value is a constant.
        {"bx pc", 0xe12fff1f, "{ rc_call(c, 0x1008u); return; }", false},
        {"blx pc", 0xe12fff3f, "{ uint32_t t = 0x1008u; c->r[14] = 0x1004u; rc_call(c, t); RC_AFTER_CALL(); }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out o = run(c.word);
        ASSERT_TRUE(o.ok) << o.text;
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.falls_through, c.continues);
    }
}

// Only a goto inside the function yields a successor. The last word branches to 0x2000, which
// becomes a call followed by a return, so the list stays empty.
TEST_F(ArmBranchTest, InFunctionBranchesAreSuccessors) {
    EXPECT_EQ(run(0xea000002).successors, std::vector<uint32_t>{0x1010});
    EXPECT_EQ(run(0xeafffffe).successors, std::vector<uint32_t>{0x1000});
    EXPECT_TRUE(run(0xea0003fe).successors.empty());
}

TEST_F(ArmBranchTest, CallTargetsThatAreNoFunctionAreRefused) {
    Out b = run(0xea000402);  // b 0x2010, the middle of another function
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.text, "call to non-function 0x2010");
    // The same offset in a plain b is a goto to 0x1010. A call needs a known function or stub at
    // its target, and being inside the current function does not count.
    Out bl = run(0xeb000002);  // bl 0x1010 inside this function
    EXPECT_FALSE(bl.ok);
    EXPECT_EQ(bl.text, "call to non-function 0x1010");
}

// The answer depends on the stub table first, then on the import's name: 0x2000 is a function
// without a stub, and a stub whose number matches no import must give false instead of failing the
// lookup.
TEST_F(ArmBranchTest, NoreturnOnlyForStubs) {
    EXPECT_TRUE(is_noreturn_import(tctx, 0x5000));
    EXPECT_FALSE(is_noreturn_import(tctx, 0x5020));
    EXPECT_FALSE(is_noreturn_import(tctx, 0x2000));
    tctx.import_stubs[0x6000] = 99;  // a number no import carries
    EXPECT_FALSE(is_noreturn_import(tctx, 0x6000));
}

// The word is add pc, pc, r0, lsl #2, so case i lands on 0x1008 + 4 * i and three entries give
// 0x1008, 0x100c and 0x1010.
TEST_F(ArmBranchTest, SwitchOfTheAddForm) {
    tctx.switch_targets[0x1000] = {0, 0, 0};  // only the count is used
    Out o = run(0xe08ff100);
    ASSERT_TRUE(o.ok) << o.text;
    // An index beyond the table goes where the hardware would send it.
    EXPECT_EQ(o.text,
              "switch (c->r[0]) { case 0: goto L_1008; case 1: goto L_100c; case 2: goto L_1010; "
              "default: rc_call(c, 0x1008u + (c->r[0] << 2)); return; }");
    EXPECT_EQ(o.successors, (std::vector<uint32_t>{0x1008, 0x100c, 0x1010}));
    EXPECT_FALSE(o.falls_through);
}

// The word is ldr pc, [pc, r2, lsl #2], so here the stored addresses are the targets. The jump
// back to 0x1000 gets a loop guard, forward ones do not, and a repeated target stays repeated in
// the successors.
TEST_F(ArmBranchTest, SwitchOfTheLoadForm) {
    tctx.switch_targets[0x1020] = {0x1040, 0x1000, 0x1040};
    Out o = run(0xe79ff102, 0x1020);
    ASSERT_TRUE(o.ok) << o.text;
    EXPECT_EQ(o.text,
              "switch (c->r[2]) { case 0: goto L_1040; case 1: RC_LOOP_GUARD(); goto L_1000; case 2: "
              "goto L_1040; default: rc_call(c, rc_rd32(c, 0x1028u + (c->r[2] << 2))); return; }");
    EXPECT_EQ(o.successors, (std::vector<uint32_t>{0x1040, 0x1000, 0x1040}));
}

TEST_F(ArmBranchTest, SwitchRefusals) {
    // This has to run before the next line adds a table for 0x1020.
    EXPECT_EQ(run(0xe79ff102, 0x1020).text, "switch without a table");
    tctx.switch_targets[0x1020] = {0x1040, 0x1100};
    EXPECT_EQ(run(0xe79ff102, 0x1020).text, "switch case outside function");
    // The add form never reads the table's addresses, only their count.
    tctx.switch_targets[0x1000] = std::vector<uint32_t>(0x3f, 0x9999);
    EXPECT_EQ(run(0xe08ff100).text, "switch case outside function");
    tctx.switch_targets[0x1000] = std::vector<uint32_t>(0x3e, 0x9999);
    EXPECT_TRUE(run(0xe08ff100).ok);
}

}  // namespace
}  // namespace qvx
