// ARM words to C statements. Every word of the tables is first checked
// against Capstone's decoding, so a wrongly hand-encoded row cannot pass.
#include "translate/arm_translate.h"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <string>

#include "test_image.h"

namespace qvx {
namespace {

// Decodes one word without using the translator, as a second opinion on the tables. A failed open
// gives "?" and an undecodable word "(invalid)"; neither equals a mnemonic in the tables, so both
// show up as a failed row.
std::string capstone_mnemonic(uint32_t word, uint32_t address) {
    csh handle;
    if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle) != CS_ERR_OK) return "?";
    cs_insn* insn = nullptr;
    // Capstone reads the bytes in little-endian order in this mode, so passing the word's own
    // memory relies on a little-endian host.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&word);
    std::string result = "(invalid)";
    if (cs_disasm(handle, bytes, 4, address, 1, &insn) == 1) {
        // The mnemonic is copied into the string before cs_free releases the instruction it lives
        // in.
        result = insn[0].mnemonic;
        cs_free(insn, 1);
    }
    cs_close(&handle);
    return result;
}

// The text must match to the last character, so a change to spacing or to a local's name in the
// emitter needs the rows changed as well.
struct TextCase {
    const char* mnemonic;  // as Capstone names the word
    uint32_t word;
    const char* text;
    bool continues;
};

// In the data-processing rows m is the register before shifting, op2 the shifted operand, sc the
// shifter's carry and n_ the first operand. sc is declared even where nothing reads it; only
// flag-setting logical forms copy it to c->c. The last two arguments of rc_add are the carry in
// and whether flags are set: adds passes 0, 1 and sbcs passes c->c, 1. A rotated immediate
// supplies its own carry: 0xe3a004ff rotates 0xff right by 8 to 0xff000000, whose top bit makes sc
// 1, while the unrotated 0xe3a000ff keeps c->c.
const TextCase kTextCases[] = {
    {"adds", 0xe2910010, "{ uint32_t op2 = 0x10u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, 0, 1); c->r[0] = res; }", true},
    {"mov", 0xe1a0f00e, "{ uint32_t m = c->r[14]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; (void)res; return; }", false},
    // A compare subtracts the complement of the operand.
    {"cmp", 0xe3500000, "{ uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; (void)rc_add(c, n_, ~op2, 1, 1); }", true},
    {"cmn", 0xe1710002, "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, op2, 0, 1); }", true},
    {"lsr", 0xe1a00021, "{ uint32_t m = c->r[1]; uint32_t op2 = 0u; uint32_t sc = (m >> 31); uint32_t res = op2; c->r[0] = res; }", true},
    {"rrx", 0xe1a00061, "{ uint32_t m = c->r[1]; uint32_t op2 = ((c->c << 31) | (m >> 1)); uint32_t sc = (m & 1); uint32_t res = op2; c->r[0] = res; }", true},
    {"mov", 0xe3a004ff, "{ uint32_t op2 = 0xff000000u; uint32_t sc = 1u; uint32_t res = op2; c->r[0] = res; }", true},
    {"mov", 0xe3a000ff, "{ uint32_t op2 = 0xffu; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }", true},
    {"add", 0xe0810312, "{ uint32_t sc = c->c; uint32_t op2 = rc_lsl_c(c->r[2], c->r[3], &sc); uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }", true},
    {"ands", 0xe01101c2, "{ uint32_t m = c->r[2]; uint32_t op2 = (uint32_t)((int32_t)m >> 3); uint32_t sc = ((m >> 2) & 1); uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }", true},
    {"tst", 0xe3110001, "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; rc_nz(c, res); c->c = sc; }", true},
    {"teq", 0xe13102e2, "{ uint32_t m = c->r[2]; uint32_t op2 = rc_ror(m, 5); uint32_t sc = ((m >> 4) & 1); uint32_t n_ = c->r[1]; uint32_t res = n_ ^ op2; rc_nz(c, res); c->c = sc; }", true},
    {"rsc", 0xe0e10002, "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, c->c, 0); c->r[0] = res; }", true},
    {"sbcs", 0xe0d10002, "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, c->c, 1); c->r[0] = res; }", true},
    {"bic", 0xe3c100f0, "{ uint32_t op2 = 0xf0u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & ~op2; c->r[0] = res; }", true},
    {"mvns", 0xe1f00001, "{ uint32_t m = c->r[1]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = ~op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }", true},
    {"orr", 0xe1810f82, "{ uint32_t m = c->r[2]; uint32_t op2 = (m << 31); uint32_t sc = ((m >> 1) & 1); uint32_t n_ = c->r[1]; uint32_t res = n_ | op2; c->r[0] = res; }", true},
    // pc as an operand reads as the constant address + 8.
    {"eor", 0xe02f0001, "{ uint32_t m = c->r[1]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = 0x1008u; uint32_t res = n_ ^ op2; c->r[0] = res; }", true},
    {"movw", 0xe3010234, "c->r[0] = 0x1234u;", true},
    {"movt", 0xe34a0bcd, "c->r[0] = (c->r[0] & 0xFFFFu) | 0xabcd0000u;", true},
    {"clz", 0xe16f0f11, "c->r[0] = rc_clz(c->r[1]);", true},
    {"mrs", 0xe10f0000, "c->r[0] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;", true},
    {"msr", 0xe128f002, "{ uint32_t v = c->r[2]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; c->v = (v >> 28) & 1; }", true},
    {"rev", 0xe6bf0f31, "c->r[0] = rc_rev(c->r[1]);", true},
    {"rev16", 0xe6bf0fb1, "c->r[0] = ((c->r[1] & 0x00FF00FFu) << 8) | ((c->r[1] >> 8) & 0x00FF00FFu);", true},
    {"revsh", 0xe6ff0fb1, "c->r[0] = (uint32_t)(int32_t)(int16_t)(((c->r[1] & 0xFFu) << 8) | ((c->r[1] >> 8) & 0xFFu));", true},
    {"uxth", 0xe6ff0071, "c->r[0] = (rc_ror(c->r[1], 0) & 0xFFFFu);", true},
    {"sxtb", 0xe6af0471, "c->r[0] = (uint32_t)(int32_t)(int8_t)rc_ror(c->r[1], 8);", true},
    {"sxtah", 0xe6b20071, "c->r[0] = c->r[2] + (uint32_t)(int32_t)(int16_t)rc_ror(c->r[1], 0);", true},
    {"uxtab", 0xe6e20871, "c->r[0] = c->r[2] + (rc_ror(c->r[1], 16) & 0xFFu);", true},
    {"sxtb16", 0xe68f0071, "{ uint32_t v_ = rc_ror(c->r[1], 0); c->r[0] = (((uint32_t)(uint16_t)(int16_t)(int8_t)(v_)) & 0xFFFFu) | (((uint32_t)(uint16_t)(int16_t)(int8_t)(v_ >> 16)) << 16); }", true},
    {"uxtab16", 0xe6c20071, "{ uint32_t v_ = rc_ror(c->r[1], 0); c->r[0] = ((c->r[2] + ((v_) & 0xFFu)) & 0xFFFFu) | (((c->r[2] >> 16) + ((v_ >> 16) & 0xFFu)) << 16); }", true},
    {"ubfx", 0xe7ff0051, "c->r[0] = (c->r[1] >> 0) & 0xffffffffu;", true},
    {"ubfx", 0xe7e70251, "c->r[0] = (c->r[1] >> 4) & 0xffu;", true},
    {"sbfx", 0xe7a401d1, "c->r[0] = (uint32_t)((int32_t)(c->r[1] << 24) >> 27);", true},
    {"bfc", 0xe7cb021f, "c->r[0] &= ~0xff0u;", true},
    {"bfi", 0xe7df0011, "c->r[0] = (c->r[0] & ~0xffffffffu) | ((c->r[1] << 0) & 0xffffffffu);", true},
    {"muls", 0xe0100291, "{ uint32_t res = c->r[1] * c->r[2]; c->r[0] = res; rc_nz(c, res); }", true},
    {"mla", 0xe0203291, "{ uint32_t res = c->r[1] * c->r[2] + c->r[3]; c->r[0] = res; }", true},
    {"mls", 0xe0603291, "c->r[0] = c->r[3] - c->r[1] * c->r[2];", true},
    {"umull", 0xe0810392, "{ uint64_t res = ((uint64_t)c->r[2] * (uint64_t)c->r[3]); c->r[0] = (uint32_t)res; c->r[1] = (uint32_t)(res >> 32); }", true},
    {"smlals", 0xe0f10392, "{ uint64_t res = (uint64_t)((int64_t)(int32_t)c->r[2] * (int64_t)(int32_t)c->r[3]) + (((uint64_t)c->r[1] << 32) | c->r[0]); c->r[0] = (uint32_t)res; c->r[1] = (uint32_t)(res >> 32); c->n = (uint32_t)(res >> 63); c->z = res == 0; }", true},
    {"smulbt", 0xe16002c1, "c->r[0] = (uint32_t)((int32_t)(int16_t)c->r[1] * (int32_t)(int16_t)(c->r[2] >> 16));", true},
    {"smlatb", 0xe10032a1, "c->r[0] = (uint32_t)((int32_t)(int16_t)(c->r[1] >> 16) * (int32_t)(int16_t)c->r[2]) + c->r[3];", true},
    {"smmulr", 0xe750f231, "c->r[0] = (uint32_t)(((uint64_t)((int64_t)(int32_t)c->r[1] * (int64_t)(int32_t)c->r[2]) + 0x80000000u) >> 32);", true},
    {"smmla", 0xe7503211, "c->r[0] = (uint32_t)((((uint64_t)c->r[3] << 32) + (uint64_t)((int64_t)(int32_t)c->r[1] * (int64_t)(int32_t)c->r[2])) >> 32);", true},
    {"smmls", 0xe75032d1, "c->r[0] = (uint32_t)((((uint64_t)c->r[3] << 32) - (uint64_t)((int64_t)(int32_t)c->r[1] * (int64_t)(int32_t)c->r[2])) >> 32);", true},
    // Comment-only texts are still a statement of their own.
    {"nop", 0xe320f000, "{ /* hint */ }", true},
    {"dmb", 0xf57ff05b, "{ /* barrier */ }", true},
    {"pld", 0xf5d0f000, "{ /* pld */ }", true},
    {"ldrex", 0xe1910f9f, "c->r[0] = rc_rd32(c, c->r[1]);", true},
    {"strex", 0xe1802f91, "{ rc_wr32(c, c->r[0], c->r[1]); c->r[2] = 0; }", true},
    {"vadd.f32", 0xf2000d01, "{ uint32_t n0 = c->ext[0], n1 = c->ext[1], m0 = c->ext[2], m1 = c->ext[3]; c->ext[0] = rc_nadd_s(n0, m0); c->ext[1] = rc_nadd_s(n1, m1); }", true},
};

// The reason is compared as the whole error text, including the word in hex where the translator
// appends it.
struct RefusalCase {
    const char* mnemonic;
    uint32_t word;
    const char* reason;
};

// Words that Capstone decodes but the translator turns down, several of them close neighbours of
// accepted ones. mov pc, lr is a return in the table above, yet mov pc, r0 is refused; mrs is
// accepted for the current status register but not for the saved one; vadd.f32 is translated and
// vand is not. The bfi row has its top bit at 3 and its low bit at 4, an empty field.
const RefusalCase kRefusalCases[] = {
    {"mov", 0xe1a0f000, "write to pc by data processing"},
    {"subs", 0xe25ef004, "flag-setting write to pc"},
    {"svc", 0xef000000, "svc"},
    {"add", 0xe08f0312, "pc base with register shift"},
    {"add", 0xe081031f, "pc in register-shifted operand"},
    {"swp", 0xe1002091, "unknown multiply"},
    {"mul", 0xe01f0291, "pc in multiply"},
    {"smmla", 0xe75f3211, "pc in multiply"},
    {"bfi", 0xe7c30211, "bad bitfield"},
    {"mrs", 0xe14f0000, "misc insn e14f0000"},
    {"msr", 0xe321f010, "msr/misc insn e321f010"},
    {"vand", 0xf2000110, "NEON"},
    {"setend", 0xf1010200, "unconditional-space insn f1010200"},
    {"mrc", 0xee1d0f70, "unknown insn ee1d0f70"},
};

// Apart from the image the context is empty, so no word here can resolve to a call, an import or a
// switch. The members are declared in the order they depend on each other, since tctx holds the
// address of image and fctx that of tctx.
class ArmTextTest : public ::testing::Test {
protected:
    MachoImage image = test::image_with_words(0x1000, {0});
    TranslationContext tctx{&image, {}, {}, {}, {}, 0};
    FunctionContext fctx{&tctx, 0x1000, 0x1100, false};
};

// Every row is translated at 0x1000, which is why pc shows up as 0x1008 in the expected texts. A
// wrong mnemonic or text is reported and the loop goes on, but a refused word ends the test,
// because the result then has no text to compare.
TEST_F(ArmTextTest, WordsBecomeTheirStatements) {
    for (const TextCase& tc : kTextCases) {
        SCOPED_TRACE(tc.mnemonic);
        EXPECT_EQ(capstone_mnemonic(tc.word, 0x1000), tc.mnemonic);
        ControlFlow out;
        auto r = translate_arm_instruction(fctx, tc.word, 0x1000, out);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, tc.text);
        EXPECT_EQ(out.falls_through, tc.continues);
        // None of these rows is a branch within the function, so even the one that returns must
        // leave the list empty.
        EXPECT_TRUE(out.successors.empty());
    }
}

// Only the start of Capstone's name is compared, as long as the expected mnemonic, so a suffix it
// adds does not fail the row. The word must still be refused with exactly the given reason.
TEST_F(ArmTextTest, RefusalsNameTheirCause) {
    for (const RefusalCase& rc : kRefusalCases) {
        SCOPED_TRACE(rc.mnemonic);
        // Capstone may decode pc operands of unpredictable forms differently;
        // it must at least agree on the instruction.
        EXPECT_EQ(capstone_mnemonic(rc.word, 0x1000).substr(0, std::string(rc.mnemonic).size()),
                  rc.mnemonic);
        ControlFlow out;
        auto r = translate_arm_instruction(fctx, rc.word, 0x1000, out);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), rc.reason);
    }
}

// The second word is an sbfx with its low bit at 31 and a width of 32, so the field would end at
// bit 62. The check accepts either message for either word; what matters is that no C text comes
// out.
TEST_F(ArmTextTest, UnpredictableFieldsAreRefusedNotGuessed) {
    // A 16-bit lane extend form and a field reaching past bit 31.
    for (uint32_t word : {0xe69f0071u, 0xe7bf0fd1u}) {
        ControlFlow out;
        auto r = translate_arm_instruction(fctx, word, 0x1000, out);
        ASSERT_FALSE(r.ok()) << std::hex << word;
        EXPECT_TRUE(r.error() == "packed (16-bit lane) extend" || r.error() == "bad bitfield")
            << r.error();
    }
}

// Checks value and carry of the shifter as C expressions over an operand text. The operand is
// pasted in as given, so it should be a plain name or constant that can be repeated.
TEST(ShifterOperandTest, ImmediateShiftsFollowTheArchitecture) {
    struct Case {
        uint32_t type, amount;
        const char* value;
        const char* carry;
    };
    // Types 0 to 3 are lsl, lsr, asr and ror. An amount of 0 is special: lsl leaves value and
    // carry alone, lsr and asr mean a shift by 32, and ror becomes rrx through the carry. The
    // shift by 32 is written as 0u or as >> 31, because shifting a 32-bit value by 32 is undefined
    // in C. Otherwise the carry is the last bit shifted out: bit 32 - 4 = 28 for lsl 4, and bit 8
    // - 1 = 7 for ror 8.
    const Case cases[] = {
        {0, 0, "m", "c->c"},
        {0, 4, "(m << 4)", "((m >> 28) & 1)"},
        {1, 0, "0u", "(m >> 31)"},
        {1, 1, "(m >> 1)", "((m >> 0) & 1)"},
        {2, 0, "(uint32_t)((int32_t)m >> 31)", "(m >> 31)"},
        {2, 31, "(uint32_t)((int32_t)m >> 31)", "((m >> 30) & 1)"},
        {3, 0, "((c->c << 31) | (m >> 1))", "(m & 1)"},
        {3, 8, "rc_ror(m, 8)", "((m >> 7) & 1)"},
    };
    for (const Case& c : cases) {
        const ShiftText s = shift_by_immediate("m", c.type, c.amount);
        EXPECT_EQ(s.value, c.value) << c.type << " " << c.amount;
        EXPECT_EQ(s.carry, c.carry) << c.type << " " << c.amount;
    }
}

// The first argument selects Thumb. The same word taken as ARM code would read pc as 0x2008. The
// result is a run of declarations without braces, the form emit_data_processing expects as its
// operand text in the test below.
TEST(ShifterOperandTest, ThumbReadsPcAsAddressPlusFour) {
    // add r0, r1, pc handed over from Thumb code at 0x2000
    auto r = format_shifter_operand(true, 0xe081000f, 0x2000);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "uint32_t m = 0x2004u; uint32_t op2 = m; uint32_t sc = c->c;");
}

// Calls the emitter directly, since ARM's four-bit opcode field cannot hold 16 or 20. Opcode 16
// combines the first operand with the complement of op2; 20 drops the first operand, so no n_ is
// declared although register 1 is passed.
TEST(DataProcessingTest, OrnIsThumbOnlyAndHighOpcodesAreMvn) {
    ControlFlow out;
    auto orn = emit_data_processing(true, 16, false, 1, 0, "uint32_t op2 = 0x1u; uint32_t sc = c->c;",
                                    0x2000, out, false);
    ASSERT_TRUE(orn.ok());
    EXPECT_EQ(*orn,
              "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ | "
              "~op2; c->r[0] = res; }");
    auto high = emit_data_processing(true, 20, false, 1, 0, "uint32_t op2 = 0x1u; uint32_t sc = c->c;",
                                     0x2000, out, false);
    ASSERT_TRUE(high.ok());
    EXPECT_EQ(*high, "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = ~op2; c->r[0] = res; }");
}

}  // namespace
}  // namespace qvx
