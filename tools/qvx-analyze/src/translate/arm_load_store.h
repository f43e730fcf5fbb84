// ARM loads and stores handed over by translate_arm_instruction.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

// LDR, STR, LDRB, STRB (classes 2 and 3).
Result<std::string> translate_arm_load_store(const FunctionContext& fctx, uint32_t word,
                                             uint32_t address, ControlFlow& out);
// LDRH, STRH, LDRSB, LDRSH, LDRD, STRD.
Result<std::string> translate_arm_extra_load_store(const FunctionContext& fctx, uint32_t word,
                                                   uint32_t address, ControlFlow& out);
// LDM and STM (class 4).
Result<std::string> translate_arm_load_store_multiple(uint32_t word, uint32_t address,
                                                      ControlFlow& out);

}  // namespace qvx
