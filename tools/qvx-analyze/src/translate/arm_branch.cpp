// Branches inside a function become gotos, branches out of it tail calls,
// calls become C calls of translated functions or rc_import, and the two
// switch idioms become C switch statements.
#include "translate/arm_branch.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "translate/arm_translate.h"
#include "translate/instruction_bits.h"

namespace qvx {
namespace {

constexpr std::array<std::string_view, 14> kNoreturnImports = {
    "_exit",           "_abort",           "__exit",
    "_longjmp",        "_siglongjmp",      "___cxa_throw",
    "___assert_rtn",   "___cxa_rethrow",   "__Unwind_Resume",
    "___cxa_bad_cast", "___stack_chk_fail", "___cxa_pure_virtual",
    "__Unwind_SjLj_Resume", "_objc_exception_throw",
};

// Conditions 0 to 13 depend on the flags, so the instruction may be skipped and the next one
// reached; 14 and 15 do not.
bool conditional(uint32_t word) { return (word >> 28) < 14; }

}  // namespace

bool is_noreturn_import(const TranslationContext& tctx, uint32_t target) {
    auto it = tctx.import_stubs.find(target);
    if (it == tctx.import_stubs.end() || tctx.image == nullptr) return false;
    uint32_t count = 0;
    for (const ImportRecord& imp : tctx.image->imports) {
        if (imp.kind != "stub") continue;
        // The stub number counts only the records of kind "stub": number 2 is the third of them,
        // whatever other kinds lie between.
        if (count++ != it->second) continue;
        // Catches the C++ library's throwing helpers, whose mangled names contain this text, such
        // as the one for std::__throw_length_error.
        if (imp.name.find("__throw_") != std::string::npos) return true;
        for (std::string_view name : kNoreturnImports)
            if (imp.name == name) return true;
        return false;
    }
    return false;
}

// With link false the text only makes the call; the caller must add the return that turns it into
// a jump. A linked call at 0x1004 to stub 3 at 0x5000 gives "{ c->r[14] = 0x1008u; rc_import(c,
// 0x5000u, 3u); RC_AFTER_CALL(); }", with a return added if the import never comes back.
Result<std::string> emit_call(const TranslationContext& tctx, uint32_t target, bool link,
                              uint32_t return_address) {
    const std::string prefix = link ? fmt::format("c->r[14] = 0x{:x}u; ", return_address) : "";
    // Stubs first: a stub that is also listed as a function is still an import.
    if (auto it = tctx.import_stubs.find(target); it != tctx.import_stubs.end()) {
        return fmt::format("{{ {}rc_import(c, 0x{:x}u, {}u); RC_AFTER_CALL();{} }}", prefix, target,
                           it->second, is_noreturn_import(tctx, target) ? " return;" : "");
    }
    if (tctx.known_functions.count(target))
        return fmt::format("{{ {}rc_f_{:08x}(c); RC_AFTER_CALL(); }}", prefix, target);
    return make_error(fmt::format("call to non-function {:#x}", target));
}

Result<std::string> translate_arm_branch(const FunctionContext& fctx, uint32_t word,
                                         uint32_t address, ControlFlow& out) {
    const TranslationContext& tctx = *fctx.tctx;
    // The left shift puts the sign bit of imm24 at bit 31, and the signed right shift by 6 leaves
    // the value times 4. 0xEAFFFFFE gives -8, which cancels the + 8 of the pc: a branch to itself.
    const uint32_t offset = (uint32_t)((int32_t)(word << 8) >> 6);  // imm24 sign-extended, x4
    if ((word >> 28) == 15) {  // BLX immediate: H gives the halfword
        // Bit 24 lands on bit 1 and adds 0 or 2, since a Thumb target need only be halfword
        // aligned.
        const uint32_t target = address + 8 + offset + ((word >> 23) & 2);
        auto call = emit_call(tctx, target, true, address + 4);
        if (call) out.falls_through = !is_noreturn_import(tctx, target);
        return call;
    }
    const uint32_t target = address + 8 + offset;
    if (word & (1u << 24)) {  // BL
        auto call = emit_call(tctx, target, true, address + 4);
        // Even a call that never comes back can be passed over when its condition fails.
        if (call) out.falls_through = conditional(word) || !is_noreturn_import(tctx, target);
        return call;
    }
    out.falls_through = conditional(word);
    if (inside(fctx, target)) {
        out.successors.push_back(target);
        // A loop within the function needs a jump backwards or to itself, so just those get
        // RC_LOOP_GUARD.
        return fmt::format("{{ {}goto L_{:x}; }}", target <= address ? "RC_LOOP_GUARD(); " : "",
                           target);
    }
    // Leaves the function without touching r14, so the target still sees the return address of
    // this function's caller. The return added below ends the C function once the target is done.
    auto call = emit_call(tctx, target, false, 0);
    if (!call) return call;
    return fmt::format("{{ {} return; }}", *call);
}

Result<std::string> translate_arm_branch_register(const FunctionContext& fctx, uint32_t word,
                                                  uint32_t address, ControlFlow& out) {
    const uint32_t rm = word & 0xF;
    // r15 is never written by generated code: a read of it is the pc constant.
    const std::string reg = arm_reg_text(rm, fctx.thumb, address);
    // Bit 5 tells BLX from BX. The target is copied to t before r14 is written, because Rm may be
    // r14 itself.
    if (word & (1u << 5)) {
        out.falls_through = true;
        return fmt::format(
            "{{ uint32_t t = {}; c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}", reg,
            address + 4);
    }
    out.falls_through = conditional(word);
    // A jump to r14 is taken as the function's return and becomes a plain C return, without
    // looking at the value in r14.
    if (rm == 14) return std::string("return;");
    return fmt::format("{{ rc_call(c, {}); return; }}", reg);
}

Result<std::string> translate_arm_switch(const FunctionContext& fctx, uint32_t word,
                                         uint32_t address, ControlFlow& out) {
    const TranslationContext& tctx = *fctx.tctx;
    auto it = tctx.switch_targets.find(address);
    if (it == tctx.switch_targets.end()) return make_error("switch without a table");
    // The mask leaves out the condition and Rm; a word that does not match is handled as the ldr
    // form.
    const bool add_form = (word & 0x0FFFFFF0) == 0x008FF100;
    const uint32_t rm = word & 0xF;
    const uint32_t pc = arm_pc_value(fctx.thumb, address);
    const std::string index = arm_reg_text(rm, fctx.thumb, address);
    std::vector<uint32_t> targets;
    for (size_t i = 0; i < it->second.size(); ++i) {
        // The add form jumps into the instructions that follow, so the table gives only the number
        // of cases: at 0x1000, case 2 goes to 0x1010. The ldr form takes the targets from the
        // table itself.
        const uint32_t t = add_form ? address + 8 + 4 * (uint32_t)i : it->second[i];
        // A goto cannot leave its C function, so one target outside refuses the whole switch,
        // before out is changed.
        if (!inside(fctx, t)) return make_error("switch case outside function");
        targets.push_back(t);
    }
    std::string text = fmt::format("switch ({}) {{", index);
    for (size_t i = 0; i < targets.size(); ++i) {
        out.successors.push_back(targets[i]);
        text += fmt::format(" case {}: {}goto L_{:x};", i,
                            targets[i] <= address ? "RC_LOOP_GUARD(); " : "", targets[i]);
    }
    // An index beyond the table goes where the hardware would send it, never
    // to the next line.
    if (add_form)
        text += fmt::format(" default: rc_call(c, 0x{:x}u + ({} << 2)); return;", pc, index);
    else
        text += fmt::format(" default: rc_call(c, rc_rd32(c, 0x{:x}u + ({} << 2))); return;", pc,
                            index);
    text += " }";
    out.falls_through = false;
    return text;
}

}  // namespace qvx
