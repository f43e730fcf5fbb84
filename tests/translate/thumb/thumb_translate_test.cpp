// Thumb and Thumb-2 instruction texts, refusals and control flow.
#include "translate/thumb_translate.h"

#include <gtest/gtest.h>

#include "test_image.h"
#include "translate/arm_translate.h"
#include "translate/function_translate.h"

namespace qvx {
namespace {

// Address of the first halfword in the test image, so halfword i sits at kBase + 2 * i; 0x1002 is
// index 1.
constexpr uint32_t kBase = 0x1000;

// Each test states machine code as halfwords and compares the C text that comes back. run() copies
// the code into halves, rebuilds image from them, and translates one instruction. State set on
// stubs or tctx before a call therefore shapes the result, and halves written by an earlier call
// stay until SetUp clears them.
class ThumbTest : public ::testing::Test {
protected:
    // Called by gtest before a test and again by hand for each row of the table tests. It resets
    // the halfwords, the function list and the code limit, but not stubs, switch_targets or
    // thumb_jump_tables; a table test that starts filling those must clear them itself.
    void SetUp() override {
        // 0x800 halfwords are 0x1000 bytes, so the image covers 0x1000 to 0x1fff and code_limit is
        // the first address after it. The function at 0x2800 lies beyond it: the call tests need
        // its address in the list, not its code.
        halves.assign(0x800, 0);
        tctx.known_functions = {{0x1000, true}, {0x2800, true}};
        tctx.code_limit = kBase + 0x1000;
    }
    // Places code at address and translates the instruction there.
    struct Out {
        // False for a refusal. text then holds the error message and the remaining members say
        // nothing about the instruction.
        bool ok;
        std::string text;
        bool falls_through;
        std::vector<uint32_t> successors;
        // In bytes, 2 or 4; stays 0 for a refusal.
        uint32_t length = 0;
        // ARM condition number, where 0 is eq, 1 is ne and 14 means unconditional. A conditional
        // branch reports its condition here and not in text.
        uint32_t condition = 14;
    };
    // address must be even and the code must fit below 0x2000, since the index into halves is not
    // checked. end is the exclusive end of the function that starts at kBase: with 0x1100, a
    // branch to 0x1102 leaves it, and a 32-bit instruction at 0x10fe has no room for its second
    // half.
    Out run(uint32_t address, std::vector<uint16_t> code, bool in_it = false, uint32_t end = 0x1100) {
        for (size_t i = 0; i < code.size(); ++i) halves[(address - kBase) / 2 + i] = code[i];
        image = test::image_with_halfwords(kBase, halves);
        // The image was just rebuilt from bare halfwords, so the stubs have to be put in again on
        // every call.
        for (const auto& [addr, name] : stubs) test::add_stub(image, tctx, addr, name);
        tctx.image = &image;
        FunctionContext fctx{&tctx, kBase, end, true};
        auto r = translate_thumb_instruction(fctx, address, in_it);
        // The refusal goes into text, which lets a test compare translations and refusals with the
        // same EXPECT_EQ.
        if (!r) return {false, r.error(), false, {}};
        return {true, r->text, r->falls_through, r->successors, r->length, r->condition};
    }
    std::vector<uint16_t> halves;
    std::vector<std::pair<uint32_t, std::string>> stubs;
    // A member and not a local of run(), because tctx keeps a pointer to it after run() returns.
    MachoImage image;
    TranslationContext tctx;
};

struct TextCase {
    const char* what;
    uint32_t address;
    std::vector<uint16_t> code;
    bool in_it;
    const char* text;  // or the refusal
    // Compared only when the instruction is translated; in the refusal rows the value has no
    // effect.
    bool falls_through;
};

TEST_F(ThumbTest, TextsOfOwnTemplates) {
    // Branch and literal addresses count from the instruction's address plus 4. At 0x1020, e7f6
    // holds -10 halfwords: 0x1024 - 20 = 0x1010, and a target at or before the branch gets
    // RC_LOOP_GUARD. adr first rounds that pc down to a word: at 0x1002, 0x1006 becomes 0x1004,
    // plus 8 is 0x100c. blx r3 links to 0x1002 with the Thumb bit set, 0x1003, and copies the
    // target to t first so that a target in r14 would survive the link write.
    const TextCase cases[] = {
        {"bx lr", 0x1000, {0x4770}, false, "return;", false},
        {"mov pc, lr", 0x1000, {0x46f7}, false, "return;", false},
        {"bx r3", 0x1000, {0x4718}, false, "{ rc_call(c, c->r[3]); return; }", false},
        {"blx r3", 0x1000, {0x4798}, false,
         "{ uint32_t t = c->r[3]; c->r[14] = 0x1003u; rc_call(c, t); RC_AFTER_CALL(); }", true},
        {"b backward", 0x1020, {0xe7f6}, false, "{ RC_LOOP_GUARD(); goto L_1010; }", false},
        {"b forward", 0x1000, {0xe006}, false, "{ goto L_1010; }", false},
        {"b to itself", 0x1004, {0xe7fe}, false, "{ RC_LOOP_GUARD(); goto L_1004; }", false},
        {"ldr r0, [r1, r2]", 0x1000, {0x5888}, false,
         "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        {"ldrsh r0, [r1, r2]", 0x1000, {0x5e88}, false,
         "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[0] = v; }",
         true},
        {"strb r0, [r1, #3]", 0x1000, {0x70c8}, false, "{ uint32_t ea = c->r[1] + 0x3u; rc_wr8(c, ea, c->r[0]); }",
         true},
        {"ldr r3, [sp, #8]", 0x1000, {0x9b02}, false,
         "{ uint32_t ea = c->r[13] + 0x8u; uint32_t v = rc_rd32(c, ea); c->r[3] = v; }", true},
        {"cbz r1", 0x1000, {0xb101}, false, "if (c->r[1] == 0) goto L_1004;", true},
        {"cbnz r2 far", 0x1000, {0xbbfa}, false, "if (c->r[2] != 0) goto L_1082;", true},
        {"adr r1", 0x1002, {0xa102}, false, "c->r[1] = 0x100cu;", true},
        {"add r2, sp, #16", 0x1000, {0xaa04}, false, "c->r[2] = c->r[13] + 0x10u;", true},
        {"sub sp, #12", 0x1000, {0xb083}, false, "c->r[13] -= 0xcu;", true},
        {"nop", 0x1000, {0xbf00}, false, "/* hint */", true},
        {"add pc, r1", 0x1000, {0x448f}, false, "add pc (computed jump)", false},
        {"mov pc, r2 without table", 0x1000, {0x4697}, false, "mov pc (computed jump)", false},
        {"cbz out of the function", 0x10fc, {0xb108}, false, "cbz out of the function", false},
        {"hlt", 0x1000, {0xba80}, false, "hlt", false},
        {"bkpt", 0x1000, {0xbe01}, false, "Thumb misc be01", false},
        {"udf", 0x1000, {0xde00}, false, "udf", false},
        {"svc", 0x1000, {0xdf00}, false, "svc", false},
        {"it inside an IT block", 0x1000, {0xbf08}, true, "Thumb misc bf08", false},
        {"32-bit at the end", 0x10fe, {0xf000}, false, "32-bit Thumb instruction at the end of the function", false},
        // 32-bit forms
        {"movw r0", 0x1000, {0xf241, 0x2034}, false, "c->r[0] = 0x1234u;", true},
        {"movt r0", 0x1000, {0xf2c5, 0x6078}, false, "c->r[0] = (c->r[0] & 0xFFFFu) | 0x56780000u;", true},
        {"adr.w r1", 0x1002, {0xf20f, 0x0110}, false, "c->r[1] = 0x1014u;", true},
        {"subw r1, r2, #0xabc", 0x1000, {0xf6a2, 0x21bc}, false, "c->r[1] = c->r[2] - 0xabcu;", true},
        {"mrs r3", 0x1000, {0xf3ef, 0x8300}, false,
         "c->r[3] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;", true},
        {"msr r4", 0x1000, {0xf384, 0x8800}, false,
         "{ uint32_t v = c->r[4]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; c->v = (v >> 28) & 1; }",
         true},
        {"dmb ish", 0x1000, {0xf3bf, 0x8f5b}, false, "/* barrier */", true},
        {"nop.w", 0x1000, {0xf3af, 0x8000}, false, "/* hint */", true},
        {"strex r2, r1, [r0]", 0x1000, {0xe840, 0x1200}, false, "{ rc_wr32(c, c->r[0] + 0x0u, c->r[1]); c->r[2] = 0; }",
         true},
        {"ldrex r1, [r0, #8]", 0x1000, {0xe850, 0x1f02}, false, "c->r[1] = rc_rd32(c, c->r[0] + 0x8u);", true},
        {"ldrd r0, r1, [sp, #8]!", 0x1000, {0xe9fd, 0x0102}, false,
         "{ uint32_t ea = c->r[13] + 0x8u; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[13] = c->r[13] + "
         "0x8u; c->r[0] = v0; c->r[1] = v1; }",
         true},
        {"strd r2, r3, [r0], #-16", 0x1000, {0xe860, 0x2304}, false,
         "{ uint32_t ea = c->r[0]; rc_wr32(c, ea, c->r[2]); rc_wr32(c, ea + 4, c->r[3]); c->r[0] = c->r[0] - 0x10u; }",
         true},
        {"ldr.w r0, [r1, #-4]", 0x1000, {0xf851, 0x0c04}, false,
         "{ uint32_t ea = c->r[1] - 0x4u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        {"ldr.w r0, [r1], #4", 0x1000, {0xf851, 0x0b04}, false,
         "{ uint32_t ea = c->r[1]; uint32_t v = rc_rd32(c, ea); c->r[1] = c->r[1] + 0x4u; c->r[0] = v; }", true},
        {"ldrsb.w r0, [r1, r2, lsl #2]", 0x1000, {0xf911, 0x0022}, false,
         "{ uint32_t ea = c->r[1] + (c->r[2] << 2); uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[0] = v; }",
         true},
        {"pop {pc} as ldr.w", 0x1000, {0xf85d, 0xfb04}, false, "{ c->r[13] += 4; return; }", false},
        {"ldr.w pc, [pc, #8]", 0x1000, {0xf8df, 0xf008}, false, "load to pc", false},
        {"pld [r0]", 0x1000, {0xf890, 0xf000}, false, "/* preload */", true},
        {"and.w pc (not flags)", 0x1000, {0xf000, 0x0f01}, false, "Thumb-2 write to pc", false},
        {"orr.w pc", 0x1000, {0xf040, 0x0f01}, false, "Thumb-2 write to pc", false},
        {"pkhbt", 0x1000, {0xeac1, 0x0002}, false, "Thumb-2 data op (pkh)", false},
        {"ssat", 0x1000, {0xf301, 0x0007}, false, "Thumb-2 saturate", false},
        {"sdiv", 0x1000, {0xfb91, 0xf0f2}, false, "Thumb-2 insn fb91f0f2", false},
        {"rbit", 0x1000, {0xfa91, 0xf0a1}, false, "Thumb-2 misc fa91f0a1", false},
        {"blx odd", 0x1000, {0xf000, 0xe801}, false, "bad blx", false},
        {"tbb off a register", 0x1000, {0xe8d1, 0xf003}, false, "table branch off a register", false},
        {"tbb without a table", 0x1000, {0xe8df, 0xf003}, false, "table branch without a table", false},
        {"ldrexb", 0x1000, {0xe8d0, 0x1f4f}, false, "Thumb-2 exclusive (byte / half / dual)", false},
        {"ldr.w with neither P nor W", 0x1000, {0xf851, 0x0804}, false, "bad load/store mode", false},
        {"ldr.w sp as index", 0x1000, {0xf851, 0x000d}, false, "sp / pc as index", false},
        {"add.w pc as shifted operand", 0x1000, {0xeb01, 0x000f}, false, "pc as shifted operand", false},
        {"ldrd pc", 0x1000, {0xe9d0, 0xf100}, false, "pc in dual access", false},
        {"strd pc-relative", 0x1000, {0xe9cf, 0x0100}, false, "pc-relative dual store / writeback", false},
        {"coprocessor 15", 0x1000, {0xee10, 0x0f10}, false, "coprocessor ee100f10", false},
        {"long multiply with bit 4", 0x1000, {0xfb90, 0x0100}, false, "Thumb-2 long multiply", false},
    };
    for (const TextCase& c : cases) {
        // Clears the previous row's code; otherwise the second half of a 32-bit instruction would
        // remain behind a 16-bit one.
        SetUp();
        const Out out = run(c.address, c.code, c.in_it);
        EXPECT_EQ(out.text, c.text) << c.what;
        if (out.ok) {
            EXPECT_EQ(out.falls_through, c.falls_through) << c.what;
            EXPECT_EQ(out.length, c.code.size() * 2) << c.what;
        }
    }
}

// The 16-bit arithmetic forms set the flags only outside IT blocks; the
// compares always do. The ARM text of the same operation is the oracle.
TEST_F(ThumbTest, FlagsOutsideAndInsideItBlocks) {
    struct Case {
        const char* what;
        uint16_t h;
        // ARM encodings of the same operation, with and without the S bit (bit 20): e3b00001 sets
        // the flags, e3a00001 does not. cmp has the same word in both columns.
        uint32_t arm_outside, arm_inside;
    };
    const Case cases[] = {
        {"movs r0, #1", 0x2001, 0xe3b00001, 0xe3a00001},
        {"cmp r0, #1", 0x2801, 0xe3500001, 0xe3500001},
        {"adds r1, r2, r3", 0x18d1, 0xe0921003, 0xe0821003},
        {"lsls r1, r2, #3", 0x00d1, 0xe1b01182, 0xe1a01182},
        {"muls r2, r1", 0x434a, 0xe0120291, 0xe0020291},
        {"rsbs r1, r2 (neg)", 0x4251, 0xe2721000, 0xe2621000},
    };
    for (const Case& c : cases) {
        SetUp();
        // The ARM translation below runs before run() has built an image, so the context needs one
        // already. run() later assigns to the same member, which keeps the pointer valid.
        image = test::image_with_halfwords(kBase, halves);
        tctx.image = &image;
        FunctionContext fctx{&tctx, kBase, 0x1100, true};
        for (bool in_it : {false, true}) {
            ControlFlow flow;
            // The ARM word is passed as an argument and is not read from the image. Its condition
            // field is 14, so the text carries no condition and can be compared with the Thumb
            // text directly.
            auto want = translate_arm_instruction(fctx, in_it ? c.arm_inside : c.arm_outside, 0x1000, flow);
            ASSERT_TRUE(want.ok()) << c.what;
            EXPECT_EQ(run(0x1000, {c.h}, in_it).text, *want) << c.what << (in_it ? " in IT" : "");
        }
    }
}

TEST_F(ThumbTest, LiteralLoadsAreFoldedOnlyInsideTheCode) {
    // ldr r0, [pc, #8] at 0x1002 reads from 0x1004 + 8 = 0x100c. The low half comes first, so 5678
    // followed by 1234 gives 0x12345678.
    halves[(0x100c - kBase) / 2] = 0x5678;
    halves[(0x100c - kBase) / 2 + 1] = 0x1234;
    EXPECT_EQ(run(0x1002, {0x4802}).text, "c->r[0] = 0x12345678u; /* literal */");
    // The limit is exclusive: with the literal starting exactly at it, the word no longer counts
    // as code and must be loaded at run time.
    tctx.code_limit = 0x100c;
    EXPECT_EQ(run(0x1002, {0x4802}).text,
              "{ uint32_t ea = 0x100cu; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }");
}

TEST_F(ThumbTest, CallsAndBranchesOutOfTheFunction) {
    // The last argument of rc_import follows the order of this list: _abort is 0 and _puts is 1.
    stubs = {{0x1f00, "_abort"}, {0x1f0c, "_puts"}};
    // bl from 0x1000 to the function at 0x2800
    Out bl = run(0x1000, {0xf001, 0xfbfe});
    // The offset is 0x1000 + 0x7fc, counted from 0x1004, which gives 0x2800. r14 gets the next
    // instruction's address with the Thumb bit, 0x1005.
    EXPECT_EQ(bl.text, "{ c->r[14] = 0x1005u; rc_f_00002800(c); RC_AFTER_CALL(); }");
    EXPECT_TRUE(bl.falls_through);
    // bl to a never-returning import: nothing after it is code.
    Out abort_call = run(0x1000, {0xf000, 0xff7e});
    // The return closes the text because no successor follows; without it the C code would run on
    // into whatever line is printed next.
    EXPECT_EQ(abort_call.text, "{ c->r[14] = 0x1005u; rc_import(c, 0x1f00u, 0u); RC_AFTER_CALL(); return; }");
    EXPECT_FALSE(abort_call.falls_through);
    Out puts_call = run(0x1000, {0xf000, 0xff84});
    EXPECT_EQ(puts_call.text, "{ c->r[14] = 0x1005u; rc_import(c, 0x1f0cu, 1u); RC_AFTER_CALL(); }");
    EXPECT_TRUE(puts_call.falls_through);
    // blx to ARM code at 0x2800 from 0x1002: the target is word-aligned from pc.
    Out blx = run(0x1002, {0xf001, 0xebfe});
    // pc is 0x1006 here and is rounded down to 0x1004 before 0x17fc is added. Without the rounding
    // the target would be 0x2802, which is no known function.
    EXPECT_EQ(blx.text, "{ c->r[14] = 0x1007u; rc_f_00002800(c); RC_AFTER_CALL(); }");
    // b.w out of the function is a call and return.
    Out bw = run(0x1000, {0xf001, 0xbbfe});
    // r14 is left alone, unlike in bl: the callee returns to this function's own caller, which the
    // return after the call models.
    EXPECT_EQ(bw.text, "{ { rc_f_00002800(c); RC_AFTER_CALL(); } return; }");
    EXPECT_FALSE(bw.falls_through);
    // One halfword further than the branch above, so it lands inside the function at 0x2800 and
    // not on its start.
    EXPECT_EQ(run(0x1000, {0xf001, 0xbbff}).text, "call to non-function 0x2802");
    // beq.w forward keeps its condition.
    Out beq = run(0x1000, {0xf000, 0x8010});
    // The text alone is an unconditional goto. Whoever prints it has to wrap it in the test for
    // condition, or the branch would be taken every time.
    EXPECT_EQ(beq.text, "{ goto L_1024; }");
    EXPECT_EQ(beq.condition, 0u);
    EXPECT_EQ(beq.successors, std::vector<uint32_t>{0x1024});
    Out bne = run(0x1000, {0xd1fe});
    EXPECT_EQ(bne.condition, 1u);
}

TEST_F(ThumbTest, SwitchesNeverRunIntoTheNextLine) {
    // Targets carry the Thumb bit; labels and successors are formed without it, so 0x1011 becomes
    // L_1010.
    tctx.switch_targets[0x1000] = {0x1011, 0x1021};
    // For mov pc the register holds an address inside the table at 0x1010, not an index. Entries
    // are 4 bytes apart, so the second one is 0x1014 - 0x1010 = case 4.
    tctx.thumb_jump_tables[0x1000] = 0x1010;
    Out mov = run(0x1000, {0x4697});
    EXPECT_EQ(mov.text,
              "switch ((c->r[2] & ~1u) - 0x1010u) { case 0: goto L_1010; case 4: goto L_1020; default: "
              "rc_call(c, c->r[2]); return; }");
    EXPECT_FALSE(mov.falls_through);
    EXPECT_EQ(mov.successors, (std::vector<uint32_t>{0x1010, 0x1020}));

    tctx.switch_targets[0x1000] = {0x1011, 0x1021};
    Out tbb = run(0x1000, {0xe8df, 0xf003});
    // tbb switches on the index itself. The default recomputes the target: the byte table starts
    // right after the 4-byte instruction at 0x1004, its entries count halfwords, and the Thumb bit
    // is set for rc_call.
    EXPECT_EQ(tbb.text,
              "switch (c->r[3]) { case 0: goto L_1010; case 1: goto L_1020; default: rc_call(c, (0x1004u + 2u * "
              "rc_rd8(c, 0x1004u + c->r[3])) | 1u); return; }");
    EXPECT_FALSE(tbb.falls_through);
    Out tbh = run(0x1000, {0xe8df, 0xf013});
    // tbh has halfword entries, so the index is doubled as well as the entry.
    EXPECT_NE(tbh.text.find("rc_rd16(c, 0x1004u + 2u * c->r[3])"), std::string::npos);

    // One target beyond the function's end at 0x1100 refuses the whole switch, even though the
    // first case is valid.
    tctx.switch_targets[0x1000] = {0x1011, 0x2001};
    EXPECT_EQ(run(0x1000, {0xe8df, 0xf003}).text, "switch case outside function");
}

TEST(ThumbExpandImmTest, ValuesAndCarries) {
    struct Case {
        uint32_t imm12, value;
        // C text for the carry out: c->c keeps the old flag, while a rotated constant yields its
        // own bit 31 as 0u or 1u.
        const char* carry;
    };
    // With the top two bits clear, bits 9:8 choose how the byte is repeated. Otherwise 0x80 | the
    // low seven bits is rotated right by the top five: 0x47F rotates 0xFF by 8 to 0xFF000000,
    // carry 1, and 0x4FF rotates it by 9 to 0x7F800000, carry 0.
    const Case cases[] = {
        {0x0AB, 0xAB, "c->c"},         {0x1AB, 0x00AB00AB, "c->c"}, {0x2AB, 0xAB00AB00, "c->c"},
        {0x3AB, 0xABABABAB, "c->c"},   {0x4FF, 0x7F800000, "0u"},   {0x47F, 0xFF000000, "1u"},
        {0xFFF, 0x000001FE, "0u"},     {0x800, 0x00800000, "0u"},
    };
    for (const Case& c : cases) {
        const ThumbImmediate r = thumb_expand_imm(c.imm12);
        EXPECT_EQ(r.value, c.value) << std::hex << c.imm12;
        EXPECT_EQ(r.carry, c.carry) << std::hex << c.imm12;
    }
}

// Thumb-2 data processing picks the ARM operation by Rd and Rn = 15; the
// ARM data-processing text of that operation is the oracle.
TEST_F(ThumbTest, DataOperationsMapToArmOperations) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t arm;
    };
    // Where the flags are set, Rd = 15 turns and into tst and sub into cmp; Rn = 15 turns orr into
    // mov and orn into mvn. The two sides may encode a constant differently: 0x100 is 0x80 rotated
    // right by 31 in Thumb-2 and 1 rotated right by 24 in ARM.
    const Case cases[] = {
        {"ands.w pc is tst", {0xf010, 0x0f01}, 0xe3100001},
        {"orr.w with rn pc is mov", {0xf04f, 0x0105}, 0xe3a01005},
        {"orn with rn pc is mvn", {0xf06f, 0x0105}, 0xe3e01005},
        {"adds.w r1, r2, #0x100", {0xf512, 0x7180}, 0xe2921c01},
        {"subs.w pc is cmp", {0xf1b2, 0x0f05}, 0xe3520005},
        {"eor.w r0, r1, r2, lsr #3", {0xea81, 0x00d2}, 0xe02101a2},
        {"bic.w r0, r1, r2, ror #1", {0xea21, 0x0072}, 0xe1c100e2},
        {"rsb.w r3, r4, r5, asr #31", {0xebc4, 0x73e5}, 0xe0643fc5},
    };
    for (const Case& c : cases) {
        SetUp();
        image = test::image_with_halfwords(kBase, halves);
        tctx.image = &image;
        FunctionContext fctx{&tctx, kBase, 0x1100, true};
        ControlFlow flow;
        auto want = translate_arm_instruction(fctx, c.arm, 0x1000, flow);
        // A refused ARM word would leave nothing to compare with, so the test stops here and shows
        // the reason.
        ASSERT_TRUE(want.ok()) << c.what << ": " << want.error();
        Out got = run(0x1000, c.code);
        // The immediate texts of both sides name the same value; a difference
        // is only allowed in how the carry of an unrotated constant is written.
        EXPECT_EQ(got.text, *want) << c.what;
    }
}

// VFP and NEON words are handed to the ARM translator as the ARM encoding
// of the same instruction (pairs checked with llvm-mc in both modes).
TEST_F(ThumbTest, VfpAndNeonAreReencodedAsArm) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t arm;
    };
    // NEON data words move the U bit from bit 28 to bit 24: ef becomes f2 and ff becomes f3. NEON
    // loads change f9 to f4, and the VFP words are the same in both modes.
    const Case cases[] = {
        {"vadd.f32 d0, d1, d2", {0xef01, 0x0d02}, 0xf2010d02},
        {"vmul.f32 d0, d2, d4", {0xff02, 0x0d14}, 0xf3020d14},
        {"vld1.8 {d0}, [r0]", {0xf920, 0x070f}, 0xf420070f},
        {"vldr s0, [r1, #8]", {0xed91, 0x0a02}, 0xed910a02},
        {"vadd.f32 s0, s0, s2", {0xee30, 0x0a01}, 0xee300a01},
    };
    for (const Case& c : cases) {
        SetUp();
        image = test::image_with_halfwords(kBase, halves);
        tctx.image = &image;
        FunctionContext fctx{&tctx, kBase, 0x1100, true};
        ControlFlow flow;
        auto want = translate_arm_instruction(fctx, c.arm, 0x1000, flow);
        Out got = run(0x1000, c.code);
        // If the ARM side refuses the word, the Thumb side must refuse it with the same message,
        // so no success is asserted first.
        EXPECT_EQ(got.text, want.ok() ? *want : want.error()) << c.what;
    }
}

// IT blocks through the whole walk: ITE gives one line at the IT address,
// a branch may end a block, and a jump into a block is refused.
TEST(ThumbFunctionTest, ItBlocksInTheWalk) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;  // function at 0x1000
        // A translation only has to contain this string; a refusal must equal it.
        const char* line;            // expected in the text, or the refusal
    };
    // Block slots start at 0x1002. The branch in the last slot goes to 0x1006 + 2 = 0x1008, and
    // L_1004 still follows because the condition may fail. The cbz at 0x1000 goes to 0x1004 + 2 =
    // 0x1006, the else slot of the block at 0x1002, which has already been turned into one line.
    const Case cases[] = {
        {"ite eq; moveq; movne; bx lr", {0xbf0c, 0x2001, 0x2002, 0x4770},
         "L_1000: { if (c->z) { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; } "
         "if (!c->z) { uint32_t op2 = 0x2u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; } }\n"
         "L_1006: return;\n"},
        {"it ne; b in the last slot", {0xbf18, 0xe001, 0x2001, 0x4770, 0x4770},
         "L_1000: { if (!c->z) { goto L_1008; } }\nL_1004: "},
        {"itt eq; b in the first slot", {0xbf04, 0xe001, 0x2001, 0x4770, 0x4770},
         "branch before the end of an IT block"},
        {"cbz into the else slot", {0xb108, 0xbf0c, 0x2001, 0x2002, 0x4770},
         "overlapping instructions at 0x1006"},
        {"beq inside an IT block", {0xbf08, 0xd000, 0x4770, 0x4770}, "conditional branch inside an IT block"},
    };
    for (const Case& c : cases) {
        // The image holds just this row's code, and the context is new as well, so nothing carries
        // over between rows.
        MachoImage image = test::image_with_halfwords(kBase, c.code);
        TranslationContext tctx;
        tctx.image = &image;
        tctx.known_functions = {{kBase, true}};
        // The function's end is its length in bytes, two per halfword, so it stops right after the
        // last halfword given.
        const FunctionTranslations tr =
            translate_functions(tctx, {{kBase, (uint32_t)c.code.size() * 2, true}});
        if (tr.refusals.count(kBase)) {
            EXPECT_EQ(tr.refusals.at(kBase), c.line) << c.what;
        } else {
            // Without a refusal there must be a text; stopping here keeps the at() below from
            // throwing.
            ASSERT_TRUE(tr.texts.count(kBase)) << c.what;
            EXPECT_NE(tr.texts.at(kBase).find(c.line), std::string::npos) << c.what << "\n" << tr.texts.at(kBase);
        }
    }
}

}  // namespace
}  // namespace qvx
