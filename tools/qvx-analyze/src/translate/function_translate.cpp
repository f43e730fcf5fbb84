// The walk over one function's control flow, the IT blocks of Thumb code,
// the overlap check and the writing of the C function.
#include "translate/function_translate.h"

#include <fmt/format.h>

#include <optional>

#include "macho/macho_image.h"
#include "support/result.h"
#include "translate/arm_translate.h"
#include "translate/thumb_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

// Adds every "rc_f_" + eight hexadecimal digits (an optional "+" first) of
// text to the callee set.
void collect_callees(std::string_view text, std::set<uint32_t>& callees) {
    // Callees are read back from the finished text, so a translator that writes a call under this
    // prefix has nothing else to report. The set absorbs repeated calls.
    constexpr std::string_view kPrefix = "rc_f_";
    for (size_t pos = text.find(kPrefix); pos != std::string_view::npos;
         pos = text.find(kPrefix, pos + kPrefix.size())) {
        std::string_view digits = text.substr(pos + kPrefix.size(), 8);
        // substr is cut short at the end of the text, so a name with fewer than eight characters
        // left is passed over.
        if (digits.size() < 8) continue;
        size_t i = 0;
        if (digits[0] == '+') i = 1;
        if (i == digits.size()) continue;
        uint32_t value = 0;
        bool ok = true;
        for (; i < digits.size(); ++i) {
            const char ch = digits[i];
            uint32_t d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else { ok = false; break; }
            value = value * 16 + d;
        }
        if (ok) callees.insert(value);
    }
}

// One IT block starting at a with halfword h; gives the whole block as one
// instruction.
Result<TranslatedInstruction> translate_it_block(const FunctionContext& fctx, uint32_t a,
                                                 uint16_t h) {
    if (((h >> 4) & 0xF) == 15) return make_error("bad IT");
    std::string text = "{";
    // s holds the condition of the current slot in its high nibble and the remaining mask in the
    // low one. The low nibble must not be 0 at the start, or the end marker 0x8 would never
    // appear; translate_one sends only such halfwords here.
    uint32_t s = h & 0xFF;
    uint32_t p = a + 2;
    for (;;) {
        if (!inside(fctx, p)) return make_error("IT block leaves the function");
        auto slot = translate_thumb_instruction(fctx, p, true);
        if (!slot) return make_error(slot.error());
        // The condition of a slot comes from the IT state, and the block as a whole carries only
        // condition 14, so a slot with its own condition has no place to keep it.
        if (slot->condition != 14) return make_error("conditional branch inside an IT block");
        const bool last = (s & 0xF) == 0x8;
        // The slots are joined into one statement with one list of successors, so only the last
        // may branch.
        if (!last && (!slot->falls_through || !slot->successors.empty()))
            return make_error("branch before the end of an IT block");
        const uint32_t cond = s >> 4;
        // An always-block with an else slot asks for condition 15, which the
        // architecture leaves unpredictable.
        if (cond == 15) return make_error("bad IT");
        const std::string statement = one_statement(slot->text);
        // Every conditional slot tests the flags anew, so a comparison inside the block affects
        // the slots after it.
        if (cond == 14) text += " " + statement;
        else text += fmt::format(" if ({}) {}", kConditionTexts[cond], statement);
        p += slot->length;
        if (last) {
            text += " }";
            TranslatedInstruction block;
            block.text = std::move(text);
            // The length covers the IT halfword and all slots. A branch into the middle of the
            // block is walked as an instruction of its own and then refused by the overlap check
            // in translate_one.
            block.length = p - a;
            block.condition = 14;
            block.successors = slot->successors;
            // When the last slot is conditional, execution can pass it even if its own text
            // branches away.
            block.falls_through = slot->falls_through || cond != 14;
            return block;
        }
        // Keeps the upper three condition bits and shifts the next mask bit into the lowest one.
        // For 0xBF0C (ITE EQ) s goes from 0x0C, condition 0, to 0x18, condition 1 and last slot.
        s = (s & 0xE0) | ((s << 1) & 0x1F);
    }
}

// The whole walk of one function; the text or the refusal reason.
Result<std::string> translate_one(const TranslationContext& tctx, const FunctionListEntry& fn,
                                  std::set<uint32_t>& callees) {
    const FunctionContext fctx{&tctx, fn.addr, fn.addr + fn.size, fn.thumb};
    std::map<uint32_t, TranslatedInstruction> insns;
    // Addresses still to be translated. The order of the walk doesn't matter, because insns sorts
    // by address, and an address already present is skipped, which ends loops in the code.
    std::vector<uint32_t> worklist{fn.addr};
    while (!worklist.empty()) {
        const uint32_t a = worklist.back();
        worklist.pop_back();
        if (insns.count(a)) continue;
        if (!inside(fctx, a)) {
            auto next = tctx.known_functions.find(a);
            // A function of size 0 ends where it starts: a tail call of
            // itself would recurse for ever.
            if (a == fctx.end && a != fctx.start && next != tctx.known_functions.end() &&
                next->second == fn.thumb) {
                // Running on into the next known function of the same mode becomes a call and a
                // return. The callee is entered by hand because this path skips collect_callees,
                // and length 0 keeps the entry from taking up bytes beyond the function.
                callees.insert(a);
                TranslatedInstruction tail;
                tail.text = fmt::format("{{ rc_f_{:08x}(c); return; }}", a);
                tail.length = 0;
                tail.condition = 14;
                tail.falls_through = false;
                insns.emplace(a, std::move(tail));
                continue;
            }
            return make_error(fmt::format("control flow leaves the function at {:#x}", a));
        }
        TranslatedInstruction insn;
        if (fn.thumb) {
            if (a & 1) return make_error(fmt::format("odd Thumb address {:#x}", a));
            const uint16_t h = image_read_u16(*tctx.image, a);
            auto r = ((h >> 8) == 0xBF && (h & 0xF) != 0) ? translate_it_block(fctx, a, h)
                                                           : translate_thumb_instruction(fctx, a, false);
            if (!r) return make_error(r.error());
            insn = std::move(*r);
        } else {
            if (a & 3) return make_error(fmt::format("control flow leaves the function at {:#x}", a));
            const uint32_t w = image_read_u32(*tctx.image, a);
            ControlFlow flow;
            auto r = translate_arm_instruction(fctx, w, a, flow);
            if (!r) return make_error(r.error());
            insn.text = std::move(*r);
            insn.length = 4;
            // Words with condition 15 are unconditional, so they count as 14 (always) and are
            // written without a test.
            insn.condition = (w >> 28) == 15 ? 14 : w >> 28;
            insn.successors = std::move(flow.successors);
            insn.falls_through = flow.falls_through;
        }
        // A conditional instruction whose test fails goes on to the next address, even if it is a
        // branch or a return. A conditional branch thus queues both its target and a + length.
        if (insn.condition != 14) insn.falls_through = true;
        for (uint32_t s : insn.successors) worklist.push_back(s);
        if (insn.falls_through) worklist.push_back(a + insn.length);
        collect_callees(insn.text, callees);
        insns.emplace(a, std::move(insn));
    }

    // insns is in address order, so comparing each start with the end of the one before finds
    // every overlap. A 4-byte Thumb instruction at 0x100 and another start at 0x102 are refused,
    // as 0x102 lies below 0x104.
    uint32_t running_end = 0;
    for (const auto& [k, insn] : insns) {
        if (k < running_end) return make_error(fmt::format("overlapping instructions at {:#x}", k));
        running_end = k + insn.length;
    }

    std::string text = fmt::format("void rc_f_{:08x}(Cpu *c) {{\nRC_ENTER({:#x}u);\n", fn.addr, fn.addr);
    // Every reached address gets a label, so a goto to any queued successor has a target.
    for (auto it = insns.begin(); it != insns.end(); ++it) {
        const auto& [k, insn] = *it;
        // The condition must govern the whole text, and a C if covers just one statement.
        const std::string statement = one_statement(insn.text);
        if (insn.condition == 14)
            text += fmt::format("L_{:x}: {}\n", k, statement);
        else
            text += fmt::format("L_{:x}: if ({}) {}\n", k, kConditionTexts[insn.condition], statement);
        if (insn.falls_through) {
            const uint32_t n = k + insn.length;
            auto next = std::next(it);
            if (next == insns.end() || next->first != n) text += fmt::format("  goto L_{:x};\n", n);
        }
    }
    text += "}\n";
    return text;
}

}  // namespace

// Lets a caller put an if in front of any text: "a; b;" counts two statements and gets braces,
// while "{ a; b; }" counts one and is returned as it is.
std::string one_statement(std::string_view text) {
    // Count the statements at the outer level: a ';' or a closing brace back
    // at depth 0 ends one. Comments and character constants don't count.
    int depth = 0;
    int paren = 0;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        if (ch == '(') ++paren;
        else if (ch == ')') --paren;
        else if (ch == '{') ++depth;
        else if (ch == '}') {
            // A closing brace ends a statement only when it returns to the outer level. Semicolons
            // inside braces or parentheses, as in a for header, are not counted.
            if (--depth == 0 && paren == 0) ++count;
        } else if (ch == ';' && depth == 0 && paren == 0) ++count;
    }
    // A count of 0, as for a text of comments alone, also gets braces, which make it an empty
    // block that can follow an if.
    if (count == 1) return std::string(text);
    return fmt::format("{{ {} }}", text);
}

FunctionTranslations translate_functions(const TranslationContext& tctx,
                                         const std::vector<FunctionListEntry>& functions) {
    FunctionTranslations result;
    for (const FunctionListEntry& fn : functions) {
        // A fresh set per function, so callees gathered before a refusal are dropped with it.
        std::set<uint32_t> callees;
        auto text = translate_one(tctx, fn, callees);
        if (text) {
            result.texts[fn.addr] = std::move(*text);
            result.callees[fn.addr] = std::move(callees);
            // If an address is listed twice, the later entry wins. The erasures here and below
            // keep an address from being both translated and refused. A refusal doesn't stop the
            // functions after it.
            result.refusals.erase(fn.addr);
        } else {
            result.refusals[fn.addr] = text.error();
            result.texts.erase(fn.addr);
            result.callees.erase(fn.addr);
        }
    }
    return result;
}

}  // namespace qvx
