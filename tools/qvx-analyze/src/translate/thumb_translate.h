// Thumb instruction translation: the instruction at an address of a Thumb
// function, 16 or 32 bits long.
#pragma once

#include <cstdint>

#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

Result<TranslatedInstruction> translate_thumb_instruction(const FunctionContext& fctx,
                                                          uint32_t address, bool in_it);

}  // namespace qvx
