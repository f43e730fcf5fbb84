// ARM branches, calls, imports and the two switch idioms, and the one place
// that decides how a call to a guest address is written.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

// A call (link: r14 gets return_address first) or jump to target: an import
// stub or a known function; anything else is refused.
Result<std::string> emit_call(const TranslationContext& tctx, uint32_t target, bool link,
                              uint32_t return_address);

// Whether target is the stub of an import that never comes back.
bool is_noreturn_import(const TranslationContext& tctx, uint32_t target);

// B, BL (class 5) and BLX immediate.
Result<std::string> translate_arm_branch(const FunctionContext& fctx, uint32_t word,
                                         uint32_t address, ControlFlow& out);
// BX and BLX register.
Result<std::string> translate_arm_branch_register(const FunctionContext& fctx, uint32_t word,
                                                  uint32_t address, ControlFlow& out);
// add pc, pc, Rm, lsl #2 and ldr pc, [pc, Rm, lsl #2] over a known table.
Result<std::string> translate_arm_switch(const FunctionContext& fctx, uint32_t word,
                                         uint32_t address, ControlFlow& out);

}  // namespace qvx
