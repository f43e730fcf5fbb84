// The numbers and hash that NSString answers for a text.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvx {

// intValue: white space trimmed at both ends, then an optional minus and
// digits that make up the whole leading run of minus signs and digits, within
// 32 bits; else 0.
int32_t string_int_value(std::string_view text);
// longLongValue: leading white space, one optional sign, then digits within
// 63 bits; else 0.
int64_t string_long_long_value(std::string_view text);
// doubleValue: the longest leading decimal number (or inf, infinity, nan)
// after leading white space; 0 when there is none.
double string_double_value(std::string_view text);
// hash: h * 31 + byte over the UTF-8 bytes, 0 for the empty text.
uint32_t string_hash(std::string_view text);

}  // namespace qvx
