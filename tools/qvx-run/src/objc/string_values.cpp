/*
 * Reads numbers from the start of UTF-8 text and computes a hash of its bytes. Each reader skips
 * leading white space, measures the run of characters that may form a number and answers 0 when it
 * finds none. After that they differ: string_int_value rejects a malformed run as a whole, while
 * the 64-bit and double readers stop at the first character that does not fit. Integers out of
 * range give 0; doubles go to infinity or zero, decided by decimal_magnitude.
 */
#include "objc/string_values.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "support/utf8.h"

namespace qvx {
namespace {

// The code points with Unicode's White_Space property, listed outright so that the result does not
// depend on the C locale.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at text[i] and its length in bytes (an invalid byte counts
// as one character that is no white space).
char32_t code_point_at(std::string_view text, size_t i, size_t& length) {
    // The length handed back is at least 1 even for an invalid byte, which keeps the trimming
    // loops moving forward.
    length = utf8_sequence_length(text, i);
    if (length == 0) {
        length = 1;
        return 0xFFFD;
    }
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (length > 1) {
        // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. E3 80 80 starts as 3, and two shifts by six make it 0x3000.
        cp &= 0x7F >> length;
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return cp;
}

std::string_view trim_start(std::string_view text) {
    size_t i = 0, length = 0;
    while (i < text.size() && is_white_space(code_point_at(text, i, length))) i += length;
    return text.substr(i);
}

// A backward walk would land in the middle of multi-byte characters. Text of white space only
// leaves end at 0 and gives an empty view.
std::string_view trim_end(std::string_view text) {
    // Walk forward, remembering where the last character that is no white space ends.
    size_t i = 0, length = 0, end = 0;
    while (i < text.size()) {
        const bool space = is_white_space(code_point_at(text, i, length));
        i += length;
        if (!space) end = i;
    }
    return text.substr(0, end);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Tests a prefix, not the whole text: "INFx" matches "inf". The word must be lower-case ASCII,
// since only text is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() < lower_word.size()) return false;
    for (size_t i = 0; i < lower_word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower_word[i]) return false;
    }
    return true;
}

// The length of the longest decimal number at the start of text (after an
// optional sign), 0 when none reads.
size_t decimal_prefix(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    // Tried before "inf", which would also match and take only three of the eight letters. The
    // returned length includes the sign.
    if (equals_ignoring_case(rest, "infinity")) return i + 8;
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "nan")) return i + 3;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." alone is not.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An exponent counts only with at least one digit: "2em" reads as "2", and "1e+" as "1".
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// Where the decimal point of a finite number would sit, roughly: positive
// for magnitudes of one or more. Tells overflow from underflow.
long decimal_magnitude(std::string_view number) {
    // Zeros right after the point count downwards. "1e400" gives 1 + 400 = 401, and "0.001e-400"
    // gives -2 - 400 = -402.
    long integer_digits = 0;
    size_t i = 0;
    while (i < number.size() && number[i] == '0') ++i;
    while (i < number.size() && is_digit(number[i])) ++i, ++integer_digits;
    if (integer_digits == 0 && i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] == '0') ++i, --integer_digits;
    }
    const size_t e = number.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
        size_t j = e + 1;
        const bool negative = j < number.size() && number[j] == '-';
        if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
        // The bound stops a long exponent from overflowing; the value ends at 999999 at most.
        for (; j < number.size() && exponent < 100000; ++j) exponent = exponent * 10 + (number[j] - '0');
        if (negative) exponent = -exponent;
    }
    return integer_digits + exponent;
}

}  // namespace

int32_t string_int_value(std::string_view text) {
    text = trim_end(trim_start(text));
    size_t run = 0;
    while (run < text.size() && (text[run] == '-' || is_digit(text[run]))) ++run;
    std::string_view number = text.substr(0, run);
    const bool negative = !number.empty() && number[0] == '-';
    const std::string_view digits = number.substr(negative ? 1 : 0);
    if (digits.empty()) return 0;
    int64_t value = 0;
    for (char c : digits) {
        // The run may hold a minus sign anywhere, but only the first is a sign: "7-2" gives 0.
        if (!is_digit(c)) return 0;
        value = value * 10 + (c - '0');
        // Exactly 2^31 passes, because -2147483648 needs it; the range test below turns away the
        // positive one. Leaving early also keeps value from overflowing on long runs.
        if (value > int64_t{1} << 31) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return 0;
    return static_cast<int32_t>(value);
}

int64_t string_long_long_value(std::string_view text) {
    text = trim_start(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    size_t run = 0;
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    for (; run < text.size() && is_digit(text[run]); ++run) {
        const uint64_t digit = static_cast<uint64_t>(text[run] - '0');
        // Checked before multiplying, since the product could already wrap. With
        // 922337203685477580 so far, a 7 still fits and an 8 gives 0. The limit holds for the
        // magnitude, so the final negation cannot overflow.
        if (value > (kMax - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (run == 0) return 0;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

double string_double_value(std::string_view text) {
    text = trim_start(text);
    const size_t length = decimal_prefix(text);
    if (length == 0) return 0;
    std::string_view number = text.substr(0, length);
    const bool negative = number[0] == '-';
    // std::from_chars accepts no plus sign, so either sign is removed here and a minus is put back
    // at the end; "-0" thus gives negative zero.
    if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports overflow and underflow with the same code and leaves value unchanged, so
    // the text itself has to tell which it was.
    if (ec == std::errc::result_out_of_range)
        value = decimal_magnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

uint32_t string_hash(std::string_view text) {
    uint32_t h = 0;
    // Bytes are taken as unsigned, so those from 0x80 up hash alike whether or not char is signed.
    // The sum wraps at 32 bits; "ab" gives 97 * 31 + 98 = 3105, and empty text gives 0.
    for (unsigned char b : text) h = h * 31 + b;
    return h;
}

}  // namespace qvx
