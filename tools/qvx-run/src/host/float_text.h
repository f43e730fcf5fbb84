// Floats in the log lines: the shortest decimal that reads back exactly.
#pragma once

#include <initializer_list>
#include <string>

namespace qvx {

// How a float far from 1 is written.
enum class FloatNotation {
    // Always positional: 1e-7 gives "0.0000001", 1e20 twenty-one digits.
    fixed,
    // An exponent below 1e-4 and from 1e16 on ("1e-7", "1.5e20"), without
    // "+" or leading zeros; positional in between.
    exponent_far,
};

// The fewest significant digits that read back as `value`, written
// positionally with ".0" on whole numbers (1.0, 0.25, 33555670.0) or as
// `notation` asks; "NaN", "inf" and "-inf"; a negative zero keeps its sign.
std::string float_text(float value, FloatNotation notation);
// "[a, b, c]" of float_text values.
std::string float_list_text(std::initializer_list<float> values, FloatNotation notation);

// float_text with an exponent for far magnitudes: 1.0, 0.25, 1e-7.
inline std::string shortest_float(float value) { return float_text(value, FloatNotation::exponent_far); }

}  // namespace qvx
