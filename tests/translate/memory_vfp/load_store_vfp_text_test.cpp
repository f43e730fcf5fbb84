// Loads, stores and VFP words to C statements, through translate_arm_instruction
// as the function translator calls it. Each word is first checked against
// Capstone's decoding so a wrongly hand-encoded row cannot pass.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <string>

#include "test_image.h"
#include "translate/arm_translate.h"
#include "translate/function_translate.h"
#include "translate/vfp_translate.h"

namespace qvx {
namespace {

std::string capstone_text(uint32_t word, uint32_t address) {
    csh handle;
    if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle) != CS_ERR_OK) return "?";
    cs_insn* insn = nullptr;
    std::string result = "(invalid)";
    if (cs_disasm(handle, reinterpret_cast<const uint8_t*>(&word), 4, address, 1, &insn) == 1) {
        result = std::string(insn[0].mnemonic) + " " + insn[0].op_str;
        cs_free(insn, 1);
    }
    cs_close(&handle);
    return result;
}

struct TextCase {
    const char* capstone;  // the start of Capstone's text for the word
    uint32_t word;
    const char* text;
    bool continues;
};

// At 0x1000 in an ARM function; the image has 0x12345678 at 0x1010.
const TextCase kLoadStoreCases[] = {
    {"pop {r4, pc}", 0xe8bd8010, "{ uint32_t ea = c->r[13] + (uint32_t)(0); uint32_t v4 = rc_rd32(c, ea + 0); c->r[13] = c->r[13] + 8; c->r[4] = v4; return; }", false},
    {"push {r4, lr}", 0xe92d4010, "{ uint32_t ea = c->r[13] + (uint32_t)(-8); rc_wr32(c, ea + 0, c->r[4]); rc_wr32(c, ea + 4, c->r[14]); c->r[13] = c->r[13] - 8; }", true},
    // The base is in the list: no writeback, it receives the loaded word.
    {"ldm r0!, {r0, r1}", 0xe8b00003, "{ uint32_t ea = c->r[0] + (uint32_t)(0); uint32_t v0 = rc_rd32(c, ea + 0); uint32_t v1 = rc_rd32(c, ea + 4); c->r[0] = v0; c->r[1] = v1; }", true},
    {"stmdb r0!, {r0}", 0xe9200001, "{ uint32_t ea = c->r[0] + (uint32_t)(-4); rc_wr32(c, ea + 0, c->r[0]); c->r[0] = c->r[0] - 4; }", true},
    {"ldmda r0!, {r1, r2}", 0xe8300006, "{ uint32_t ea = c->r[0] + (uint32_t)(-4); uint32_t v1 = rc_rd32(c, ea + 0); uint32_t v2 = rc_rd32(c, ea + 4); c->r[0] = c->r[0] - 8; c->r[1] = v1; c->r[2] = v2; }", true},
    {"stmib r0, {r1, pc}", 0xe9808002, "{ uint32_t ea = c->r[0] + (uint32_t)(4); rc_wr32(c, ea + 0, c->r[1]); rc_wr32(c, ea + 4, 0x1008u); }", true},
    {"ldm r0, {r0, r1, pc}", 0xe8908003, "{ uint32_t ea = c->r[0] + (uint32_t)(0); uint32_t v0 = rc_rd32(c, ea + 0); uint32_t v1 = rc_rd32(c, ea + 4); c->r[0] = v0; c->r[1] = v1; return; }", false},
    {"ldr r0, [pc, #8]", 0xe59f0008, "c->r[0] = 0x12345678u; /* literal */", true},
    {"ldrb r0, [pc, #8]", 0xe5df0008, "{ uint32_t ea = 0x1008u + 0x8u; uint32_t v = rc_rd8(c, ea); c->r[0] = v; }", true},
    // The popped return address is not read.
    {"pop {pc}", 0xe49df004, "{ uint32_t ea = c->r[13]; c->r[13] += 4; return; }", false},
    // Post-indexed by a register is no pop: a jump through the loaded word.
    {"ldr pc, [sp], r4", 0xe69df004, "{ uint32_t ea = c->r[13]; uint32_t t = rc_rd32(c, ea); c->r[13] = c->r[13] + c->r[4]; rc_call(c, t); return; }", false},
    {"ldr pc, [r3]", 0xe593f000, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }", false},
    {"ldrne pc, [r3]", 0x1593f000, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }", true},
    {"ldr r0, [r1, #-4]!", 0xe5310004, "{ uint32_t ea = c->r[1] - 0x4u; uint32_t v = rc_rd32(c, ea); c->r[1] = c->r[1] - 0x4u; c->r[0] = v; }", true},
    {"ldr r0, [r1], r2, lsl #2", 0xe6910102, "{ uint32_t ea = c->r[1]; uint32_t v = rc_rd32(c, ea); c->r[1] = c->r[1] + (c->r[2] << 2); c->r[0] = v; }", true},
    {"ldr r0, [r1, r2, lsl #1]!", 0xe7b10082, "{ uint32_t ea = c->r[1] + (c->r[2] << 1); uint32_t v = rc_rd32(c, ea); c->r[1] = c->r[1] + (c->r[2] << 1); c->r[0] = v; }", true},
    {"strb r3, [r1, -r2, asr #32]", 0xe7413042, "{ uint32_t ea = c->r[1] - (uint32_t)((int32_t)c->r[2] >> 31); rc_wr8(c, ea, c->r[3]); }", true},
    {"str pc, [r0]", 0xe580f000, "{ uint32_t ea = c->r[0] + 0x0u; rc_wr32(c, ea, 0x1008u); }", true},
    {"ldrh r0, [r1, #0x12]", 0xe1d101b2, "{ uint32_t ea = c->r[1] + 0x12u; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }", true},
    {"ldrsb r0, [r1, -r2]!", 0xe13100d2, "{ uint32_t ea = c->r[1] - c->r[2]; uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[1] = c->r[1] - c->r[2]; c->r[0] = v; }", true},
    {"ldrsh r0, [r1], #-2", 0xe05100f2, "{ uint32_t ea = c->r[1]; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[1] = c->r[1] - 0x2u; c->r[0] = v; }", true},
    {"ldrd r2, r3, [r1, #8]!", 0xe1e120d8, "{ uint32_t ea = c->r[1] + 0x8u; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[1] = c->r[1] + 0x8u; c->r[2] = v0; c->r[3] = v1; }", true},
    {"strd r4, r5, [r1], -r2", 0xe00140f2, "{ uint32_t ea = c->r[1]; rc_wr32(c, ea, c->r[4]); rc_wr32(c, ea + 4, c->r[5]); c->r[1] = c->r[1] - c->r[2]; }", true},
    {"strh r0, [r1, r2]", 0xe18100b2, "{ uint32_t ea = c->r[1] + c->r[2]; rc_wr16(c, ea, c->r[0]); }", true},
};

// VFP and NEON words at 0x1000; s0 is ext[0], d1 is ext[2] and ext[3].
const TextCase kVfpCases[] = {
    {"vmla.f32 s0, s1, s2", 0xee000a81, "c->ext[0] = rc_fadd_s(c->ext[0], rc_fmul_s(c->ext[1], c->ext[2]));", true},
    {"vnmla.f64 d0, d1, d2", 0xee110b42, "rc_setd(c, 0, rc_fadd_d(rc_fneg_d(rc_getd(c, 0)), rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2)))));", true},
    {"vmls.f32 s3, s4, s5", 0xee421a62, "c->ext[3] = rc_fadd_s(c->ext[3], rc_fneg_s(rc_fmul_s(c->ext[4], c->ext[5])));", true},
    {"vnmls.f64 d16, d17, d18", 0xee510ba2, "rc_setd(c, 16, rc_fadd_d(rc_fneg_d(rc_getd(c, 16)), rc_fmul_d(rc_getd(c, 17), rc_getd(c, 18))));", true},
    {"vmul.f32 s0, s1, s31", 0xee200aaf, "c->ext[0] = rc_fmul_s(c->ext[1], c->ext[31]);", true},
    {"vnmul.f64 d1, d2, d3", 0xee221b43, "rc_setd(c, 1, rc_fneg_d(rc_fmul_d(rc_getd(c, 2), rc_getd(c, 3))));", true},
    {"vadd.f64 d31, d0, d1", 0xee70fb01, "rc_setd(c, 31, rc_fadd_d(rc_getd(c, 0), rc_getd(c, 1)));", true},
    {"vsub.f32 s1, s2, s3", 0xee710a61, "c->ext[1] = rc_fsub_s(c->ext[2], c->ext[3]);", true},
    {"vdiv.f64 d0, d1, d2", 0xee810b02, "rc_setd(c, 0, rc_fdiv_d(rc_getd(c, 1), rc_getd(c, 2)));", true},
    {"vmov.f32 s0, #1", 0xeeb70a00, "c->ext[0] = 0x3f800000u;", true},
    {"vmov.f64 d0, #1", 0xeeb70b00, "rc_setd(c, 0, 0x3ff0000000000000ull);", true},
    {"vmov.f64 d2, #-1.25", 0xeebc2b00, "rc_setd(c, 2, 0xbfc0000000000000ull);", true},
    {"vmov.f32 s3, s4", 0xeef01a42, "c->ext[3] = c->ext[4];", true},
    {"vmov.f64 d0, d1", 0xeeb00b41, "rc_setd(c, 0, rc_getd(c, 1));", true},
    {"vabs.f64 d0, d1", 0xeeb00bc1, "rc_setd(c, 0, rc_fabs_d(rc_getd(c, 1)));", true},
    {"vneg.f32 s0, s1", 0xeeb10a60, "c->ext[0] = rc_fneg_s(c->ext[1]);", true},
    {"vsqrt.f64 d0, d1", 0xeeb10bc1, "rc_setd(c, 0, rc_fsqrt_d(rc_getd(c, 1)));", true},
    {"vcmp.f64 d0, #0", 0xeeb50b40, "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_d(rc_getd(c, 0), 0ull);", true},
    {"vcmpe.f32 s0, s1", 0xeeb40ae0, "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[0], c->ext[1]);", true},
    {"vcvt.f32.f64 s0, d1", 0xeeb70bc1, "c->ext[0] = rc_dtos(rc_getd(c, 1));", true},
    {"vcvt.f64.f32 d0, s1", 0xeeb70ae0, "rc_setd(c, 0, rc_stod(c->ext[1]));", true},
    {"vcvt.s32.f64 s0, d1", 0xeebd0bc1, "c->ext[0] = rc_ftosi_d(rc_getd(c, 1), 1);", true},
    {"vcvtr.s32.f64 s0, d1", 0xeebd0b41, "c->ext[0] = rc_ftosi_d(rc_getd(c, 1), 0);", true},
    {"vcvt.u32.f32 s2, s3", 0xeebc1ae1, "c->ext[2] = rc_ftoui_s(c->ext[3], 1);", true},
    {"vcvt.f64.s32 d0, s2", 0xeeb80bc1, "rc_setd(c, 0, rc_sitof_d(c->ext[2]));", true},
    {"vcvt.f32.u32 s0, s1", 0xeeb80a60, "c->ext[0] = rc_uitof_s(c->ext[1]);", true},
    {"vmrs apsr_nzcv, fpscr", 0xeef1fa10, "{ uint32_t f = c->fpscr; c->n = f >> 31; c->z = (f >> 30) & 1; c->c = (f >> 29) & 1; c->v = (f >> 28) & 1; }", true},
    {"vmrs r0, fpscr", 0xeef10a10, "c->r[0] = c->fpscr;", true},
    {"vmsr fpscr, r1", 0xeee11a10, "c->fpscr = c->r[1];", true},
    {"vmov r0, s1", 0xee100a90, "c->r[0] = c->ext[1];", true},
    {"vmov s31, r2", 0xee0f2a90, "c->ext[31] = c->r[2];", true},
    {"vmov.32 r1, d3[1]", 0xee331b10, "c->r[1] = c->ext[7];", true},
    {"vmov.32 d17[0], r4", 0xee014b90, "c->ext[34] = c->r[4];", true},
    {"vmov r0, r1, d0", 0xec510b10, "{ uint32_t a_ = c->ext[0], b_ = c->ext[1]; c->r[0] = a_; c->r[1] = b_; }", true},
    // Two statements stay one under a condition.
    {"vmov d17, r2, r3", 0xec432b31, "{ c->ext[34] = c->r[2]; c->ext[35] = c->r[3]; }", true},
    {"vmov r0, r1, s2, s3", 0xec510a11, "{ uint32_t a_ = c->ext[2], b_ = c->ext[3]; c->r[0] = a_; c->r[1] = b_; }", true},
    {"vmov s30, s31, r4, r5", 0xec454a1f, "{ c->ext[30] = c->r[4]; c->ext[31] = c->r[5]; }", true},
    {"vldr d0, [r0, #8]", 0xed900b02, "{ uint32_t ea = c->r[0] + 0x8u; c->ext[0] = rc_rd32(c, ea + 0); c->ext[1] = rc_rd32(c, ea + 4); }", true},
    {"vldr s3, [r1, #-4]", 0xed511a01, "{ uint32_t ea = c->r[1] - 0x4u; c->ext[3] = rc_rd32(c, ea + 0); }", true},
    {"vstr d1, [sp, #0x3fc]", 0xed8d1bff, "{ uint32_t ea = c->r[13] + 0x3fcu; rc_wr32(c, ea + 0, c->ext[2]); rc_wr32(c, ea + 4, c->ext[3]); }", true},
    {"vpush {d8, d9}", 0xed2d8b04, "{ uint32_t ea = c->r[13] - 16u; rc_wr32(c, ea + 0, c->ext[16]); rc_wr32(c, ea + 4, c->ext[17]); rc_wr32(c, ea + 8, c->ext[18]); rc_wr32(c, ea + 12, c->ext[19]); c->r[13] = c->r[13] - 16u; }", true},
    {"vpop {s16, s17, s18, s19}", 0xecbd8a04, "{ uint32_t ea = c->r[13]; c->ext[16] = rc_rd32(c, ea + 0); c->ext[17] = rc_rd32(c, ea + 4); c->ext[18] = rc_rd32(c, ea + 8); c->ext[19] = rc_rd32(c, ea + 12); c->r[13] = c->r[13] + 16u; }", true},
    {"vstmia r1, {s0, s1}", 0xec810a02, "{ uint32_t ea = c->r[1]; rc_wr32(c, ea + 0, c->ext[0]); rc_wr32(c, ea + 4, c->ext[1]); }", true},
    {"vldmdb r2!, {s4}", 0xed322a01, "{ uint32_t ea = c->r[2] - 4u; c->ext[4] = rc_rd32(c, ea + 0); c->r[2] = c->r[2] - 4u; }", true},
    // pc reads 0x1008: the literal at 0x100c is 0x11110003.
    {"vldr s0, [pc, #4]", 0xed9f0a01, "c->ext[0] = 0x11110003u; /* literal */", true},
    {"vldr d0, [pc, #-8]", 0xed1f0b02, "{ c->ext[0] = 0x12345678u; c->ext[1] = 0x11110005u; /* literal */ }", true},
    // Both lanes are read first: the destination may be a source.
    {"vadd.f32 d0, d0, d1", 0xf2000d01, "{ uint32_t n0 = c->ext[0], n1 = c->ext[1], m0 = c->ext[2], m1 = c->ext[3]; c->ext[0] = rc_nadd_s(n0, m0); c->ext[1] = rc_nadd_s(n1, m1); }", true},
    {"vsub.f32 d16, d17, d18", 0xf2610da2, "{ uint32_t n0 = c->ext[34], n1 = c->ext[35], m0 = c->ext[36], m1 = c->ext[37]; c->ext[32] = rc_nsub_s(n0, m0); c->ext[33] = rc_nsub_s(n1, m1); }", true},
    {"vmul.f32 d3, d4, d5", 0xf3043d15, "{ uint32_t n0 = c->ext[8], n1 = c->ext[9], m0 = c->ext[10], m1 = c->ext[11]; c->ext[6] = rc_nmul_s(n0, m0); c->ext[7] = rc_nmul_s(n1, m1); }", true},
};

struct RefusalCase {
    const char* capstone;
    uint32_t word;
    const char* reason;
};

const RefusalCase kRefusalCases[] = {
    {"ldrd r1, r2, [r0]", 0xe1c010d0, "odd register pair"},
    {"strd lr, pc, [r0]", 0xe1c0e0f0, "odd register pair"},
    {"strh r0, [pc, #2]!", 0xe1ef00b2, "pc in halfword/dual access"},
    {"ldrh pc, [r0]", 0xe1d0f0b0, "pc in halfword/dual access"},
    {"str r0, [pc, #4]!", 0xe5af0004, "pc writeback"},
    {"ldr r0, [pc], #4", 0xe49f0004, "pc writeback"},
    {"ldr r0, [r1, pc]", 0xe791000f, "pc as index"},
    {"ldrh r0, [r1, pc]", 0xe19100bf, "pc as index"},
    {"ldrb pc, [r0]", 0xe5d0f000, "load to pc"},
    {"usad8 r0, r1, r2", 0xe780f211, "media instruction e780f211"},
    {"ldm r0, {r1} ^", 0xe8d00002, "ldm/stm user registers or pc base"},
    {"ldm pc, {r1}", 0xe89f0002, "ldm/stm user registers or pc base"},
    {"vmov pc, s1", 0xee10fa90, "VFP transfer with pc"},
    {"vmov.s8 r0, d0[1]", 0xee500b30, "VFP transfer (NEON scalar)"},
    {"vmrs r0, fpexc", 0xeef80a10, "VFP transfer (NEON scalar)"},
    {"vfnma.f32 s0, s0, s0", 0xee900a40, "VFP data op ee900a40"},
    {"vcvt.f32.s32 s0, s0, #0x10", 0xeeba0ac8, "VFP convert (fixed point / half)"},
    {"vcvtb.f32.f16 s0, s1", 0xeeb20a60, "VFP convert (fixed point / half)"},
    {"vmov pc, r1, d0", 0xec51fb10, "bad two-register vmov"},
    // Unpredictable: no s32 follows s31.
    {"(invalid)", 0xec510a3f, "bad two-register vmov"},
    {"vstr s0, [pc, #4]", 0xed8f0a01, "vstr to pc"},
    {"vldmia pc, {d0}", 0xec9f0b02, "VFP load/store mode"},
    {"fldmiax r0!, {d0}", 0xecb00b03, "fldmx/fstmx"},
    {"vldmia r0, {d30, d31", 0xecd0eb08, "VFP register list out of range"},
};

class LoadStoreVfpText : public ::testing::Test {
public:
    void SetUp() override {
        std::vector<uint32_t> words(0x40, 0);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x11110000 + i;
        words[4] = 0x12345678;  // 0x1010
        image = test::image_with_words(0x1000, words);
        tctx.image = &image;
        tctx.code_limit = 0x1200;  // beyond the 0x100 bytes of file: unreadable past 0x1100
    }
    Result<std::string> at(uint32_t word, uint32_t address, ControlFlow& out, bool thumb = false) {
        FunctionContext fctx{&tctx, 0x1000, 0x1100, thumb};
        return translate_arm_instruction(fctx, word, address, out);
    }
    MachoImage image;
    TranslationContext tctx;
};

void expect_cases(LoadStoreVfpText& t, const TextCase* begin, const TextCase* end, uint32_t address) {
    for (const TextCase* tc = begin; tc != end; ++tc) {
        SCOPED_TRACE(tc->capstone);
        EXPECT_EQ(capstone_text(tc->word, address).rfind(tc->capstone, 0), 0u) << capstone_text(tc->word, address);
        ControlFlow out;
        auto r = t.at(tc->word, address, out);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, tc->text);
        EXPECT_EQ(out.falls_through, tc->continues);
        EXPECT_TRUE(out.successors.empty());
    }
}

TEST_F(LoadStoreVfpText, LoadsAndStoresBecomeTheirStatements) {
    expect_cases(*this, std::begin(kLoadStoreCases), std::end(kLoadStoreCases), 0x1000);
}

TEST_F(LoadStoreVfpText, VfpAndNeonWordsBecomeTheirStatements) {
    // The vldr d0, [pc, #-8] row is placed at 0x1010 so its literal is 0x1010.
    for (const TextCase& tc : kVfpCases) {
        const uint32_t address = tc.word == 0xed1f0b02 ? 0x1010 : 0x1000;
        expect_cases(*this, &tc, &tc + 1, address);
    }
}

TEST_F(LoadStoreVfpText, RefusalsNameTheirCause) {
    for (const RefusalCase& rc : kRefusalCases) {
        SCOPED_TRACE(rc.capstone);
        EXPECT_EQ(capstone_text(rc.word, 0x1000).rfind(rc.capstone, 0), 0u) << capstone_text(rc.word, 0x1000);
        ControlFlow out;
        auto r = at(rc.word, 0x1000, out);
        ASSERT_FALSE(r.ok()) << *r;
        EXPECT_EQ(r.error(), rc.reason);
    }
}

TEST_F(LoadStoreVfpText, LiteralsFoldOnlyInsideTheCode) {
    struct Case {
        uint32_t word, address, limit;
        bool thumb;
        const char* text;  // or the refusal
        bool ok;
    };
    const Case cases[] = {
        // ldr r0, [pc, #8]: folded below the limit, a memory read past it.
        {0xe59f0008, 0x1000, 0x1014, false, "c->r[0] = 0x12345678u; /* literal */", true},
        {0xe59f0008, 0x1000, 0x1013, false, "{ uint32_t ea = 0x1008u + 0x8u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        // Below __text, and inside the limit but not in the file.
        {0xe51f0010, 0x1000, 0x1200, false, "{ uint32_t ea = 0x1008u - 0x10u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        {0xe59f0ff0, 0x1000, 0x2000, false, "{ uint32_t ea = 0x1008u + 0xff0u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        // The ARM literal takes no Thumb adjustment; the pc value of the
        // ordinary load does.
        {0xe59f0008, 0x1000, 0x1200, true, "c->r[0] = 0x12345678u; /* literal */", true},
        {0xe59f0ff0, 0x1002, 0x2000, true, "{ uint32_t ea = 0x1006u + 0xff0u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }", true},
        // vldr: a literal outside the code is refused, never read from memory.
        {0xed9f0a01, 0x1000, 0x1010, false, "c->ext[0] = 0x11110003u; /* literal */", true},
        {0xed9f0a01, 0x1000, 0x100f, false, "VFP literal outside __TEXT", false},
        {0xed1f0a04, 0x1000, 0x1200, false, "VFP literal outside __TEXT", false},
        {0xed9f0b40, 0x1000, 0x1200, false, "VFP literal unreadable", false},
        // vldr d0, [pc, #-8] at 0x1010: the second word must lie below the limit too.
        {0xed1f0b02, 0x1010, 0x1017, false, "VFP literal outside __TEXT", false},
        // Thumb: the address with its low bits cleared, plus 4 (0x1002 -> 0x1004 + 4).
        {0xed9f0a01, 0x1002, 0x1200, true, "c->ext[0] = 0x11110002u; /* literal */", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " at " << c.address);
        tctx.code_limit = c.limit;
        ControlFlow out;
        auto r = at(c.word, c.address, out, c.thumb);
        if (c.ok) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.text);
            EXPECT_TRUE(out.falls_through);
        } else {
            ASSERT_FALSE(r.ok()) << *r;
            EXPECT_EQ(r.error(), c.text);
        }
    }
}

TEST_F(LoadStoreVfpText, LoadIntoPcAfterMovLrPcIsACall) {
    std::vector<uint32_t> words(0x10, 0xe320f000);
    words[1] = 0xe1a0e00f;  // 0x1004 mov lr, pc
    words[2] = 0xe593f000;  // 0x1008 ldr pc, [r3]
    words[4] = 0x01a0e00f;  // 0x1010 moveq lr, pc
    words[5] = 0x1593f000;  // 0x1014 ldrne pc, [r3]: another condition, a jump
    words[7] = 0x01a0e00f;  // 0x101c moveq lr, pc
    words[8] = 0x0593f000;  // 0x1020 ldreq pc, [r3]
    image = test::image_with_words(0x1000, words);
    struct Case {
        uint32_t address;
        const char* text;
    };
    const Case cases[] = {
        {0x1008, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); c->r[14] = 0x100cu; rc_call(c, t); RC_AFTER_CALL(); }"},
        {0x1014, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }"},
        {0x1020, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); c->r[14] = 0x1024u; rc_call(c, t); RC_AFTER_CALL(); }"},
    };
    for (const Case& c : cases) {
        ControlFlow out;
        auto r = at(words[(c.address - 0x1000) / 4], c.address, out);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.text);
        EXPECT_TRUE(out.falls_through);
    }
    // At the very start of the image there is no word before the load.
    ControlFlow out;
    auto first = at(0xe593f000, 0x1000, out);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }");
    EXPECT_FALSE(out.falls_through);
}

TEST_F(LoadStoreVfpText, MultiStatementTextsStayOneStatementUnderACondition) {
    // vmoveq d0, r2, r3; vldreq d0, [pc, #-20]; bx lr (the literal sits at 0x1000).
    std::vector<uint32_t> words = {0, 0x3ff00000, 0x0c432b10, 0x0d1f0b05, 0xe12fff1e};
    image = test::image_with_words(0x1000, words);
    tctx.code_limit = 0x1014;
    tctx.known_functions[0x1008] = false;
    FunctionTranslations tr = translate_functions(tctx, {{0x1008, 0xc, false}});
    ASSERT_EQ(tr.refusals.size(), 0u) << tr.refusals.begin()->second;
    const std::string& text = tr.texts.at(0x1008);
    EXPECT_NE(text.find("L_1008: if (c->z) { c->ext[0] = c->r[2]; c->ext[1] = c->r[3]; }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("L_100c: if (c->z) { c->ext[0] = 0x0u; c->ext[1] = 0x3ff00000u; /* literal */ }\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace qvx
