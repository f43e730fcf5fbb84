// The 32-bit Thumb-2 forms: a decode table by instruction group, most
// groups re-encoded as ARM words, data processing through the ARM
// data-processing emitter, and own templates where no ARM word matches.
#include <fmt/format.h>

#include <array>

#include "translate/arm_branch.h"
#include "translate/arm_translate.h"
#include "translate/thumb_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

// Thumb data-processing op -> ARM operation; -1: refused.
constexpr std::array<int, 16> kDataOps = {0, 14, 12, 16, 1, -1, -1, -1, 4, -1, 5, 6, -1, 2, 3, -1};

// Fills ti from a text result and the flow it was made with.
Result<TranslatedInstruction> finish(Result<std::string> r, ControlFlow& flow) {
    // The emitter passed as the first argument fills the caller's flow, and flow arrives by
    // reference, so it is read here only after that call has ended, whatever the argument order.
    // Its successors are moved out, so a caller must not use flow afterwards.
    if (!r) return make_error(r.error());
    TranslatedInstruction ti;
    ti.length = 4;
    ti.text = std::move(*r);
    ti.successors = std::move(flow.successors);
    ti.falls_through = flow.falls_through;
    return ti;
}

// For text that jumps to no label: successors stay empty, and falls is false only where control
// does not reach the next instruction.
Result<TranslatedInstruction> text_of(std::string t, bool falls = true) {
    TranslatedInstruction ti;
    ti.length = 4;
    ti.text = std::move(t);
    ti.falls_through = falls;
    return ti;
}

// word is an ARM encoding of the same operation, while a stays the Thumb address. translate_as_arm
// fills in text and flow but not the length, so the 4 set here survives.
Result<TranslatedInstruction> as_arm(const FunctionContext& fctx, uint32_t word, uint32_t a) {
    TranslatedInstruction ti;
    ti.length = 4;
    if (auto st = translate_as_arm(fctx, word, a, ti); !st) return make_error(st.error());
    return ti;
}

// S:I1:I2:imm10:imm11:0 of B.W and BL.
uint32_t branch_offset(uint32_t h1, uint32_t h2) {
    const uint32_t s = bits(h1, 10, 10);
    const uint32_t i1 = 1 ^ (bits(h2, 13, 13) ^ s), i2 = 1 ^ (bits(h2, 11, 11) ^ s);
    return sign_extend(s << 24 | i1 << 23 | i2 << 22 | bits(h1, 9, 0) << 12 | bits(h2, 10, 0) << 1, 25);
}

Result<TranslatedInstruction> branch_group(const FunctionContext& fctx, uint32_t a, uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    const TranslationContext& tctx = *fctx.tctx;
    // Bits 14 and 12 of the second halfword choose the form: neither set is a conditional branch
    // or a control instruction, 12 alone is B.W, both are BL, and 14 alone is BLX, which lands in
    // default.
    switch ((h2 >> 12) & 5) {
    case 0: {
        const uint32_t cond = bits(h1, 9, 6);
        if (cond <= 13) {
            // Here the two J bits go in as stored, without the XOR that branch_offset undoes, and
            // the bit from position 11 ranks above the one from 13. F43F AFFE gives 0x1FFFFC in 21
            // bits, which is -4.
            const uint32_t off = sign_extend(bits(h1, 10, 10) << 20 | bits(h2, 11, 11) << 19 |
                                                 bits(h2, 13, 13) << 18 | bits(h1, 5, 0) << 12 |
                                                 bits(h2, 10, 0) << 1,
                                             21);
            ControlFlow flow;
            auto r = finish(emit_thumb_branch(fctx, a + 4 + off, a, flow), flow);
            // The text is an unconditional jump; the condition travels beside it in the result.
            // Values 14 and 15 in this field are no conditions, which leaves them free for the
            // control instructions below.
            if (r) r->condition = cond;
            return r;
        }
        // Hints and barriers generate no C code. A lone comment is no statement, so a condition in
        // front needs the braces that one_statement adds.
        if (h1 == 0xF3AF && (h2 & 0xFF00) == 0x8000) return text_of("/* hint */");
        if (h1 == 0xF3BF && (h2 & 0xFF00) == 0x8F00) return text_of("/* barrier */");
        if (h1 == 0xF3EF && (h2 & 0xF0FF) == 0x8000)
            // The mode bits read as user mode, as for the ARM MRS: the
            // processor returns them in Thumb state too.
            return text_of(fmt::format(
                "c->r[{}] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;",
                bits(h2, 11, 8)));
        // Each flag is stored as exactly 0 or 1, because the MRS text above shifts flags into
        // place without masking them. A value of 0x60000000 sets z and c and clears n and v.
        if ((w & 0xF7F0FFFF) == 0xF3808800)
            return text_of(fmt::format(
                "{{ uint32_t v = c->r[{}]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; "
                "c->v = (v >> 28) & 1; }}",
                bits(h1, 3, 0)));
        return make_error(fmt::format("Thumb-2 control {:08x}", w));
    }
    case 1: {
        ControlFlow flow;
        return finish(emit_thumb_branch(fctx, a + 4 + branch_offset(h1, h2), a, flow), flow);
    }
    case 5: {
        const uint32_t target = a + 4 + branch_offset(h1, h2);
        // The return address is the next instruction with bit 0 set to mark Thumb state: a call at
        // 0x1000 passes 0x1005.
        auto call = emit_call(tctx, target, true, (a + 4) | 1);
        if (!call) return make_error(call.error());
        // Nothing follows a call that never returns but the literal pool.
        return text_of(std::move(*call), !is_noreturn_import(tctx, target));
    }
    default: {
        // BLX switches to ARM code, whose addresses are multiples of 4. Bit 0 of h2 would become
        // bit 1 of the offset, so it must be clear, and the base is rounded down: at 0x1002 the
        // base is 0x1004, not 0x1006.
        if (h2 & 1) return make_error("bad blx");
        const uint32_t target = ((a + 4) & ~3u) + (branch_offset(h1, h2) & ~3u);
        auto call = emit_call(tctx, target, true, (a + 4) | 1);
        if (!call) return make_error(call.error());
        return text_of(std::move(*call), !is_noreturn_import(tctx, target));
    }
    }
}

Result<TranslatedInstruction> plain_immediate(const FunctionContext& fctx, uint32_t a, uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    const uint32_t rn = bits(h1, 3, 0), rd = bits(h2, 11, 8);
    // In this group the 12 bits are a plain number and do not go through thumb_expand_imm. The
    // 16-bit moves put four more bits on top: F241 2034 has 1 in the low nibble of h1 and 0x234 in
    // the rest, so imm16 is 0x1234.
    const uint32_t imm12 = bits(h1, 10, 10) << 11 | bits(h2, 14, 12) << 8 | bits(h2, 7, 0);
    const uint32_t imm16 = bits(h1, 3, 0) << 12 | imm12;
    const uint32_t lsb = bits(h2, 14, 12) << 2 | bits(h2, 7, 6), top = bits(h2, 4, 0);
    switch (bits(h1, 8, 4)) {
    case 0:
    case 10: {
        const bool add = bits(h1, 8, 4) == 0;
        if (rn != 15)
            return text_of(fmt::format("c->r[{}] = c->r[{}] {} 0x{:x}u;", rd, rn, add ? "+" : "-", imm12));
        // With pc as base the result is known now and becomes a constant. The pc reads as a + 4
        // rounded down to a multiple of 4, which equals this expression: both 0x1000 and 0x1002
        // give 0x1004.
        const uint32_t base = (a & ~3u) + 4;
        return text_of(fmt::format("c->r[{}] = 0x{:x}u;", rd, add ? base + imm12 : base - imm12));
    }
    case 4: return text_of(fmt::format("c->r[{}] = 0x{:x}u;", rd, imm16));
    case 12: return text_of(fmt::format("c->r[{}] = (c->r[{}] & 0xFFFFu) | 0x{:x}u;", rd, rd, imm16 << 16));
    // top is the width minus one for the two extracts and the highest bit for the insert. ARM
    // keeps the same value in its own field, so no conversion is needed, and a source of 15 means
    // "clear the field" in both encodings.
    case 20: return as_arm(fctx, 0xE7A00050 | top << 16 | rd << 12 | lsb << 7 | rn, a);
    case 22: return as_arm(fctx, 0xE7C00010 | top << 16 | rd << 12 | lsb << 7 | rn, a);
    case 28: return as_arm(fctx, 0xE7E00050 | top << 16 | rd << 12 | lsb << 7 | rn, a);
    default: return make_error("Thumb-2 saturate");
    }
}

Result<TranslatedInstruction> dual_exclusive_table(const FunctionContext& fctx, uint32_t a, uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    const uint32_t rn = bits(h1, 3, 0), rt = bits(h2, 15, 12), rt2 = bits(h2, 11, 8);
    const uint32_t imm8 = bits(h2, 7, 0);
    // Either indexing or writeback marks a dual load or store. With both bits clear the same space
    // holds the exclusives and table branches handled further down.
    if (bits(h1, 8, 8) || bits(h1, 5, 5)) {
        const bool p = bits(h1, 8, 8), wb = bits(h1, 5, 5), load = bits(h1, 4, 4);
        const char* sign = bits(h1, 7, 7) ? "+" : "-";
        std::string base;
        if (rn == 15) {
            if (wb || !load) return make_error("pc-relative dual store / writeback");
            if (rt == 15 || rt2 == 15) return make_error("pc in dual access");
            base = fmt::format("0x{:x}u", (a + 4) & ~3u);
        } else {
            if (rt == 15 || rt2 == 15) return make_error("pc in dual access");
            base = fmt::format("c->r[{}]", rn);
        }
        // Without pre-indexing the access uses the bare base, and the offset appears only in the
        // writeback text. The immediate counts words, so 2 means 8 bytes.
        const std::string ea = p ? fmt::format("{} {} 0x{:x}u", base, sign, imm8 * 4) : base;
        const std::string wbt =
            wb ? fmt::format(" c->r[{}] = c->r[{}] {} 0x{:x}u;", rn, rn, sign, imm8 * 4) : std::string();
        if (!load)
            return text_of(fmt::format("{{ uint32_t ea = {}; rc_wr32(c, ea, c->r[{}]); rc_wr32(c, ea + 4, c->r[{}]);{} }}",
                                       ea, rt, rt2, wbt));
        // Both words are read before a register changes, since the base may also be a destination:
        // loading r0 and r1 from the address in r0 would otherwise take the second word from a
        // wrong place.
        return text_of(fmt::format(
            "{{ uint32_t ea = {}; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4);{} c->r[{}] = v0; c->r[{}] = v1; }}",
            ea, wbt, rt, rt2));
    }
    if ((h1 & 0xFFF0) == 0xE840)
        return text_of(fmt::format("{{ rc_wr32(c, c->r[{}] + 0x{:x}u, c->r[{}]); c->r[{}] = 0; }}", rn, imm8 * 4,
                                   rt, rt2));
    if ((h1 & 0xFFF0) == 0xE850)
        return text_of(fmt::format("c->r[{}] = rc_rd32(c, c->r[{}] + 0x{:x}u);", rt, rn, imm8 * 4));
    if ((h1 & 0xFFF0) == 0xE8D0 && (h2 & 0xFFE0) == 0xF000) {
        if (rn != 15) return make_error("table branch off a register");
        // The targets are keyed by the address of the branch itself. Without an entry the
        // instruction is refused, because its cases cannot be listed.
        auto targets = fctx.tctx->switch_targets.find(a);
        if (targets == fctx.tctx->switch_targets.end()) return make_error("table branch without a table");
        const uint32_t rm = bits(h2, 3, 0);
        const bool half = bits(h2, 4, 4);
        TranslatedInstruction ti;
        ti.length = 4;
        ti.text = fmt::format("switch (c->r[{}]) {{", rm);
        for (size_t i = 0; i < targets->second.size(); ++i) {
            // Bit 0 is only the Thumb mark, so it is dropped before the address becomes a label.
            // The target must lie in this function because a C goto cannot reach a label in
            // another one.
            const uint32_t t = targets->second[i] & ~1u;
            if (!inside(fctx, t)) return make_error("switch case outside function");
            ti.successors.push_back(t);
            ti.text += fmt::format(" case {}: goto L_{:x};", i, t);
        }
        // An index past the known cases still reads the table as the
        // hardware does; the bytes after the instruction are the table, not
        // code, so nothing falls through.
        const uint32_t table = a + 4;
        // Table entries hold half the distance from the table's start, hence the doubling: an
        // entry of 5 leads to table + 10. Halfword entries also need the index doubled; byte
        // entries use it as it is.
        if (half)
            ti.text += fmt::format(" default: rc_call(c, (0x{:x}u + 2u * rc_rd16(c, 0x{:x}u + 2u * c->r[{}])) | 1u); return;",
                                   table, table, rm);
        else
            ti.text += fmt::format(" default: rc_call(c, (0x{:x}u + 2u * rc_rd8(c, 0x{:x}u + c->r[{}])) | 1u); return;",
                                   table, table, rm);
        ti.text += " }";
        ti.falls_through = false;
        return ti;
    }
    return make_error("Thumb-2 exclusive (byte / half / dual)");
}

Result<TranslatedInstruction> single_load_store(const FunctionContext& fctx, uint32_t a, uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    // A set sign bit on a store has no meaning for plain transfers; this space holds the NEON
    // element and structure transfers, which ARM places under F4 with the same lower fields.
    if ((h1 & 0xF910) == 0xF900) return as_arm(fctx, 0xF4000000 | (w & 0xEFFFFF), a);
    ThumbTransfer t;
    t.load = bits(h1, 4, 4);
    const bool is_signed = bits(h1, 8, 8);
    // The kinds index kKinds in thumb_translate.cpp: 0 word, 1 byte, 2 halfword, 3 and 4 the
    // sign-extended byte and halfword. A word fills the register, so a signed word load does not
    // exist.
    switch (bits(h1, 6, 5)) {
    case 0: t.kind = is_signed ? 3 : 1; break;
    case 1: t.kind = is_signed ? 4 : 2; break;
    case 2:
        if (is_signed) return make_error(fmt::format("Thumb-2 load/store {:08x}", w));
        t.kind = 0;
        break;
    default: return make_error(fmt::format("Thumb-2 load/store {:08x}", w));
    }
    t.rt = bits(h2, 15, 12);
    t.rn = bits(h1, 3, 0);
    // The pc test must come first. For a pc base bit 7 is the direction of a 12-bit offset, while
    // for other bases it selects the form with a 12-bit offset that is added.
    if (t.rn == 15) {
        t.imm = bits(h2, 11, 0);
        t.up = bits(h1, 7, 7);
    } else if (bits(h1, 7, 7)) {
        t.imm = bits(h2, 11, 0);
    } else if (bits(h2, 11, 11)) {
        // With neither pre-indexing nor writeback the offset would have no effect. A low half of
        // 0B04 is post-indexed, upward, with writeback, by 4.
        if (!bits(h2, 10, 10) && !bits(h2, 8, 8)) return make_error("bad load/store mode");
        t.imm = bits(h2, 7, 0);
        t.pre = bits(h2, 10, 10);
        t.up = bits(h2, 9, 9);
        t.wback = bits(h2, 8, 8);
    } else {
        if (bits(h2, 10, 6)) return make_error(fmt::format("Thumb-2 load/store {:08x}", w));
        const uint32_t rm = bits(h2, 3, 0);
        if (rm == 13 || rm == 15) return make_error("sp / pc as index");
        t.reg = fmt::format("(c->r[{}] << {})", rm, bits(h2, 5, 4));
    }
    ControlFlow flow;
    return finish(emit_thumb_load_store(fctx, t, a, flow), flow);
}

Result<TranslatedInstruction> register_data(const FunctionContext& fctx, uint32_t a, uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    const uint32_t rn = bits(h1, 3, 0), rd = bits(h2, 11, 8), rm = bits(h2, 3, 0), ra = bits(h2, 15, 12);
    // The operand roles swap places: Thumb keeps the value to shift in rn and the amount in rm,
    // while the ARM word wants the amount in bits 11..8 and the value in bits 3..0.
    if ((w & 0xFF80F0F0) == 0xFA00F000)
        return as_arm(fctx, 0xE1A00010 | bits(h1, 4, 4) << 20 | rd << 12 | rm << 8 | bits(h1, 6, 5) << 5 | rn, a);
    if ((w & 0xFF80F0C0) == 0xFA00F080) {
        // Indexed by op: signed and unsigned halfword, the two dual-byte forms, then signed and
        // unsigned byte. An rn of 15 means "no addition" in both encodings, so it passes through:
        // FA5F F081 becomes E6EF0071.
        static constexpr uint32_t kExt[] = {0xE6B00070, 0xE6F00070, 0xE6800070, 0xE6C00070, 0xE6A00070, 0xE6E00070};
        const uint32_t op = bits(h1, 6, 4);
        if (op >= 6) return make_error("packed (16-bit lane) extend");
        return as_arm(fctx, kExt[op] | rn << 16 | rd << 12 | bits(h2, 5, 4) << 10 | rm, a);
    }
    if ((w & 0xFFC0F0C0) == 0xFA80F080) {
        const uint32_t op1 = bits(h1, 5, 4), op2 = bits(h2, 5, 4);
        uint32_t base = 0;
        if (op1 == 1 && op2 == 0) base = 0xE6BF0F30;
        else if (op1 == 1 && op2 == 1) base = 0xE6BF0FB0;
        else if (op1 == 1 && op2 == 3) base = 0xE6FF0FB0;
        else if (op1 == 3 && op2 == 0) base = 0xE16F0F10;
        else return make_error(fmt::format("Thumb-2 misc {:08x}", w));
        return as_arm(fctx, base | rd << 12 | rm, a);
    }
    // An accumulator field of 15 means a plain multiply here. ARM has the destination in bits
    // 19..16 and the accumulator in bits 15..12, so the fields are moved, not copied.
    if ((w & 0xFFF000C0) == 0xFB000000) {
        const uint32_t op2 = bits(h2, 5, 4);
        uint32_t base;
        if (op2 == 0 && ra == 15) base = 0xE0000090;
        else if (op2 == 0) base = 0xE0200090 | ra << 12;
        else if (op2 == 1) base = 0xE0600090 | ra << 12;
        else return make_error("Thumb-2 multiply");
        return as_arm(fctx, base | rd << 16 | rm << 8 | rn, a);
    }
    // Two bits choose the top or bottom half of each factor. The one for rn stays at bit 5, but
    // the one for rm moves from bit 4 to bit 6.
    if ((w & 0xFFF000C0) == 0xFB100000) {
        const uint32_t base = ra == 15 ? 0xE1600080 : (0xE1000080 | ra << 12);
        return as_arm(fctx, base | rd << 16 | rm << 8 | bits(h2, 4, 4) << 6 | bits(h2, 5, 5) << 5 | rn, a);
    }
    if ((w & 0xFF8000E0) == 0xFB000000 && (bits(h1, 6, 4) == 5 || bits(h1, 6, 4) == 6)) {
        uint32_t base;
        if (bits(h1, 6, 4) == 5) base = ra == 15 ? 0xE750F010 : (0xE7500010 | ra << 12);
        else base = 0xE75000D0 | ra << 12;
        return as_arm(fctx, base | rd << 16 | rm << 8 | bits(h2, 4, 4) << 5 | rn, a);
    }
    // The high result register is in rd and the low one in ra. Thumb sets bit 5 for unsigned where
    // ARM sets bit 22 for signed, hence the inverted test; bit 6 asks for accumulation.
    if ((w & 0xFF8000F0) == 0xFB800000) {
        if (bits(h1, 4, 4)) return make_error("Thumb-2 long multiply");
        const uint32_t word = 0xE0800090 | (bits(h1, 5, 5) ? 0 : 1u << 22) | (bits(h1, 6, 6) ? 1u << 21 : 0) |
                              rd << 16 | ra << 12 | rm << 8 | rn;
        return as_arm(fctx, word, a);
    }
    return make_error(fmt::format("Thumb-2 insn {:08x}", w));
}

}  // namespace

ThumbImmediate thumb_expand_imm(uint32_t imm12) {
    // From 0x400 up the value is an 8-bit number with its top bit set, rotated right by 8 to 31,
    // so neither shift count reaches 0 or 32. 0x400 rotates 0x80 by 8 to 0x80000000, and the carry
    // is bit 31 of the result.
    if (imm12 > 0x3FF) {
        const uint32_t unrot = 0x80 | (imm12 & 0x7F);
        const uint32_t rot = imm12 >> 7;
        const uint32_t value = (unrot >> rot) | (unrot << (32 - rot));
        return {value, fmt::format("{}u", value >> 31)};
    }
    // Smaller values repeat the low byte by multiplication and leave the carry alone: 0x1AB gives
    // 0x00AB00AB and 0x2AB gives 0xAB00AB00.
    const uint32_t x = imm12 & 0xFF;
    static constexpr uint32_t kTimes[] = {1, 0x00010001, 0x01000100, 0x01010101};
    return {x * kTimes[imm12 >> 8], "c->c"};
}

Result<std::string> translate_thumb2_data_op(const FunctionContext& fctx, uint32_t op, bool set_flags,
                                             uint32_t rn, uint32_t rd, const std::string& operand,
                                             uint32_t address, ControlFlow& out) {
    int arm_op = kDataOps[op & 15];
    if (arm_op < 0) return make_error("Thumb-2 data op (pkh)");
    if ((op == 0 || op == 4 || op == 8 || op == 13) && rd == 15 && !set_flags)
        return make_error("Thumb-2 write to pc");
    // A destination of 15 with flags set means the result is dropped: AND, EOR, ADD and SUB become
    // TST, TEQ, CMN and CMP. Likewise a first operand of 15 turns ORR into MOV and ORN into MVN
    // just below.
    if (rd == 15) {
        if (op == 0) arm_op = 8;
        else if (op == 4) arm_op = 9;
        else if (op == 8) arm_op = 11;
        else if (op == 13) arm_op = 10;
    }
    if (rn == 15 && op == 2) arm_op = 13;
    if (rn == 15 && op == 3) arm_op = 15;
    if (rd == 15 && arm_op != 8 && arm_op != 9 && arm_op != 10 && arm_op != 11)
        return make_error("Thumb-2 write to pc");
    return emit_data_processing(fctx.thumb, (uint32_t)arm_op, set_flags, rn, rd, operand, address, out, false);
}

Result<TranslatedInstruction> translate_thumb2_instruction(const FunctionContext& fctx, uint32_t a,
                                                           uint32_t w) {
    const uint32_t h1 = w >> 16, h2 = w & 0xFFFF;
    // The order matters, as later tests rely on earlier ones. Branches are the F0 to F7 words with
    // bit 15 of h2 set; the two immediate groups share the rest of that range and differ in bit
    // 25.
    if ((w & 0xF8008000) == 0xF0008000) return branch_group(fctx, a, w);
    if ((w & 0xFA008000) == 0xF0000000) {
        const ThumbImmediate imm =
            thumb_expand_imm(bits(h1, 10, 10) << 11 | bits(h2, 14, 12) << 8 | bits(h2, 7, 0));
        ControlFlow flow;
        return finish(translate_thumb2_data_op(fctx, bits(h1, 8, 5), bits(h1, 4, 4), bits(h1, 3, 0),
                                               bits(h2, 11, 8),
                                               fmt::format("uint32_t op2 = 0x{:x}u; uint32_t sc = {};",
                                                           imm.value, imm.carry),
                                               a, flow),
                      flow);
    }
    if ((w & 0xFA008000) == 0xF2000000) return plain_immediate(fctx, a, w);
    if ((h1 & 0xFE40) == 0xE800) {
        uint32_t base;
        switch (bits(h1, 8, 7)) {
        case 1: base = 0xE8800000; break;
        case 2: base = 0xE9000000; break;
        default: return make_error("srs / rfe");
        }
        // The writeback and load bits move together to bits 21 and 20, and the register list is
        // already in ARM layout. E92D 4010 comes out as E92D4010.
        return as_arm(fctx, base | bits(h1, 5, 4) << 20 | bits(h1, 3, 0) << 16 | h2, a);
    }
    if ((h1 & 0xFE40) == 0xE840) return dual_exclusive_table(fctx, a, w);
    if ((h1 & 0xFE00) == 0xEA00) {
        const uint32_t rm = bits(h2, 3, 0);
        if (rm == 15) return make_error("pc as shifted operand");
        // Builds only the operand part of an ARM word. The shift amount is split in Thumb: 1 in
        // the upper field and 0 in the lower make 4. Bit 4 stays clear, which marks a constant
        // shift.
        const uint32_t shifter =
            0xE0000000 | (bits(h2, 14, 12) << 2 | bits(h2, 7, 6)) << 7 | bits(h2, 5, 4) << 5 | rm;
        auto operand = format_shifter_operand(fctx.thumb, shifter, a);
        if (!operand) return make_error(operand.error());
        ControlFlow flow;
        return finish(translate_thumb2_data_op(fctx, bits(h1, 8, 5), bits(h1, 4, 4), bits(h1, 3, 0),
                                               bits(h2, 11, 8), *operand, a, flow),
                      flow);
    }
    // What gets past this test is the coprocessor and NEON space. Within it, F8 and F9 are single
    // transfers, which leaves FA and FB for register_data.
    if ((h1 & 0xEC00) != 0xEC00) {
        if ((h1 & 0xFE00) == 0xF800) return single_load_store(fctx, a, w);
        return register_data(fctx, a, w);
    }
    // NEON data processing differs from ARM only in its top byte: bit 28 here is bit 24 there, so
    // FF words become F3 and EF words become F2.
    if ((h1 & 0xEF00) == 0xEF00) return as_arm(fctx, 0xF2000000 | (w & 0xFFFFFF) | bits(h1, 12, 12) << 24, a);
    // Coprocessor numbers 10 and 11 with bit 28 clear are the floating-point unit. Such a word
    // equals the ARM one with the "always" condition and needs no re-encoding.
    if ((w & 0x10000E00) != 0xA00) return make_error(fmt::format("coprocessor {:08x}", w));
    return as_arm(fctx, w, a);
}

}  // namespace qvx
