/*
 * Turns one VFP word into the text of a single C statement acting on the state c: its core
 * registers, flags, fpscr and the word array ext. The entry point picks a group from fixed bits,
 * the group's function decodes register numbers with regs_of and builds an expression, and the
 * store helper usually wraps it with the destination. A single register is one ext word, while
 * double d covers ext[2 * d] and ext[2 * d + 1]. Statements with several steps are braced so that
 * a condition written in front governs them whole. Encodings that are not handled give an error
 * instead of text.
 */
#include "translate/vfp_translate.h"
#include "translate/instruction_bits.h"

#include <fmt/format.h>

#include <vector>

namespace qvx {
namespace {

// Register numbers of a VFP word in both precisions.
struct VfpRegs {
    uint32_t sd, sn, sm;  // single: 2 * V + bit
    uint32_t dd, dn, dm;  // double: 16 * bit + V
};

// The extra bit is the lowest bit of a single's number but the highest of a double's. With field 3
// and extra bit 1 the single is 2 * 3 + 1 = 7 and the double is 16 + 3 = 19.
VfpRegs regs_of(uint32_t w) {
    const uint32_t vd = bits(w, 15, 12), vn = bits(w, 19, 16), vm = bits(w, 3, 0);
    const uint32_t d = bits(w, 22, 22), n = bits(w, 7, 7), m = bits(w, 5, 5);
    return {2 * vd + d, 2 * vn + n, 2 * vm + m, 16 * d + vd, 16 * n + vn, 16 * m + vm};
}

// The arguments s and d are the two numberings of the same field, and dbl decides which one is
// used.
std::string operand(bool dbl, uint32_t s, uint32_t d) {
    return dbl ? fmt::format("rc_getd(c, {})", d) : fmt::format("c->ext[{}]", s);
}

const char* suffix(bool dbl) { return dbl ? "d" : "s"; }

// VMRS, VMSR and the 32-bit VMOVs between a core register and a VFP word.
Result<std::string> translate_transfer(uint32_t w) {
    const uint32_t rt = bits(w, 15, 12);
    const bool to_core = (w >> 20) & 1;
    // This form carries 15 in the rt field to mean the flags, so it must be matched before rt ==
    // 15 is refused below. An fpscr of 0x60000000 sets z and c and clears n and v.
    if ((w & 0x0EFFFBFF) == 0x0EF1FA10)
        return std::string(
            "{ uint32_t f = c->fpscr; c->n = f >> 31; c->z = (f >> 30) & 1; c->c = (f >> 29) & 1; "
            "c->v = (f >> 28) & 1; }");
    if (rt == 15) return make_error("VFP transfer with pc");
    if ((w & 0x0EFF0BFF) == 0x0EE10A10) return fmt::format("c->fpscr = c->r[{}];", rt);
    if ((w & 0x0EFF0BFF) == 0x0EF10A10) return fmt::format("c->r[{}] = c->fpscr;", rt);
    uint32_t index = 0;
    // The first pattern names one ext word directly. The second names half of a double, chosen by
    // bit 21: d5 with that bit set is ext[2 * 5 + 1] = ext[11].
    if ((w & 0x0EE00B7F) == 0x0E000A10) index = regs_of(w).sn;
    else if ((w & 0x0EC00B7F) == 0x0E000B10) index = 2 * regs_of(w).dn + bits(w, 21, 21);
    else return make_error("VFP transfer (NEON scalar)");
    if (to_core) return fmt::format("c->r[{}] = c->ext[{}];", rt, index);
    return fmt::format("c->ext[{}] = c->r[{}];", index, rt);
}

// VFPExpandImm of the eight immediate bits.
uint64_t expand_immediate(uint32_t imm8, bool dbl) {
    // Bit 7 is the sign, bit 6 gives the inverted top exponent bit and its plain copies below, and
    // the other six bits end the exponent and start the fraction. For imm8 0x70, b is 1 and rest
    // is 0x30, so the single is 0x3E000000 | 0x01800000 = 0x3F800000, which is 1.0; the double
    // comes out as 0x3FF0000000000000.
    const uint64_t a = imm8 >> 7, b = (imm8 >> 6) & 1, rest = imm8 & 0x3F;
    if (dbl) return a << 63 | (b ^ 1) << 62 | (b ? 0x3FC0000000000000ull : 0) | rest << 48;
    return a << 31 | (b ^ 1) << 30 | (b ? 0x3E000000u : 0) | rest << 19;
}

// The opc 11 group with op = 1: register moves, unary operations, compares
// and conversions.
Result<std::string> translate_other(uint32_t w, bool dbl, const VfpRegs& r) {
    const uint32_t opc2 = bits(w, 19, 16);
    const bool e = (w >> 7) & 1;
    const std::string d = operand(dbl, r.sd, r.dd);
    const std::string m = operand(dbl, r.sm, r.dm);
    const char* sfx = suffix(dbl);
    switch (opc2) {
    case 0:
        return vfp_store_text(w, dbl, e ? fmt::format("rc_fabs_{}({})", sfx, m) : m);
    case 1:
        return vfp_store_text(w, dbl, e ? fmt::format("rc_fsqrt_{}({})", sfx, m) : vfp_neg_text(dbl, m));
    // opc2 5 compares with zero, so the Vm field is ignored and a zero pattern of the right width
    // stands in its place.
    case 4:
    case 5:
        // VCMP and VCMPE alike: only the top four bits of fpscr change.
        return fmt::format("c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_{}({}, {});", sfx, d,
                           opc2 == 5 ? (dbl ? "0ull" : "0u") : m);
    case 7:
        if (!e) break;
        // The size bit gives the precision of the source and the destination has the other one.
        // vfp_store_text assumes the same precision for both, so the store is written out here.
        if (dbl) return fmt::format("c->ext[{}] = rc_dtos({});", r.sd, m);
        return fmt::format("rc_setd(c, {}, rc_stod({}));", r.dd, m);
    case 8:
        // The integer source is a single register whatever the precision of the result, hence r.sm
        // and not m.
        return vfp_store_text(
            w, dbl, fmt::format("rc_{}_{}(c->ext[{}])", e ? "sitof" : "uitof", sfx, r.sm));
    // The integer result goes to a single register even when the source is a double, so r.sd is
    // used directly.
    case 12:
    case 13:
        // E = 1 rounds toward zero (VCVT), E = 0 by fpscr (VCVTR).
        return fmt::format("c->ext[{}] = rc_{}_{}({}, {});", r.sd, opc2 == 13 ? "ftosi" : "ftoui",
                           sfx, m, e ? 1 : 0);
    default: break;
    }
    return make_error("VFP convert (fixed point / half)");
}

Result<std::string> translate_data_processing(uint32_t w) {
    const bool dbl = (w >> 8) & 1;
    const VfpRegs r = regs_of(w);
    // The mask 0xB leaves out bit 22, which belongs to the destination register number. Bits 23,
    // 21 and 20 remain and give the values 0 to 3 and 8 to 11.
    const uint32_t opc = (w >> 20) & 0xB;
    const bool op = (w >> 6) & 1;
    const std::string d = operand(dbl, r.sd, r.dd);
    const std::string n = operand(dbl, r.sn, r.dn);
    const std::string m = operand(dbl, r.sm, r.dm);
    switch (opc) {
    case 0:
    case 1: {
        // The multiply-accumulate family from separate multiply and add
        // (two roundings, as the architecture's non-fused forms do).
        const std::string p = vfp_binary_text("mul", dbl, n, m);
        // opc chooses the sign of the accumulator and op the sign of the product, so opc 1 with op
        // set gives -d + -(n * m).
        const std::string acc = opc == 1 ? vfp_neg_text(dbl, d) : d;
        return vfp_store_text(w, dbl, vfp_binary_text("add", dbl, acc, op ? vfp_neg_text(dbl, p) : p));
    }
    case 2: {
        const std::string p = vfp_binary_text("mul", dbl, n, m);
        return vfp_store_text(w, dbl, op ? vfp_neg_text(dbl, p) : p);
    }
    case 3: return vfp_store_text(w, dbl, vfp_binary_text(op ? "sub" : "add", dbl, n, m));
    case 8:
        if (!op) return vfp_store_text(w, dbl, vfp_binary_text("div", dbl, n, m));
        break;
    case 11:
        if (!op) {
            // The eight immediate bits lie in the fields that otherwise hold Vn and Vm, high half
            // first.
            const uint64_t value = expand_immediate(bits(w, 19, 16) << 4 | bits(w, 3, 0), dbl);
            return vfp_store_text(w, dbl, dbl ? fmt::format("0x{:x}ull", value) : fmt::format("0x{:x}u", value));
        }
        return translate_other(w, dbl, r);
    default: break;
    }
    return make_error(fmt::format("VFP data op {:08x}", w));
}

std::string word_load(uint32_t index, uint32_t offset) {
    return fmt::format(" c->ext[{}] = rc_rd32(c, ea + {});", index, offset);
}
std::string word_store(uint32_t index, uint32_t offset) {
    return fmt::format(" rc_wr32(c, ea + {}, c->ext[{}]);", offset, index);
}

// VLDR, VSTR, VLDM, VSTM, VPUSH, VPOP and the two-register VMOV.
Result<std::string> translate_load_store(const TranslationContext& tctx, bool thumb, uint32_t w,
                                         uint32_t address) {
    const bool dbl = (w >> 8) & 1;
    const VfpRegs r = regs_of(w);
    const uint32_t rn = bits(w, 19, 16);
    const bool pre = (w >> 24) & 1, up = (w >> 23) & 1, wb = (w >> 21) & 1, load = (w >> 20) & 1;
    const uint32_t imm8 = bits(w, 7, 0);
    const uint32_t e = 4 * imm8;
    const char sign = up ? '+' : '-';

    // The two-register moves have pre, up and wb clear, so the mode check further down would
    // refuse them if they were not taken out first. Setting bit 8 lets one comparison match both
    // precisions.
    if (((w | 0x100) & 0x0DE00BD0) == 0x0C400B10) {
        const uint32_t rt = bits(w, 15, 12), rt2 = bits(w, 19, 16);
        const uint32_t w0 = dbl ? 2 * r.dm : r.sm;
        // A single move uses sm and the register after it, and s31 has none after it.
        if (rt == 15 || rt2 == 15 || (!dbl && r.sm == 31)) return make_error("bad two-register vmov");
        if (load)
            return fmt::format(
                "{{ uint32_t a_ = c->ext[{}], b_ = c->ext[{}]; c->r[{}] = a_; c->r[{}] = b_; }}", w0,
                w0 + 1, rt, rt2);
        // Braced: two statements must stay one under a condition.
        return fmt::format("{{ c->ext[{}] = c->r[{}]; c->ext[{}] = c->r[{}]; }}", w0, rt, w0 + 1, rt2);
    }
    // From here both precisions are a run of ext words; d8 starts at word 16.
    const uint32_t first = dbl ? 2 * r.dd : r.sd;

    if (pre && !wb) {
        const uint32_t words = dbl ? 2 : 1;
        if (rn == 15) {
            if (!load) return make_error("vstr to pc");
            // Reading pc gives an address ahead of the instruction, and in Thumb it is first
            // aligned to a word: 0x1002 gives 0x1004, while an ARM instruction at 0x1000 gives
            // 0x1008.
            const uint32_t pc = thumb ? (address & ~3u) + 4 : address + 8;
            const uint32_t a = up ? pc + e : pc - e;
            // The end is computed in 64 bits because a literal near the top of the address space
            // would otherwise wrap to a small number and pass the limit.
            if (a < tctx.image->text_addr || uint64_t{a} + 4 * words > tctx.code_limit)
                return make_error("VFP literal outside __TEXT");
            std::string text;
            for (uint32_t i = 0; i < words; ++i) {
                auto v = image_try_read_u32(*tctx.image, a + 4 * i);
                if (!v) return make_error("VFP literal unreadable");
                text += fmt::format("c->ext[{}] = 0x{:x}u; ", first + i, *v);
            }
            text += "/* literal */";
            return words == 1 ? text : "{ " + text + " }";
        }
        std::string text = fmt::format("{{ uint32_t ea = c->r[{}] {} 0x{:x}u;", rn, sign, e);
        for (uint32_t i = 0; i < words; ++i) text += load ? word_load(first + i, 4 * i) : word_store(first + i, 4 * i);
        return text + " }";
    }

    // Only two modes pass: decrement before with writeback, and increment after with or without
    // it.
    const bool decrement_before = pre && wb && !up;
    const bool increment_after = !pre && up;
    if (rn == 15 || !(decrement_before || increment_after)) return make_error("VFP load/store mode");
    // A double takes two words, so an odd word count is not a plain list of doubles.
    if (dbl && (imm8 & 1)) return make_error("fldmx/fstmx");
    // The limits count ext words: 64 for the 32 doubles, 32 for the singles. An empty list is
    // refused too.
    if (imm8 == 0 || first + imm8 > (dbl ? 64u : 32u)) return make_error("VFP register list out of range");
    const std::string base = decrement_before ? fmt::format("c->r[{}] - {}u", rn, e) : fmt::format("c->r[{}]", rn);
    std::string text = fmt::format("{{ uint32_t ea = {};", base);
    for (uint32_t i = 0; i < imm8; ++i) text += load ? word_load(first + i, 4 * i) : word_store(first + i, 4 * i);
    // The base changes last, after ea was taken from its old value. Pushing d8 and d9 has imm8 4
    // and e 16: ea is r13 - 16, ext[16] to ext[19] go to ea + 0 to ea + 12, and then r13 drops by
    // 16.
    if (wb) text += fmt::format(" c->r[{}] = c->r[{}] {} {}u;", rn, rn, sign, e);
    return text + " }";
}

}  // namespace

// The result is an expression without a semicolon, so calls can nest, as when a product becomes an
// argument of an add.
std::string vfp_binary_text(std::string_view op, bool dbl, std::string_view a, std::string_view b) {
    return fmt::format("rc_f{}_{}({}, {})", op, suffix(dbl), a, b);
}

std::string vfp_neg_text(bool dbl, std::string_view x) { return fmt::format("rc_fneg_{}({})", suffix(dbl), x); }

// This closes the statement. x must already have the precision dbl states, and only the
// destination field of word is read.
std::string vfp_store_text(uint32_t word, bool dbl, std::string_view x) {
    const VfpRegs r = regs_of(word);
    if (dbl) return fmt::format("rc_setd(c, {}, {});", r.dd, x);
    return fmt::format("c->ext[{}] = {};", r.sd, x);
}

Result<std::string> translate_vfp_instruction(const TranslationContext& tctx, bool thumb, uint32_t word,
                                              uint32_t address, ControlFlow& out) {
    // Every VFP statement continues; refusals make the flag irrelevant.
    out.falls_through = true;
    // The masks leave out the condition bits 31 to 28, so a condition is not reflected in the text
    // and is left to the caller. Bit 4 separates transfers from data processing.
    if ((word & 0x0F000E10) == 0x0E000A10) return translate_transfer(word);
    if ((word & 0x0F000E10) == 0x0E000A00) return translate_data_processing(word);
    if ((word & 0x0E000E00) == 0x0C000A00) return translate_load_store(tctx, thumb, word, address);
    return make_error(fmt::format("unknown insn {:08x}", word));
}

std::string neon_float_text(uint32_t word) {
    const uint32_t dd = ((word >> 22) & 1) * 16 + ((word >> 12) & 0xF);
    const uint32_t dn = ((word >> 7) & 1) * 16 + ((word >> 16) & 0xF);
    const uint32_t dm = ((word >> 5) & 1) * 16 + (word & 0xF);
    // The mask clears the register bits and keeps the operation. Whatever is neither the add nor
    // the sub pattern is written as mul, so a caller must pass only the three supported forms.
    const uint32_t form = word & 0xFFB00F50;
    const char* op = form == 0xF2000D00 ? "add" : form == 0xF2200D00 ? "sub" : "mul";
    // Both lanes are read before either is written: the destination may be a source.
    return fmt::format(
        "{{ uint32_t n0 = c->ext[{}], n1 = c->ext[{}], m0 = c->ext[{}], m1 = c->ext[{}]; "
        "c->ext[{}] = rc_n{}_s(n0, m0); c->ext[{}] = rc_n{}_s(n1, m1); }}",
        2 * dn, 2 * dn + 1, 2 * dm, 2 * dm + 1, 2 * dd, op, 2 * dd + 1, op);
}

}  // namespace qvx
