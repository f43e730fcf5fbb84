// Small field helpers every instruction translator uses.
#pragma once

#include <cstdint>

#include "translate/translation_records.h"

namespace qvx {

// Bits hi..lo of an instruction word, shifted down.
constexpr uint32_t bits(uint32_t w, int hi, int lo) { return (w >> lo) & ((2u << (hi - lo)) - 1); }

constexpr uint32_t sign_extend(uint32_t value, int width) {
    const uint32_t m = 1u << (width - 1);
    return (value ^ m) - m;
}

// True when the address lies in the function being translated.
inline bool inside(const FunctionContext& fctx, uint32_t a) { return a - fctx.start < fctx.end - fctx.start; }

}  // namespace qvx
