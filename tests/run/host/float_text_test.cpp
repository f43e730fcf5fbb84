#include "host/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using qvx::float_text;
using qvx::FloatNotation;

TEST(FloatText, BothNotations) {
    struct Case {
        float value;
        const char* fixed;
        const char* exponent_far;
    };
    const Case cases[] = {
        {1.0f, "1.0", "1.0"},
        {0.0f, "0.0", "0.0"},
        {-0.0f, "-0.0", "-0.0"},
        {-2.5f, "-2.5", "-2.5"},
        {0.1f, "0.1", "0.1"},
        {123.456f, "123.456", "123.456"},
        {0.0001f, "0.0001", "0.0001"},
        {9.9999e-5f, "0.000099999", "9.9999e-5"},
        {1e-7f, "0.0000001", "1e-7"},
        {-3e-5f, "-0.00003", "-3e-5"},
        {16777217.0f, "16777216.0", "16777216.0"},
        // Past 2^24 the digits stop where the value reads back: zeros follow.
        {33555672.0f, "33555670.0", "33555670.0"},
        {1e15f, "1000000000000000.0", "1000000000000000.0"},
        {1e16f, "10000000000000000.0", "1e16"},
        {-1.5e20f, "-150000000000000000000.0", "-1.5e20"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001", "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<float>::infinity(), "inf", "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_text(c.value, FloatNotation::fixed), c.fixed) << c.fixed;
        EXPECT_EQ(float_text(c.value, FloatNotation::exponent_far), c.exponent_far) << c.exponent_far;
    }
    EXPECT_EQ(qvx::shortest_float(1e-7f), "1e-7");
    EXPECT_EQ(qvx::float_list_text({1, 2.25f, 1e20f}, FloatNotation::exponent_far), "[1.0, 2.25, 1e20]");
    EXPECT_EQ(qvx::float_list_text({}, FloatNotation::fixed), "[]");
}

// strtof, not stof: a subnormal result is a value here, not an error.
float read_float(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// The significant digits of a text: no sign, point, exponent, or zeros at
// either end.
std::string significant_digits(const std::string& text) {
    std::string digits;
    for (const char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

// Every text reads back as the float it came from, in both notations with the
// same digits, and one digit fewer, rounded to nearest, reads back as another
// float. (Powers of two are left out: the float below is nearer than the one
// above, so the nearest shorter decimal may fall on the far side.)
TEST(FloatText, ReadsBackWithTheFewestDigits) {
    for (uint64_t bits = 1; bits <= 0xFFFFFFFFull; bits += 40009) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (!std::isfinite(value)) continue;
        const std::string fixed = float_text(value, FloatNotation::fixed);
        const std::string far = float_text(value, FloatNotation::exponent_far);
        ASSERT_EQ(std::bit_cast<uint32_t>(read_float(fixed)), static_cast<uint32_t>(bits)) << fixed;
        ASSERT_EQ(std::bit_cast<uint32_t>(read_float(far)), static_cast<uint32_t>(bits)) << far;
        const std::string digits = significant_digits(far);
        ASSERT_EQ(significant_digits(fixed), digits) << fixed << " " << far;
        if (digits.size() < 2 || (bits & 0x7FFFFF) == 0) continue;
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2, value);
        EXPECT_NE(read_float(shorter), value) << far << " vs " << shorter;
    }
}

}  // namespace
