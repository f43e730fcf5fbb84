// VFP words (coprocessors 10 and 11) and the NEON single-precision
// VADD/VSUB/VMUL on D registers.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

Result<std::string> translate_vfp_instruction(const TranslationContext& tctx, bool thumb,
                                              uint32_t word, uint32_t address, ControlFlow& out);

// VADD.F32, VSUB.F32, VMUL.F32 on D registers, lane by lane.
std::string neon_float_text(uint32_t word);

}  // namespace qvx
