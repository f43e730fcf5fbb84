// ARM loads and stores: single, extra (halfword, signed byte, doubleword)
// and multiple transfers. Memory is only reached through rc_rd*/rc_wr*;
// constants loaded from the code segment are folded in, and loads into pc
// become returns, calls or jumps.
#include "translate/arm_load_store.h"

#include <fmt/format.h>

#include <optional>

#include "translate/arm_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

struct TransferFields {
    uint32_t rn, rt;
    bool pre, up, writeback_bit, load;
    // Only P = 1, W = 0 leaves the base alone; post-indexed forms write back.
    bool writes_back() const { return !(pre && !writeback_bit); }
};

TransferFields fields_of(uint32_t w) {
    return {bits(w, 19, 16), bits(w, 15, 12), ((w >> 24) & 1) != 0, ((w >> 23) & 1) != 0,
            ((w >> 21) & 1) != 0, ((w >> 20) & 1) != 0};
}

// Address opening and writeback text shared by single and extra transfers.
struct AddressTexts {
    std::string opening;    // "{ uint32_t ea = ...;"
    std::string writeback;  // " c->r[n] = ...;" or empty in the offset form
};

AddressTexts address_texts(const FunctionContext& fctx, const TransferFields& f, uint32_t address,
                           const std::string& offset) {
    const std::string base = arm_reg_text(f.rn, fctx.thumb, address);
    const char sign = f.up ? '+' : '-';
    AddressTexts t;
    t.opening = f.pre ? fmt::format("{{ uint32_t ea = {} {} {};", base, sign, offset)
                      : fmt::format("{{ uint32_t ea = {};", base);
    if (f.writes_back()) t.writeback = fmt::format(" c->r[{}] = {} {} {};", f.rn, base, sign, offset);
    return t;
}

// LDR Rt, [pc, #imm] of a word inside __text and below the code limit.
std::optional<uint32_t> folded_literal(const FunctionContext& fctx, uint32_t w, uint32_t address) {
    const TranslationContext& tctx = *fctx.tctx;
    const uint32_t imm = bits(w, 11, 0);
    const uint32_t a = (w & (1u << 23)) ? address + 8 + imm : address + 8 - imm;
    if (a < tctx.image->text_addr || uint64_t{a} + 4 > tctx.code_limit) return std::nullopt;
    return image_try_read_u32(*tctx.image, a);
}

}  // namespace

Result<std::string> translate_arm_load_store(const FunctionContext& fctx, uint32_t w,
                                             uint32_t address, ControlFlow& out) {
    const TransferFields f = fields_of(w);
    const bool reg_offset = (w >> 25) & 1;
    const bool byte = (w >> 22) & 1;
    std::string offset;
    if (!reg_offset) {
        offset = fmt::format("0x{:x}u", bits(w, 11, 0));
    } else {
        if (w & (1u << 4)) return make_error(fmt::format("media instruction {:08x}", w));
        const uint32_t rm = bits(w, 3, 0);
        if (rm == 15) return make_error("pc as index");
        offset = shift_by_immediate(fmt::format("c->r[{}]", rm), bits(w, 6, 5), bits(w, 11, 7)).value;
    }
    if (f.rn == 15 && f.writes_back()) return make_error("pc writeback");

    if (f.load && !byte && f.rn == 15 && !reg_offset && f.rt != 15) {
        if (auto lit = folded_literal(fctx, w, address)) {
            out.falls_through = true;
            return fmt::format("c->r[{}] = 0x{:x}u; /* literal */", f.rt, *lit);
        }
    }
    const AddressTexts at = address_texts(fctx, f, address, offset);

    if (!f.load) {
        const std::string value = arm_reg_text(f.rt, fctx.thumb, address);
        out.falls_through = true;
        return fmt::format("{} {}(c, ea, {});{} }}", at.opening, byte ? "rc_wr8" : "rc_wr32", value,
                           at.writeback);
    }
    if (f.rt != 15) {
        out.falls_through = true;
        // The value is read before the writeback and stored after it, so a
        // load into the base register keeps the loaded word.
        return fmt::format("{} uint32_t v = {};{} c->r[{}] = v; }}", at.opening,
                           byte ? "rc_rd8(c, ea)" : "rc_rd32(c, ea)", at.writeback, f.rt);
    }
    if (byte) return make_error("load to pc");
    // ldr pc, [sp], #4 is a pop of the return address: the word is not read.
    if ((w & 0x03800FFF) == 0x00800004 && f.rn == 13)
        return at.opening + " c->r[13] += 4; return; }";
    const std::string head = fmt::format("{} uint32_t t = rc_rd32(c, ea);{}", at.opening, at.writeback);
    const uint32_t prev = image_try_read_u32(*fctx.tctx->image, address - 4).value_or(0);
    if ((prev & 0x0FFFFFFF) == 0x01A0E00F && (prev ^ w) < 0x10000000) {
        out.falls_through = true;
        return fmt::format("{} c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}", head,
                           address + 4);
    }
    if ((w >> 28) != 14) out.falls_through = true;
    return head + " rc_call(c, t); return; }";
}

Result<std::string> translate_arm_extra_load_store(const FunctionContext& fctx, uint32_t w,
                                                   uint32_t address, ControlFlow& out) {
    const TransferFields f = fields_of(w);
    const uint32_t sh = bits(w, 6, 5);
    if (sh == 0) return make_error("unknown extra load/store");
    std::string offset;
    if (w & (1u << 22)) {
        offset = fmt::format("0x{:x}u", bits(w, 11, 8) << 4 | bits(w, 3, 0));
    } else {
        const uint32_t rm = bits(w, 3, 0);
        if (rm == 15) return make_error("pc as index");
        offset = fmt::format("c->r[{}]", rm);
    }
    if (f.rt == 15 || (f.rn == 15 && f.writes_back())) return make_error("pc in halfword/dual access");
    const AddressTexts at = address_texts(fctx, f, address, offset);
    std::string text;
    if (f.load) {
        static constexpr const char* kReads[] = {
            "", "rc_rd16(c, ea)", "(uint32_t)(int32_t)(int8_t)rc_rd8(c, ea)",
            "(uint32_t)(int32_t)(int16_t)rc_rd16(c, ea)"};
        text = fmt::format("{} uint32_t v = {};{} c->r[{}] = v; }}", at.opening, kReads[sh],
                           at.writeback, f.rt);
    } else if (sh == 1) {
        text = fmt::format("{} rc_wr16(c, ea, c->r[{}]);{} }}", at.opening, f.rt, at.writeback);
    } else {
        if ((f.rt & 1) || f.rt == 14) return make_error("odd register pair");
        if (sh == 2)
            text = fmt::format(
                "{} uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4);{} c->r[{}] = v0; "
                "c->r[{}] = v1; }}",
                at.opening, at.writeback, f.rt, f.rt + 1);
        else
            text = fmt::format("{} rc_wr32(c, ea, c->r[{}]); rc_wr32(c, ea + 4, c->r[{}]);{} }}",
                               at.opening, f.rt, f.rt + 1, at.writeback);
    }
    out.falls_through = true;
    return text;
}

Result<std::string> translate_arm_load_store_multiple(uint32_t w, uint32_t address,
                                                      ControlFlow& out) {
    const TransferFields f = fields_of(w);
    const uint32_t list = bits(w, 15, 0);
    if (list == 0 || (w & (1u << 22)) || f.rn == 15)
        return make_error("ldm/stm user registers or pc base");
    const uint32_t n = (uint32_t)__builtin_popcount(list);
    std::string start;
    if (f.up) start = f.pre ? "4" : "0";
    else start = fmt::format("-{}", f.pre ? 4 * n : 4 * n - 4);
    std::string text = fmt::format("{{ uint32_t ea = c->r[{}] + (uint32_t)({});", f.rn, start);
    uint32_t k = 0;
    for (uint32_t r = 0; r < 16; ++r) {
        if (!(list & (1u << r))) continue;
        if (!f.load) {
            // A stored pc reads as address + 8 in Thumb code as well.
            const std::string value =
                r == 15 ? fmt::format("0x{:x}u", address + 8) : fmt::format("c->r[{}]", r);
            text += fmt::format(" rc_wr32(c, ea + {}, {});", 4 * k, value);
        } else if (r != 15) {
            text += fmt::format(" uint32_t v{} = rc_rd32(c, ea + {});", r, 4 * k);
        }
        ++k;
    }
    // A load whose base is in the list leaves the loaded word in the base.
    if (f.writeback_bit && (!f.load || !(list & (1u << f.rn))))
        text += fmt::format(" c->r[{}] = c->r[{}] {} {};", f.rn, f.rn, f.up ? '+' : '-', 4 * n);
    if (f.load)
        for (uint32_t r = 0; r < 15; ++r)
            if (list & (1u << r)) text += fmt::format(" c->r[{}] = v{};", r, r);
    if (f.load && (list & 0x8000)) return text + " return; }";
    out.falls_through = true;
    return text + " }";
}

}  // namespace qvx
