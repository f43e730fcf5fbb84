#include "host/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qvx {

std::string float_text(float value, FloatNotation notation) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The scientific form carries the shortest digits and where the point goes;
    // the positional form is laid out from them, so a large whole number keeps
    // only those digits (33555672 gives 33555670) as the exponent form does.
    char buf[32];
    const std::string_view text(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr);
    const bool negative = text.front() == '-';
    const size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(negative, e - negative))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    if (notation == FloatNotation::exponent_far && value != 0 && (exponent < -4 || exponent >= 16)) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        return out + "e" + std::to_string(exponent);
    }
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
    if (exponent >= count - 1) return out + digits + std::string(exponent - count + 1, '0') + ".0";
    return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

std::string float_list_text(std::initializer_list<float> values, FloatNotation notation) {
    std::string out = "[";
    for (const float v : values) {
        if (out.size() > 1) out += ", ";
        out += float_text(v, notation);
    }
    return out + "]";
}

}  // namespace qvx
