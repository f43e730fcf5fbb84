// The 16-bit Thumb forms, the Thumb branch and load/store emitters shared
// with the 32-bit forms, and the width decision.
#include "translate/thumb_translate.h"

#include <fmt/format.h>

#include <array>

#include "macho/macho_image.h"
#include "translate/arm_branch.h"
#include "translate/arm_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

// One row per transfer kind, indexed by ThumbTransfer::kind. The read text expects a local named
// ea, which emit_thumb_load_store declares ahead of it.
struct KindText {
    const char* read;
    const char* write;  // nullptr: no store of this kind
};
constexpr std::array<KindText, 5> kKinds = {{
    {"rc_rd32(c, ea)", "rc_wr32"},
    {"rc_rd8(c, ea)", "rc_wr8"},
    {"rc_rd16(c, ea)", "rc_wr16"},
    {"(uint32_t)(int32_t)(int8_t)rc_rd8(c, ea)", nullptr},
    {"(uint32_t)(int32_t)(int16_t)rc_rd16(c, ea)", nullptr},
}};

// Kind and load flag of the register-offset forms, 0101 op.
struct RegOffsetRow {
    bool load;
    uint32_t kind;
};
// In the order of the three op bits. The sign-extending loads sit at 3 and 7, so load and kind
// cannot be computed from single bits.
constexpr std::array<RegOffsetRow, 8> kRegOffsetRows = {{
    {false, 0}, {false, 2}, {false, 1}, {true, 3}, {true, 0}, {true, 2}, {true, 1}, {true, 4},
}};

// MOV pc, Rm over a known jump table.
Result<std::string> computed_jump(const FunctionContext& fctx, uint32_t rm, uint32_t a,
                                  ControlFlow& out) {
    const TranslationContext& tctx = *fctx.tctx;
    auto targets = tctx.switch_targets.find(a);
    auto table = tctx.thumb_jump_tables.find(a);
    if (targets == tctx.switch_targets.end() || table == tctx.thumb_jump_tables.end())
        return make_error("mov pc (computed jump)");
    // The jump lands on one of a row of 4-byte slots, and each case goes straight to that slot's
    // final target. With the table at 0x2000, a register holding 0x2009 loses its Thumb bit, gives
    // 8 and takes the third target.
    std::string text = fmt::format("switch ((c->r[{}] & ~1u) - 0x{:x}u) {{", rm, table->second);
    for (size_t i = 0; i < targets->second.size(); ++i) {
        const uint32_t t = targets->second[i] & ~1u;
        if (!inside(fctx, t)) return make_error("switch case outside function");
        out.successors.push_back(t);
        text += fmt::format(" case {}: goto L_{:x};", 4 * i, t);
    }
    // A value the table does not list goes where the hardware sends it,
    // never into the next line.
    text += fmt::format(" default: rc_call(c, c->r[{}]); return; }}", rm);
    out.falls_through = false;
    return text;
}

Result<TranslatedInstruction> translate_16(const FunctionContext& fctx, uint32_t a, uint32_t h,
                                           bool in_it) {
    TranslatedInstruction ti;
    ti.length = 2;
    // Most 16-bit data operations set the flags outside an IT block and leave them alone inside
    // one. S is the ARM set-flags bit; compares have it fixed in their words instead, because they
    // set flags in both cases.
    const uint32_t S = in_it ? 0 : 1u << 20;
    auto arm = [&](uint32_t word) -> Result<TranslatedInstruction> {
        if (auto st = translate_as_arm(fctx, word, a, ti); !st) return make_error(st.error());
        return ti;
    };
    auto text = [&](std::string t, bool falls = true) -> Result<TranslatedInstruction> {
        ti.text = std::move(t);
        ti.falls_through = falls;
        return ti;
    };
    auto via = [&](Result<std::string> r, ControlFlow& flow) -> Result<TranslatedInstruction> {
        if (!r) return make_error(r.error());
        ti.text = std::move(*r);
        ti.successors = std::move(flow.successors);
        ti.falls_through = flow.falls_through;
        return ti;
    };
    auto transfer = [&](ThumbTransfer t) -> Result<TranslatedInstruction> {
        ControlFlow flow;
        return via(emit_thumb_load_store(fctx, t, a, flow), flow);
    };
    const uint32_t r0 = bits(h, 2, 0), r3 = bits(h, 5, 3), r8 = bits(h, 10, 8);
    const uint32_t imm8 = bits(h, 7, 0), imm5 = bits(h, 10, 6);

    // Value 3 in the shift type belongs to the add and subtract forms below. A zero amount needs
    // no special case, since both encodings read it alike: a right shift by 0 means 32. Outside an
    // IT block 0088 becomes E1B00101.
    if ((h >> 13) == 0 && bits(h, 12, 11) != 3)  // LSL, LSR, ASR immediate
        return arm(0xE1A00000 | S | r0 << 12 | imm5 << 7 | bits(h, 12, 11) << 5 | r3);
    if ((h >> 11) == 3) {  // ADD, SUB register or imm3
        // Bit 10 says whether bits 8..6 are a register or a small constant. It moves to bit 25,
        // where ARM makes the same distinction, so one word serves both.
        const uint32_t base = bits(h, 9, 9) ? 0xE0400000 : 0xE0800000;
        return arm(base | bits(h, 10, 10) << 25 | S | r3 << 16 | r0 << 12 | bits(h, 8, 6));
    }
    switch (h >> 11) {
    case 4: return arm(0xE3A00000 | S | r8 << 12 | imm8);
    case 5: return arm(0xE3500000 | r8 << 16 | imm8);
    case 6: return arm(0xE2800000 | S | r8 << 16 | r8 << 12 | imm8);
    case 7: return arm(0xE2400000 | S | r8 << 16 | r8 << 12 | imm8);
    default: break;
    }
    if ((h >> 10) == 0x10) {  // data processing, register
        const uint32_t op = bits(h, 9, 6), rm = r3, rdn = r0;
        switch (op) {
        // The four shifts by register have no opcode of their own in ARM; they are moves with a
        // shifted operand. The register is both the value and the destination, and rm gives the
        // amount.
        case 0x2: case 0x3: case 0x4: case 0x7: {
            static constexpr uint32_t kType[] = {0, 0, 0, 1, 2, 0, 0, 3};
            return arm(0xE1A00010 | S | rdn << 12 | rm << 8 | kType[op] << 5 | rdn);
        }
        case 0x8: return arm(0xE1100000 | rdn << 16 | rm);
        case 0x9: return arm(0xE2600000 | S | rm << 16 | rdn << 12);
        case 0xA: return arm(0xE1500000 | rdn << 16 | rm);
        case 0xB: return arm(0xE1700000 | rdn << 16 | rm);
        case 0xD: return arm(0xE0000090 | S | rdn << 16 | rdn << 8 | rm);
        case 0xF: return arm(0xE1E00000 | S | rdn << 12 | rm);
        // The operations left here, AND, EOR, ADC, SBC, ORR and BIC, have the same numbers in ARM,
        // so op goes straight into the opcode field.
        default: return arm(0xE0000000 | op << 21 | S | rdn << 16 | rdn << 12 | rm);
        }
    }
    if ((h >> 10) == 0x11) {  // high registers, BX, BLX
        const uint32_t rm = bits(h, 6, 3);
        const uint32_t rd = bits(h, 7, 7) << 3 | r0;
        switch (bits(h, 9, 8)) {
        case 0:
            // The high-register add and move leave out S because they do not touch the flags, in
            // an IT block or not.
            if (rd == 15) return make_error("add pc (computed jump)");
            return arm(0xE0800000 | rd << 16 | rd << 12 | rm);
        case 1: return arm(0xE1500000 | rd << 16 | rm);
        case 2:
            if (rd != 15) return arm(0xE1A00000 | rd << 12 | rm);
            if (rm == 14) return text("return;", false);
            {
                ControlFlow flow;
                return via(computed_jump(fctx, rm, a, flow), flow);
            }
        default:
            if (bits(h, 7, 7) == 0) {
                if (rm == 14) return text("return;", false);
                return text(fmt::format("{{ rc_call(c, c->r[{}]); return; }}", rm), false);
            }
            // The target is copied before r14 is written, because rm may be 14 itself and the call
            // would then go to its own return address. At 0x1000 the return address is 0x1003.
            return text(fmt::format(
                "{{ uint32_t t = c->r[{}]; c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}",
                rm, (a + 2) | 1));
        }
    }
    if ((h >> 11) == 9) return transfer({true, 0, r8, 15, imm8 * 4, {}});
    if ((h >> 12) == 5) {
        const RegOffsetRow row = kRegOffsetRows[bits(h, 11, 9)];
        return transfer({row.load, row.kind, r0, r3, 0, fmt::format("c->r[{}]", bits(h, 8, 6))});
    }
    if ((h >> 13) == 3) {
        const bool byte = bits(h, 12, 12);
        // Offsets are counted in units of the access size: a field of 3 is 3 bytes for a byte
        // access, 12 for a word, and 6 for the halfword form below.
        return transfer({bits(h, 11, 11) != 0, byte ? 1u : 0u, r0, r3, byte ? imm5 : imm5 * 4, {}});
    }
    if ((h >> 12) == 8) return transfer({bits(h, 11, 11) != 0, 2, r0, r3, imm5 * 2, {}});
    if ((h >> 12) == 9) return transfer({bits(h, 11, 11) != 0, 0, r8, 13, imm8 * 4, {}});
    if ((h >> 11) == 0x14)
        return text(fmt::format("c->r[{}] = 0x{:x}u;", r8, (a & ~3u) + 4 + imm8 * 4));
    if ((h >> 11) == 0x15) return text(fmt::format("c->r[{}] = c->r[13] + 0x{:x}u;", r8, imm8 * 4));
    if ((h >> 12) == 0xB) {
        if ((h >> 8) == 0xB0)
            return text(fmt::format("c->r[13] {}= 0x{:x}u;", bits(h, 7, 7) ? "-" : "+", bits(h, 6, 0) * 4));
        if ((h & 0xF500) == 0xB100) {  // CBZ, CBNZ
            // The offset has no sign, so the target lies 4 to 130 bytes ahead and no loop guard is
            // needed. Control may also go on to the next instruction, so the text falls through as
            // well as having a successor.
            const uint32_t target = a + 4 + (bits(h, 9, 9) << 6 | bits(h, 7, 3) << 1);
            if (!inside(fctx, target)) return make_error("cbz out of the function");
            ti.successors.push_back(target);
            return text(fmt::format("if (c->r[{}] {} 0) goto L_{:x};", r0, bits(h, 11, 11) ? "!=" : "==",
                                    target));
        }
        if ((h >> 8) == 0xB2) {
            static constexpr uint32_t kExt[] = {0xE6BF0070, 0xE6AF0070, 0xE6FF0070, 0xE6EF0070};
            return arm(kExt[bits(h, 7, 6)] | r0 << 12 | r3);
        }
        // Push and pop are a store and a load of several registers through r13 with writeback. The
        // extra bit adds lr to a push at bit 14 and pc to a pop at bit 15.
        if ((h >> 9) == 0x5A) return arm(0xE92D0000 | imm8 | bits(h, 8, 8) << 14);
        if ((h >> 9) == 0x5E) return arm(0xE8BD0000 | imm8 | bits(h, 8, 8) << 15);
        if ((h >> 8) == 0xBA) {
            static constexpr uint32_t kRev[] = {0xE6BF0F30, 0xE6BF0FB0, 0, 0xE6FF0FB0};
            if (bits(h, 7, 6) == 2) return make_error("hlt");
            return arm(kRev[bits(h, 7, 6)] | r0 << 12 | r3);
        }
        // The low four bits must be zero: with other values BF is an IT instruction, which gets no
        // text here and is refused below.
        if ((h & 0xFF0F) == 0xBF00) return text("/* hint */");
        return make_error(fmt::format("Thumb misc {:04x}", h));
    }
    if ((h >> 12) == 0xC) {
        const uint32_t list = imm8;
        if (!bits(h, 11, 11)) return arm(0xE8A00000 | r8 << 16 | list);
        // A load writes the base back only when the base is not in the list, as the loaded value
        // must stay. C802 becomes E8B00002, but C801 becomes E8900001.
        return arm(0xE8900000 | r8 << 16 | list | (((list >> r8) & 1) ? 0 : 1u << 21));
    }
    if ((h >> 12) == 0xD) {
        const uint32_t cond = bits(h, 11, 8);
        if (cond == 14) return make_error("udf");
        if (cond == 15) return make_error("svc");
        ControlFlow flow;
        // The offset counts halfwords, so the doubled field has 9 bits: FE becomes 0x1FC, which is
        // -4, a branch to itself.
        auto r = via(emit_thumb_branch(fctx, a + 4 + sign_extend(imm8 << 1, 9), a, flow), flow);
        if (r) r->condition = cond;
        return r;
    }
    // 11100 imm11: B
    ControlFlow flow;
    return via(emit_thumb_branch(fctx, a + 4 + sign_extend(bits(h, 10, 0) << 1, 12), a, flow), flow);
}

}  // namespace

// Leaves length and condition alone, so callers in both width paths can set them before or after.
// out is written only on success.
Status translate_as_arm(const FunctionContext& fctx, uint32_t word, uint32_t address,
                        TranslatedInstruction& out) {
    ControlFlow flow;
    auto r = translate_arm_instruction(fctx, word, address, flow);
    if (!r) return make_error(r.error());
    out.text = std::move(*r);
    out.successors = std::move(flow.successors);
    out.falls_through = flow.falls_through;
    return ok_status();
}

Result<std::string> emit_thumb_branch(const FunctionContext& fctx, uint32_t target,
                                      uint32_t address, ControlFlow& out) {
    // A jump to the same or a lower address can form a loop and gets the guard in front. A target
    // outside has no label here, so it becomes a call followed by return. The braces keep both
    // parts under one condition.
    if (inside(fctx, target)) {
        out.successors.push_back(target);
        return fmt::format("{{ {}goto L_{:x}; }}", target <= address ? "RC_LOOP_GUARD(); " : "", target);
    }
    auto call = emit_call(*fctx.tctx, target, false, 0);
    if (!call) return call;
    return fmt::format("{{ {} return; }}", *call);
}

Result<std::string> emit_thumb_load_store(const FunctionContext& fctx, const ThumbTransfer& t,
                                          uint32_t address, ControlFlow& out) {
    // Post-indexing counts as writeback even when wback is not set, here and in the writeback text
    // below.
    if (t.rn == 15 && (!t.pre || t.wback)) return make_error("pc writeback");
    out.falls_through = true;
    // Byte and halfword loads into register 15 are the preload hints, not jumps. A word load into
    // 15 is a real write to pc and is dealt with further down.
    if (t.kind != 0 && t.rt == 15 && t.load) return std::string("/* preload */");
    const char* sign = t.up ? "+" : "-";
    const std::string offset = t.reg.empty() ? fmt::format("0x{:x}u", t.imm) : t.reg;
    std::string ea;
    if (t.rn == 15) {
        if (!t.reg.empty()) return make_error("pc + register");
        const uint32_t base = (address & ~3u) + 4;
        const uint32_t e = t.up ? base + t.imm : base - t.imm;
        const TranslationContext& tctx = *fctx.tctx;
        // A word load from the image's code range is replaced by its value. The sum is done in 64
        // bits because e + 4 would wrap to 0 for e = 0xFFFFFFFC and pass the limit. If the word
        // cannot be read, the load is done at run time instead.
        if (t.load && t.kind == 0 && t.rt != 15 && e >= tctx.image->text_addr &&
            uint64_t{e} + 4 <= tctx.code_limit) {
            if (auto word = image_try_read_u32(*tctx.image, e))
                return fmt::format("c->r[{}] = 0x{:x}u; /* literal */", t.rt, *word);
        }
        ea = fmt::format("0x{:x}u", e);
    } else if (t.pre) {
        ea = fmt::format("c->r[{}] {} {}", t.rn, sign, offset);
    } else {
        ea = fmt::format("c->r[{}]", t.rn);
    }
    const std::string wb = (t.wback || !t.pre)
                               ? fmt::format(" c->r[{}] = c->r[{}] {} {};", t.rn, t.rn, sign, offset)
                               : std::string();
    // The memory is read first, then the base moves, then the result is stored, so a loaded value
    // wins when both are the same register. A store uses the register before the base moves.
    if (t.load && t.rt != 15)
        return fmt::format("{{ uint32_t ea = {}; uint32_t v = {};{} c->r[{}] = v; }}", ea,
                           kKinds[t.kind].read, wb, t.rt);
    if (t.load) {
        // Popping one word into pc is a function return. The stack pointer still moves by 4, so
        // the caller finds it where it expects, and the C return takes the place of the jump.
        if (!t.pre && t.rn == 13 && t.up && t.reg.empty() && t.imm == 4) {
            out.falls_through = false;
            return std::string("{ c->r[13] += 4; return; }");
        }
        return make_error("load to pc");
    }
    if (t.rt == 15) return make_error("store of pc");
    if (!kKinds[t.kind].write) return make_error("signed store");
    return fmt::format("{{ uint32_t ea = {}; {}(c, ea, c->r[{}]);{} }}", ea, kKinds[t.kind].write,
                       t.rt, wb);
}

Result<TranslatedInstruction> translate_thumb_instruction(const FunctionContext& fctx,
                                                          uint32_t address, bool in_it) {
    const MachoImage& image = *fctx.tctx->image;
    const uint32_t h1 = image_read_u16(image, address);
    // First halfwords from E800 up start a 32-bit instruction. Its second half must still lie in
    // the function, and the first becomes the upper 16 bits of the word.
    if (h1 < 0xE800) return translate_16(fctx, address, h1, in_it);
    if (!inside(fctx, address + 2))
        return make_error("32-bit Thumb instruction at the end of the function");
    const uint32_t h2 = image_read_u16(image, address + 2);
    return translate_thumb2_instruction(fctx, address, h1 << 16 | h2);
}

}  // namespace qvx
