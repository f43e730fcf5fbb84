// ARM instruction translation: one 32-bit ARM word becomes one C statement
// over the Cpu record, or a refusal reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

// The statement for one ARM word at address, or the refusal reason as the
// error text. Fills out's successors and falls_through.
Result<std::string> translate_arm_instruction(const FunctionContext& fctx, uint32_t word,
                                              uint32_t address, ControlFlow& out);

// The pc value an instruction at address reads (+8 ARM, +4 Thumb).
inline uint32_t arm_pc_value(bool thumb, uint32_t address) { return address + (thumb ? 4u : 8u); }

// "c->r[n]", or the pc value as a constant for r15.
std::string arm_reg_text(uint32_t reg, bool thumb, uint32_t address);

// Value and carry texts of an immediate shift of the operand text.
struct ShiftText {
    std::string value;
    std::string carry;
};
ShiftText shift_by_immediate(std::string_view operand, uint32_t type, uint32_t amount);

// Declarations of op2 and sc for an ARM operand-2 encoding.
Result<std::string> format_shifter_operand(bool thumb, uint32_t word, uint32_t address);

// One data-processing statement from a ready operand text; opcode 16 is the
// Thumb-2 ORN.
Result<std::string> emit_data_processing(bool thumb, uint32_t opcode, bool set_flags, uint32_t rn,
                                         uint32_t rd, std::string_view operand, uint32_t address,
                                         ControlFlow& out, bool plain_lr);

}  // namespace qvx
