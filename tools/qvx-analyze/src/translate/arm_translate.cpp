// The front of the ARM translator: classification of a word, data
// processing with its shifter operand, multiplies, media and status forms.
// Branches, loads and stores and VFP are handed to their own translators.
#include "translate/arm_translate.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "translate/arm_branch.h"
#include "translate/arm_load_store.h"
#include "translate/vfp_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

// Turns one ARM word into the text of one C statement over the Cpu record, or into an error that
// says why the word is refused. translate_arm_instruction tests the unconditional space first,
// then single encodings, and only then the instruction class, because many special words would
// also match a class rule. Data processing takes two steps: format_shifter_operand writes the
// declarations of op2 and sc, and emit_data_processing appends the operation that uses those
// names. The condition field is not put into the text here, so the caller has to add the test.
std::string refuse_word(std::string_view what, uint32_t word) {
    return fmt::format("{} {:08x}", what, word);
}

// Single-statement forms that need no more than their register fields:
// one row per encoding, the template beside it.
struct SimpleRow {
    // The masks leave out bits 31..28, so a row matches whatever the condition is. Bits outside
    // the mask are the fields emit reads.
    uint32_t mask;
    uint32_t value;
    std::string (*emit)(uint32_t word);
};

uint32_t rd_of(uint32_t w) { return bits(w, 15, 12); }
uint32_t rm_of(uint32_t w) { return bits(w, 3, 0); }
// The immediate is split around Rd: 0xE3012234 has 1 in bits 19..16 and 0x234 in bits 11..0, which
// join to 0x1234 for r2.
uint32_t imm16_of(uint32_t w) { return (bits(w, 19, 16) << 12) | bits(w, 11, 0); }

const std::array<SimpleRow, 6> kSimpleRows = {{
    // MOVW
    {0x0FF00000, 0x03000000,
     [](uint32_t w) { return fmt::format("c->r[{}] = 0x{:x}u;", rd_of(w), imm16_of(w)); }},
    // MOVT
    {0x0FF00000, 0x03400000,
     [](uint32_t w) {
         // The shift is done during translation, so 0x1234 appears in the text as 0x12340000. The
         // low half of Rd is kept, which is what lets a MOVW before it supply the other 16 bits.
         return fmt::format("c->r[{}] = (c->r[{}] & 0xFFFFu) | 0x{:x}u;", rd_of(w), rd_of(w),
                            imm16_of(w) << 16);
     }},
    // CLZ
    {0x0FFF0FF0, 0x016F0F10,
     [](uint32_t w) { return fmt::format("c->r[{}] = rc_clz(c->r[{}]);", rd_of(w), rm_of(w)); }},
    // MRS Rd, APSR: the mode bits always read as user mode
    {0x0FFF0FFF, 0x010F0000,
     [](uint32_t w) {
         // The flags are shifted into place without masking, so n, z, c and v must each hold 0 or
         // 1. The MSR row below keeps to that by cutting every flag down to one bit.
         return fmt::format(
             "c->r[{}] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;",
             rd_of(w));
     }},
    // MSR APSR_nzcvq, Rm (flags only)
    {0x0FFFFFF0, 0x0128F000,
     [](uint32_t w) {
         return fmt::format(
             "{{ uint32_t v = c->r[{}]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; "
             "c->v = (v >> 28) & 1; }}",
             rm_of(w));
     }},
    // REV
    {0x0FFF0FF0, 0x06BF0F30,
     [](uint32_t w) { return fmt::format("c->r[{}] = rc_rev(c->r[{}]);", rd_of(w), rm_of(w)); }},
}};

const std::array<SimpleRow, 2> kByteReverseRows = {{
    // REV16
    {0x0FFF0FF0, 0x06BF0FB0,
     [](uint32_t w) {
         // Swaps the bytes inside each halfword: 0x11223344 gives 0x22004400 from the left part
         // and 0x00110033 from the right, together 0x22114433.
         return fmt::format(
             "c->r[{}] = ((c->r[{}] & 0x00FF00FFu) << 8) | ((c->r[{}] >> 8) & 0x00FF00FFu);",
             rd_of(w), rm_of(w), rm_of(w));
     }},
    // REVSH
    {0x0FFF0FF0, 0x06FF0FB0,
     [](uint32_t w) {
         // Only the low halfword counts, and the int16_t cast spreads its new top bit: 0x00000080
         // swaps to 0x8000 and ends as 0xFFFF8000.
         return fmt::format(
             "c->r[{}] = (uint32_t)(int32_t)(int16_t)(((c->r[{}] & 0xFFu) << 8) | ((c->r[{}] >> 8) "
             "& 0xFFu));",
             rd_of(w), rm_of(w), rm_of(w));
     }},
}};

// Extends (SXTB, SXTH, UXTB, UXTH, their accumulating forms and the 16-bit
// lane forms).
Result<std::string> translate_extend(uint32_t w) {
    const uint32_t op = bits(w, 22, 20);
    const uint32_t rn = bits(w, 19, 16);
    const uint32_t rd = rd_of(w);
    // The two-bit field counts whole bytes, so the source is rotated by 0, 8, 16 or 24 before the
    // narrow part is taken.
    const std::string src = fmt::format("rc_ror(c->r[{}], {})", rm_of(w), bits(w, 11, 10) * 8);
    std::string expr;
    switch (op) {
    case 2: expr = fmt::format("(uint32_t)(int32_t)(int8_t){}", src); break;
    case 3: expr = fmt::format("(uint32_t)(int32_t)(int16_t){}", src); break;
    case 6: expr = fmt::format("({} & 0xFFu)", src); break;
    case 7: expr = fmt::format("({} & 0xFFFFu)", src); break;
    case 1:
    case 5: return make_error("packed (16-bit lane) extend");
    default: {
        auto lane = [op](std::string_view x) {
            return op == 0 ? fmt::format("(uint32_t)(uint16_t)(int16_t)(int8_t)({})", x)
                           : fmt::format("(({}) & 0xFFu)", x);
        };
        // Rn 15 marks the form without an addend. Otherwise each halfword of Rn is added to its
        // own lane, and the 0xFFFF mask below stops a carry from the low lane reaching the high
        // one: 0xFFFF + 2 leaves 0x0001 there.
        const std::string low = rn == 15 ? "" : fmt::format("c->r[{}] + ", rn);
        const std::string high = rn == 15 ? "" : fmt::format("(c->r[{}] >> 16) + ", rn);
        return fmt::format(
            "{{ uint32_t v_ = {}; c->r[{}] = (({}{}) & 0xFFFFu) | (({}{}) << 16); }}", src, rd, low,
            lane("v_"), high, lane("v_ >> 16"));
    }
    }
    if (rn == 15) return fmt::format("c->r[{}] = {};", rd, expr);
    return fmt::format("c->r[{}] = c->r[{}] + {};", rd, rn, expr);
}

// SBFX and UBFX.
Result<std::string> translate_bitfield_extract(uint32_t w) {
    const uint32_t lsb = bits(w, 11, 7);
    const uint32_t widthm1 = bits(w, 20, 16);
    const uint32_t rd = rd_of(w);
    const uint32_t rn = rm_of(w);
    // A field reaching past bit 31 is unpredictable; no text would mean it.
    if (lsb + widthm1 > 31) return make_error("bad bitfield");
    // Bit 22 selects the unsigned form. A full 32-bit field needs its own mask, since shifting 1u
    // by 32 is undefined in C++.
    if (w & (1u << 22)) {
        const uint32_t mask = widthm1 == 31 ? 0xFFFFFFFFu : (1u << (widthm1 + 1)) - 1;
        return fmt::format("c->r[{}] = (c->r[{}] >> {}) & 0x{:x}u;", rd, rn, lsb, mask);
    }
    // The left shift puts the field's top bit at bit 31 and the arithmetic right shift brings it
    // back with its sign. For lsb 4 and width 8 (widthm1 7) the shifts are 20 and 24.
    return fmt::format("c->r[{}] = (uint32_t)((int32_t)(c->r[{}] << {}) >> {});", rd, rn,
                       31 - lsb - widthm1, 31 - widthm1);
}

// BFC and BFI.
Result<std::string> translate_bitfield_insert(uint32_t w) {
    const uint32_t lsb = bits(w, 11, 7);
    const uint32_t msb = bits(w, 20, 16);
    const uint32_t rd = rd_of(w);
    const uint32_t rn = rm_of(w);
    // Must come before the width is computed, because the unsigned subtraction would wrap for a
    // reversed field.
    if (msb < lsb) return make_error("bad bitfield");
    const uint32_t width = msb - lsb + 1;
    // For lsb 8 and msb 15 the width is 8 and the mask 0xFF00. Width 32 is possible only with lsb
    // 0 and is split off to avoid a shift by 32.
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1) << lsb;
    if (rn == 15) return fmt::format("c->r[{}] &= ~0x{:x}u;", rd, mask);
    return fmt::format("c->r[{}] = (c->r[{}] & ~0x{:x}u) | ((c->r[{}] << {}) & 0x{:x}u);", rd, rd,
                       mask, rn, lsb, mask);
}

// MUL, MLA, MLS and the long multiplies (class 0, bits 7..4 = 1001).
Result<std::string> translate_arm_multiply(uint32_t w) {
    // a is the destination, or the high half of a long result. b is the addend, or the low half of
    // a long result. cc and d are the two factors.
    const uint32_t a = bits(w, 19, 16), b = bits(w, 15, 12), cc = bits(w, 11, 8), d = bits(w, 3, 0);
    const bool s = (w >> 20) & 1;
    enum { kMla, kMul, kMls, kLong, kNone } form = kNone;
    if ((w & 0x0FE000F0) == 0x00200090) form = kMla;
    else if ((w & 0x0FE000F0) == 0x00000090) form = kMul;
    else if ((w & 0x0FF000F0) == 0x00600090) form = kMls;
    else if ((w & 0x0F8000F0) == 0x00800090) form = kLong;
    if (form == kNone) return make_error("unknown multiply");
    if (a == 15 || b == 15 || cc == 15 || d == 15) return make_error("pc in multiply");
    switch (form) {
    case kMla:
        return fmt::format("{{ uint32_t res = c->r[{}] * c->r[{}] + c->r[{}]; c->r[{}] = res;{} }}",
                           d, cc, b, a, s ? " rc_nz(c, res);" : "");
    case kMul:
        return fmt::format("{{ uint32_t res = c->r[{}] * c->r[{}]; c->r[{}] = res;{} }}", d, cc, a,
                           s ? " rc_nz(c, res);" : "");
    case kMls: return fmt::format("c->r[{}] = c->r[{}] - c->r[{}] * c->r[{}];", a, b, d, cc);
    default: break;
    }
    // Both factors are widened before multiplying, or the upper half would be lost. 0xFFFFFFFF
    // times 2 is 0xFFFFFFFFFFFFFFFE signed and 0x1FFFFFFFE unsigned. The signed product is cast to
    // uint64_t so that adding the accumulator wraps instead of overflowing a signed type.
    const std::string product =
        (w & (1u << 22))
            ? fmt::format("(uint64_t)((int64_t)(int32_t)c->r[{}] * (int64_t)(int32_t)c->r[{}])", d,
                          cc)
            : fmt::format("((uint64_t)c->r[{}] * (uint64_t)c->r[{}])", d, cc);
    // The accumulator sits in the same two registers as the result. It is read into res as a whole
    // before either half is written back.
    const std::string acc =
        (w & (1u << 21)) ? fmt::format(" + (((uint64_t)c->r[{}] << 32) | c->r[{}])", a, b) : "";
    return fmt::format(
        "{{ uint64_t res = {}{}; c->r[{}] = (uint32_t)res; c->r[{}] = (uint32_t)(res >> 32);{} }}",
        product, acc, b, a, s ? " c->n = (uint32_t)(res >> 63); c->z = res == 0;" : "");
}

// SMULxy, SMLAxy, SMMUL, SMMLA, SMMLS; nothing when the word is none of
// them (it then goes on to the class rules).
std::optional<Result<std::string>> translate_arm_halfword_multiply(uint32_t w) {
    const uint32_t a = bits(w, 19, 16), b = bits(w, 15, 12), cc = bits(w, 11, 8), d = bits(w, 3, 0);
    auto half = [](uint32_t reg, bool top) {
        return top ? fmt::format("(int32_t)(int16_t)(c->r[{}] >> 16)", reg)
                   : fmt::format("(int32_t)(int16_t)c->r[{}]", reg);
    };
    // Bit 5 picks the half of Rm and bit 6 the half of Rs. The product of two halves fits an
    // int32_t even at its extreme, -32768 * -32768 = 0x40000000.
    const std::string dh = half(d, (w >> 5) & 1);
    const std::string ch = half(cc, (w >> 6) & 1);
    const std::string product =
        fmt::format("(uint64_t)((int64_t)(int32_t)c->r[{}] * (int64_t)(int32_t)c->r[{}])", d, cc);
    // Adds half of the low word's range before the shift by 32, so the high word is rounded:
    // 0x180000000 gives 2 instead of 1.
    const std::string round = (w & (1u << 5)) ? " + 0x80000000u" : "";
    const bool bad = a == 15 || cc == 15 || d == 15;
    if ((w & 0x0FF00090) == 0x01600080) {
        if (bad) return Result<std::string>(make_error("pc in multiply"));
        return Result<std::string>(fmt::format("c->r[{}] = (uint32_t)({} * {});", a, dh, ch));
    }
    if ((w & 0x0FF00090) == 0x01000080) {
        if (bad || b == 15) return Result<std::string>(make_error("pc in multiply"));
        return Result<std::string>(
            fmt::format("c->r[{}] = (uint32_t)({} * {}) + c->r[{}];", a, dh, ch, b));
    }
    // Has to be tested before the accumulating form below. SMMUL is that encoding with 15 in the
    // addend field, and would be refused there as a use of pc.
    if ((w & 0x0FF0F0D0) == 0x0750F010) {
        if (bad) return Result<std::string>(make_error("pc in multiply"));
        return Result<std::string>(
            fmt::format("c->r[{}] = (uint32_t)(({}{}) >> 32);", a, product, round));
    }
    const bool mla = (w & 0x0FF000D0) == 0x07500010;
    const bool mls = (w & 0x0FF000D0) == 0x075000D0;
    if (mla || mls) {
        if (bad || b == 15) return Result<std::string>(make_error("pc in multiply"));
        return Result<std::string>(
            fmt::format("c->r[{}] = (uint32_t)((((uint64_t)c->r[{}] << 32) {} {}{}) >> 32);", a, b,
                        mla ? "+" : "-", product, round));
    }
    return std::nullopt;
}

// Data-processing words of classes 0 and 1.
Result<std::string> translate_arm_data_processing(const FunctionContext& fctx, uint32_t w,
                                                  uint32_t address, ControlFlow& out) {
    // Opcodes 8 to 11 are comparisons only when the S bit is set; with S clear the same bits
    // encode other instructions. emit_data_processing relies on this, as it writes flags for these
    // opcodes without looking at set_flags.
    if ((w & 0x01900000) == 0x01000000) return make_error(refuse_word("msr/misc insn", w));
    const uint32_t opcode = bits(w, 24, 21);
    const uint32_t rn = bits(w, 19, 16);
    // A register-shifted operand has bit 25 clear and bit 4 set. MOV and MVN (13 and 15) are let
    // through with Rn 15 because they don't read Rn.
    const bool reg_shift = !(w & (1u << 25)) && (w & (1u << 4));
    if (reg_shift && rn == 15 && opcode != 13 && opcode != 15)
        return make_error("pc base with register shift");
    auto operand = format_shifter_operand(fctx.thumb, w, address);
    if (!operand) return operand;
    // True when the operand is r14 with no shift. With opcode 13, S clear and Rd 15 it makes the
    // return form MOV pc, lr.
    const bool plain_lr = (w & 0x02000FFF) == 0x0000000E;
    return emit_data_processing(fctx.thumb, opcode, (w >> 20) & 1, rn, rd_of(w), *operand, address,
                                out, plain_lr);
}

}  // namespace

// The address is known during translation, so a read of pc becomes a number: ARM code at 0x1000
// reads 0x1008u. This serves reads only; the text is no place to assign to.
std::string arm_reg_text(uint32_t reg, bool thumb, uint32_t address) {
    if (reg == 15) return fmt::format("0x{:x}u", arm_pc_value(thumb, address));
    return fmt::format("c->r[{}]", reg);
}

// m is pasted in without brackets and may appear in both texts, so it has to be a plain name or
// another operand that binds tightly and has no side effects. The carry is the last bit shifted
// out: for LSL by 4 that is bit 28, for LSR by 4 bit 3.
ShiftText shift_by_immediate(std::string_view m, uint32_t type, uint32_t n) {
    switch (type & 3) {
    case 0:
        // An amount of 0 has a meaning per type. LSL leaves value and carry alone, LSR and ASR
        // mean a shift by 32, and ROR means a one-bit rotate through the carry. Each is written
        // out separately, since the general texts would shift by 32 or by n - 1 with n = 0.
        if (n == 0) return {std::string(m), "c->c"};
        return {fmt::format("({} << {})", m, n), fmt::format("(({} >> {}) & 1)", m, 32 - n)};
    case 1:
        if (n == 0) return {"0u", fmt::format("({} >> 31)", m)};
        return {fmt::format("({} >> {})", m, n), fmt::format("(({} >> {}) & 1)", m, n - 1)};
    case 2:
        if (n == 0) return {fmt::format("(uint32_t)((int32_t){} >> 31)", m), fmt::format("({} >> 31)", m)};
        return {fmt::format("(uint32_t)((int32_t){} >> {})", m, n),
                fmt::format("(({} >> {}) & 1)", m, n - 1)};
    default:
        if (n == 0) return {fmt::format("((c->c << 31) | ({} >> 1))", m), fmt::format("({} & 1)", m)};
        return {fmt::format("rc_ror({}, {})", m, n), fmt::format("(({} >> {}) & 1)", m, n - 1)};
    }
}

Result<std::string> format_shifter_operand(bool thumb, uint32_t w, uint32_t address) {
    if (w & (1u << 25)) {
        const uint32_t rot = bits(w, 11, 8) * 2;
        const uint32_t imm = bits(w, 7, 0);
        // Rotates the 8-bit value right by twice the field: 0xFF with field 4 rotates by 8 to
        // 0xFF000000, and the carry is then its bit 31, here 1. Rotation 0 keeps the old carry and
        // avoids a shift by 32.
        const uint32_t value = rot == 0 ? imm : (imm >> rot) | (imm << (32 - rot));
        const std::string carry = rot == 0 ? "c->c" : ((value >> 31) ? "1u" : "0u");
        return fmt::format("uint32_t op2 = 0x{:x}u; uint32_t sc = {};", value, carry);
    }
    const uint32_t rm = rm_of(w);
    static constexpr std::array<const char*, 4> kShiftFns = {"rc_lsl_c", "rc_lsr_c", "rc_asr_c",
                                                             "rc_ror_c"};
    if (w & (1u << 4)) {
        const uint32_t rs = bits(w, 11, 8);
        if (rm == 15 || rs == 15) return make_error("pc in register-shifted operand");
        // sc starts as the current carry and is passed by address, so it has to be declared before
        // the helper call that fills op2.
        return fmt::format("uint32_t sc = c->c; uint32_t op2 = {}(c->r[{}], c->r[{}], &sc);",
                           kShiftFns[bits(w, 6, 5)], rm, rs);
    }
    const ShiftText s = shift_by_immediate("m", bits(w, 6, 5), bits(w, 11, 7));
    return fmt::format("uint32_t m = {}; uint32_t op2 = {}; uint32_t sc = {};",
                       arm_reg_text(rm, thumb, address), s.value, s.carry);
}

Result<std::string> emit_data_processing(bool thumb, uint32_t opcode, bool set_flags, uint32_t rn,
                                         uint32_t rd, std::string_view operand, uint32_t address,
                                         ControlFlow& out, bool plain_lr) {
    // Leaves 0 to 16 as the possible numbers, so the default case of the switch below stands for
    // 16 alone.
    if (opcode > 16) opcode = 15;
    std::string text = fmt::format("{{ {}", operand);
    // Opcodes 13 and 15 work on op2 only, so n_ is declared just for the others. The operand text
    // has to come first because it opens the block with op2 and sc.
    if (opcode != 13 && opcode != 15)
        text += fmt::format(" uint32_t n_ = {};", arm_reg_text(rn, thumb, address));
    const char* s = set_flags ? "1" : "0";
    std::string expr;
    bool logical = true;
    switch (opcode) {
    case 0: expr = "n_ & op2"; break;
    case 1: expr = "n_ ^ op2"; break;
    // Subtraction is written as adding the complement plus one: 5 - 3 becomes 5 + 0xFFFFFFFC + 1,
    // which leaves 2 and carries out, matching ARM's carry of 1 for no borrow. The reversed forms
    // swap the operands, and the forms with carry pass c->c in place of the 1. logical is cleared
    // so that the shifter carry sc doesn't replace the carry of the addition.
    case 2: expr = fmt::format("rc_add(c, n_, ~op2, 1, {})", s); logical = false; break;
    case 3: expr = fmt::format("rc_add(c, op2, ~n_, 1, {})", s); logical = false; break;
    case 4: expr = fmt::format("rc_add(c, n_, op2, 0, {})", s); logical = false; break;
    case 5: expr = fmt::format("rc_add(c, n_, op2, c->c, {})", s); logical = false; break;
    case 6: expr = fmt::format("rc_add(c, n_, ~op2, c->c, {})", s); logical = false; break;
    case 7: expr = fmt::format("rc_add(c, op2, ~n_, c->c, {})", s); logical = false; break;
    case 8: expr = "n_ & op2"; break;
    case 9: expr = "n_ ^ op2"; break;
    case 10: expr = "rc_add(c, n_, ~op2, 1, 1)"; break;
    case 11: expr = "rc_add(c, n_, op2, 0, 1)"; break;
    case 12: expr = "n_ | op2"; break;
    case 13: expr = "op2"; break;
    case 14: expr = "n_ & ~op2"; break;
    case 15: expr = "~op2"; break;
    default: expr = "n_ | ~op2"; break;
    }
    // The four comparisons return before the checks on rd, since they write flags but no register.
    if (opcode == 8 || opcode == 9) {
        text += fmt::format(" uint32_t res = {}; rc_nz(c, res); c->c = sc; }}", expr);
        out.falls_through = true;
        return text;
    }
    if (opcode == 10 || opcode == 11) {
        text += fmt::format(" (void){}; }}", expr);
        out.falls_through = true;
        return text;
    }
    text += fmt::format(" uint32_t res = {};", expr);
    if (set_flags) {
        // Comes after res in the text, so an operand that reads c->c still sees the carry from
        // before this instruction.
        if (logical) text += " rc_nz(c, res); c->c = sc;";
        if (rd == 15) return make_error("flag-setting write to pc");
    } else if (rd == 15) {
        // A move of lr to pc becomes a C return. falls_through is not set, so nothing is queued
        // behind it unless the instruction is conditional.
        if (opcode == 13 && plain_lr) return text + " (void)res; return; }";
        return make_error("write to pc by data processing");
    }
    text += fmt::format(" c->r[{}] = res; }}", rd);
    out.falls_through = true;
    return text;
}

Result<std::string> translate_arm_instruction(const FunctionContext& fctx, uint32_t w,
                                              uint32_t address, ControlFlow& out) {
    // Condition 15 is no condition but a separate encoding space. It has to be settled first,
    // because the masks further down ignore these bits and would read such words as ordinary
    // instructions.
    const uint32_t cond = w >> 28;
    const uint32_t cls = bits(w, 27, 25);
    if (cond == 15) {
        const uint32_t top = w & 0xFFFFFFF0;
        // Comment-only texts are braced so that they stay a statement of
        // their own under a condition.
        if (top == 0xF57FF040 || top == 0xF57FF050 || top == 0xF57FF060) {
            out.falls_through = true;
            return std::string("{ /* barrier */ }");
        }
        if ((w & 0xFD70F000) == 0xF550F000) {
            out.falls_through = true;
            return std::string("{ /* pld */ }");
        }
        if ((w & 0xFE000000) == 0xFA000000) return translate_arm_branch(fctx, w, address, out);
        // The mask drops the register fields but keeps bit 6, which is clear for the 64-bit
        // register forms. The 128-bit forms therefore go on to the NEON refusal.
        const uint32_t neon = w & 0xFFB00F50;
        if (neon == 0xF2000D00 || neon == 0xF2200D00 || neon == 0xF3000D10) {
            out.falls_through = true;
            return neon_float_text(w);
        }
        if (w >= 0xF2000000 && w <= 0xF4FFFFFF) return make_error("NEON");
        return make_error(refuse_word("unconditional-space insn", w));
    }
    // Must come before the class rules: these words also look like opcode 9 with S clear, which
    // translate_arm_data_processing refuses.
    if ((w & 0x0FFFFF00) == 0x0320F000) {
        out.falls_through = true;
        return std::string("{ /* hint */ }");
    }
    if (cls == 5) return translate_arm_branch(fctx, w, address, out);
    if ((w & 0x0FFFFFD0) == 0x012FFF10) return translate_arm_branch_register(fctx, w, address, out);
    // Matches ADD pc, pc, Rm, LSL #2 and LDR pc, [pc, Rm, LSL #2], the two table jumps. The first
    // would otherwise end in the refusal of writes to pc.
    if ((w & 0x0FFFFFF0) == 0x008FF100 || (w & 0x0FFFFFF0) == 0x079FF100)
        return translate_arm_switch(fctx, w, address, out);
    for (const SimpleRow& row : kSimpleRows) {
        if ((w & row.mask) == row.value) {
            out.falls_through = true;
            return row.emit(w);
        }
    }
    // LDREX and STREX have bits 7..4 equal to 1001 like the multiplies, so they are taken out
    // before class 0 sends them to translate_arm_multiply.
    if ((w & 0x0FF00FFF) == 0x01900F9F) {  // LDREX
        out.falls_through = true;
        return fmt::format("c->r[{}] = rc_rd32(c, c->r[{}]);", rd_of(w), bits(w, 19, 16));
    }
    // Writing 0 to Rd reports success, so a retry loop that tests it leaves after one pass.
    if ((w & 0x0FF00FF0) == 0x01800F90) {  // STREX always succeeds
        out.falls_through = true;
        return fmt::format("{{ rc_wr32(c, c->r[{}], c->r[{}]); c->r[{}] = 0; }}", bits(w, 19, 16),
                           rm_of(w), rd_of(w));
    }
    // The helpers wrapped by this don't receive out. A successful result marks the instruction as
    // running on to the next one, while a refusal leaves out untouched.
    auto continuing = [&out](Result<std::string> r) {
        if (r) out.falls_through = true;
        return r;
    };
    if ((w & 0x0F8003F0) == 0x06800070) return continuing(translate_extend(w));
    if ((w & 0x0FA00070) == 0x07A00050) return continuing(translate_bitfield_extract(w));
    if ((w & 0x0FE00070) == 0x07C00010) return continuing(translate_bitfield_insert(w));
    for (const SimpleRow& row : kByteReverseRows) {
        if ((w & row.mask) == row.value) {
            out.falls_through = true;
            return row.emit(w);
        }
    }
    // An empty optional means the word is something else and goes on to the class rules, whereas
    // an error inside it is final. In class 0 these words have bit 4 clear and would be refused as
    // misc.
    if (auto hm = translate_arm_halfword_multiply(w)) return continuing(std::move(*hm));
    switch (cls) {
    case 0:
        // Bits 7 and 4 both set can't be a shifter operand, as a register shift has bit 7 clear.
        // Bits 6..5 then separate multiplies (0) from the halfword and doubleword transfers.
        if ((w & 0x90) == 0x90) {
            if (bits(w, 6, 5) == 0) return continuing(translate_arm_multiply(w));
            return translate_arm_extra_load_store(fctx, w, address, out);
        }
        if ((w & 0x01900000) == 0x01000000) return make_error(refuse_word("misc insn", w));
        return translate_arm_data_processing(fctx, w, address, out);
    case 1: return translate_arm_data_processing(fctx, w, address, out);
    case 2:
    case 3: return translate_arm_load_store(fctx, w, address, out);
    case 4: return translate_arm_load_store_multiple(w, address, out);
    case 6:
    case 7:
        // Bits 11..9 equal to 101 select coprocessors 10 and 11, the VFP ones. Other coprocessor
        // words end in the refusal below.
        if ((w & 0x0E000E00) == 0x0C000A00 || (w & 0x0F000E00) == 0x0E000A00)
            return translate_vfp_instruction(*fctx.tctx, fctx.thumb, w, address, out);
        if (cls == 7 && (w & (1u << 24))) return make_error("svc");
        break;
    default: break;
    }
    return make_error(refuse_word("unknown insn", w));
}

}  // namespace qvx
