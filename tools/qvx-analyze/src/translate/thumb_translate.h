// Thumb instruction translation: the instruction at an address of a Thumb
// function, 16 or 32 bits long. Most forms are re-encoded as the ARM word
// that does the same and handed to the ARM translator.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

Result<TranslatedInstruction> translate_thumb_instruction(const FunctionContext& fctx,
                                                          uint32_t address, bool in_it);

// A branch (no link) to target from the branch at address: a goto inside
// the function, a call and return outside it.
Result<std::string> emit_thumb_branch(const FunctionContext& fctx, uint32_t target,
                                      uint32_t address, ControlFlow& out);

// One single load or store of a Thumb instruction. kind: 0 word, 1 byte,
// 2 halfword, 3 signed byte, 4 signed halfword. The offset is the immediate
// imm, or the register text reg when reg is not empty.
struct ThumbTransfer {
    bool load = true;
    uint32_t kind = 0;
    uint32_t rt = 0;
    uint32_t rn = 0;
    uint32_t imm = 0;
    std::string reg;
    bool pre = true;   // P: the offset applies before the access
    bool up = true;    // U: the offset is added
    bool wback = false;
};
Result<std::string> emit_thumb_load_store(const FunctionContext& fctx, const ThumbTransfer& t,
                                          uint32_t address, ControlFlow& out);

// Hands an ARM word (condition AL) built from Thumb fields to the ARM
// translator and fills text, successors and falls_through of out.
Status translate_as_arm(const FunctionContext& fctx, uint32_t word, uint32_t address,
                        TranslatedInstruction& out);

// The 32-bit half: w = first halfword << 16 | second halfword.
Result<TranslatedInstruction> translate_thumb2_instruction(const FunctionContext& fctx,
                                                           uint32_t address, uint32_t w);

// Modified immediate of the 32-bit data-processing forms, with the carry
// text the shifter gives.
struct ThumbImmediate {
    uint32_t value = 0;
    std::string carry;
};
ThumbImmediate thumb_expand_imm(uint32_t imm12);

// Thumb-2 data processing (op = bits 8..5 of the first halfword) over a
// ready operand prefix that declares op2 and sc.
Result<std::string> translate_thumb2_data_op(const FunctionContext& fctx, uint32_t op,
                                             bool set_flags, uint32_t rn, uint32_t rd,
                                             const std::string& operand, uint32_t address,
                                             ControlFlow& out);

}  // namespace qvx
