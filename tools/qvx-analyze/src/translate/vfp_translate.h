// VFP words (coprocessors 10 and 11) and the NEON single-precision
// VADD/VSUB/VMUL on D registers. Values travel as bit patterns; every
// operation is a call of a runtime helper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

// One C statement for a VFP word; thumb only changes the literal address.
Result<std::string> translate_vfp_instruction(const TranslationContext& tctx, bool thumb,
                                              uint32_t word, uint32_t address, ControlFlow& out);

// VADD.F32, VSUB.F32, VMUL.F32 on D registers, lane by lane.
std::string neon_float_text(uint32_t word);

// "rc_f<op>_<suffix>(a, b)" with op "mul", "add", "sub" or "div".
std::string vfp_binary_text(std::string_view op, bool dbl, std::string_view a, std::string_view b);
// "rc_fneg_<suffix>(x)".
std::string vfp_neg_text(bool dbl, std::string_view x);
// The value x stored into the destination register of the word.
std::string vfp_store_text(uint32_t word, bool dbl, std::string_view x);

}  // namespace qvx
