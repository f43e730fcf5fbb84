/*
 * Turns a printf-style format and guest argument words into host text. format_ns_string walks the
 * format once from left to right: for a conversion it parses flags, width, precision and length
 * letters, draws words from a Slots cursor, and builds a text that append_filled pads onto the
 * output. The cursor is the state the steps share. One read too many or too few shifts the
 * arguments after it, so reads must follow the order of the format.
 */
#include "objc/formatter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "objc/host_objects.h"
#include "support/utf8.h"

namespace qvx {
namespace {

// Widths and precisions saturate here, so no format can ask for unbounded output.
constexpr uint32_t kNumberLimit = 65535;

// The product is taken in 64 bits and cut to the limit after each digit, so a long run of digits
// cannot wrap. With 6553 so far, a '9' makes 65539, which is stored as 65535, and further digits
// leave it at the limit or just under the same cut.
uint32_t saturating_push_digit(uint32_t value, char digit) {
    const uint64_t next = uint64_t{value} * 10 + static_cast<uint32_t>(digit - '0');
    return static_cast<uint32_t>(std::min<uint64_t>(next, kNumberLimit));
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads the argument slots in order.
struct Slots {
    const Machine& machine;
    GuestRegisters regs;
    uint32_t next;

    uint32_t word() { return argument_slot(machine, regs, next++); }
    uint64_t pair() {
        // The low word is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated. Two word() calls in one expression could swap the
        // halves.
        const uint64_t low = word();
        return low | uint64_t{word()} << 32;
    }
};

std::string double_text(double value, char conversion, uint32_t precision) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point, so 400 spare characters cover those, the
    // sign and the point on top of the precision. The shortest fixed form of a tiny value, around
    // 324 decimal places, fits as well.
    std::string buffer(precision + 400, '\0');
    char* first = buffer.data();
    char* last = buffer.data() + buffer.size();
    std::to_chars_result r;
    if (conversion == 'e')
        r = std::to_chars(first, last, value, std::chars_format::scientific, static_cast<int>(precision));
    else if (conversion == 'f')
        r = std::to_chars(first, last, value, std::chars_format::fixed, static_cast<int>(precision));
    else
        r = std::to_chars(first, last, value, std::chars_format::fixed);  // shortest that reads back
    std::string text(first, r.ptr);
    if (conversion != 'e') return text;
    // A bare exponent: "e3", "e-7", never "e+03".
    const size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    size_t digits = exponent.find_first_not_of("+-");
    // Skips the leading zeros but keeps at least one digit. "+03" starts at index 1 and moves to
    // 2, leaving "3"; in "+00" no other digit is found, so the last index is used and the result
    // ends in "e0".
    digits = std::min(exponent.find_first_not_of('0', digits), exponent.size() - 1);
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent.substr(digits);
}

// Without wide only the low 32 bits count, and is_signed decides how they read: 0xFFFFFFFF gives
// -1 signed and 4294967295 unsigned. The 32-byte buffer is enough because the longest text is a
// 64-bit value in octal, 22 digits.
std::string integer_text(uint64_t value, bool is_signed, bool wide, int base, bool upper, bool plus) {
    char buffer[32];
    std::string text;
    if (is_signed) {
        const int64_t v = wide ? static_cast<int64_t>(value) : static_cast<int32_t>(static_cast<uint32_t>(value));
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, base);
        text.assign(buffer, r.ptr);
        if (plus && v >= 0) text.insert(text.begin(), '+');
    } else {
        const uint64_t v = wide ? value : static_cast<uint32_t>(value);
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, base);
        text.assign(buffer, r.ptr);
        if (upper) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
    }
    return text;
}

// Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx), so a width means
// characters and not bytes: "é" takes two bytes but fills one column.
size_t character_count(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void append_filled(std::string& out, const std::string& text, uint32_t width, bool left, bool zeros) {
    const size_t count = character_count(text);
    // The comparison comes before the subtraction because both are unsigned. A text longer than
    // its width gets no fill and is never cut.
    const size_t fill = width > count ? width - count : 0;
    if (left) {
        out += text;
        out.append(fill, ' ');
    } else if (zeros) {
        // Zeros go between the sign and the digits: "-42" in width 6 becomes "-00042". Left
        // alignment is tested first and wins over zeros, since zeros after a number would change
        // its value.
        size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        out.append(text, 0, sign);
        out.append(fill, '0');
        out.append(text, sign);
    } else {
        out.append(fill, ' ');
        out += text;
    }
}

}  // namespace

uint32_t argument_slot(const Machine& machine, GuestRegisters regs, uint32_t k) {
    if (k < 4) return regs[k];
    return read_guest_u32(machine.mem, regs[13] + 4 * (k - 4));
}

std::string describe_object(const Machine& machine, ObjcId obj) {
    if (obj == 0) return "(null)";
    if (std::optional<std::string> text = nsstring_to_string(machine, obj)) return std::move(*text);
    // Reached only when the object has no string text. A class of 0 is printed as "nil" without
    // asking class_name for it.
    const ObjcClass cls = object_class(machine, obj);
    return fmt::format("<{}: {:#x}>", cls == 0 ? std::string("nil") : class_name(machine, cls), obj);
}

std::string format_ns_string(const Machine& machine, GuestRegisters regs, std::string_view format,
                             uint32_t first_index) {
    std::string out;
    Slots slots{machine, regs, first_index};
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        const char ch = format[i];
        if (ch != '%') {
            out.push_back(ch);
            ++i;
            continue;
        }
        ++i;
        bool left = false, zeros = false, plus = false;
        uint32_t width = 0;
        // Flags may repeat and come in any order. A leading 0 is taken here as a flag, so "%05d"
        // sets zeros and leaves 5 for the width; space and '#' are accepted without effect.
        for (; i < n; ++i) {
            const char f = format[i];
            if (f == '-') left = true;
            else if (f == '0') zeros = true;
            else if (f == '+') plus = true;
            else if (f == ' ' || f == '#') continue;
            else break;
        }
        // A starred width takes its slot before a starred precision, and both before the value.
        // "%*.*f" starting at slot 1 reads the width from 1, the precision from 2 and the double
        // from 3 and 4.
        if (i < n && format[i] == '*') {
            width = std::min(slots.word(), kNumberLimit);
            ++i;
        }
        for (; i < n && is_digit(format[i]); ++i) width = saturating_push_digit(width, format[i]);
        // dot records that a precision was written, because %s is cut only then, while floating
        // conversions fall back to 6. A dot with no digits means 0.
        bool dot = false;
        uint32_t precision = 6;
        if (i < n && format[i] == '.') {
            dot = true;
            precision = 0;
            ++i;
            if (i < n && format[i] == '*') {
                precision = std::min(slots.word(), kNumberLimit);
                ++i;
            }
            for (; i < n && is_digit(format[i]); ++i) precision = saturating_push_digit(precision, format[i]);
        }
        int longs = 0;
        for (; i < n && std::string_view("hjlqtz").find(format[i]) != std::string_view::npos; ++i)
            if (format[i] == 'l' || format[i] == 'q') ++longs;
        if (i >= n) break;  // an unfinished conversion adds nothing
        // long is 32 bits in this calling convention, so a single l still reads one slot; "ll"
        // makes the integer conversions read two.
        const bool wide = longs >= 2;
        const char conversion = format[i];
        std::string text;
        bool zero_fill = zeros;
        switch (conversion) {
            case '%':
                // "%%" takes no slot and bypasses the padding below, so it must step over its own
                // character before continuing.
                out.push_back('%');
                ++i;
                continue;
            case '@':
                text = describe_object(machine, slots.word());
                zero_fill = false;
                break;
            case 'd':
            case 'i':
                text = integer_text(wide ? slots.pair() : slots.word(), true, wide, 10, false, plus);
                break;
            case 'u':
                text = integer_text(wide ? slots.pair() : slots.word(), false, wide, 10, false, false);
                break;
            case 'x':
            case 'X':
                text = integer_text(wide ? slots.pair() : slots.word(), false, wide, 16, conversion == 'X', false);
                break;
            case 'o':
                text = integer_text(wide ? slots.pair() : slots.word(), false, wide, 8, false, false);
                break;
            case 'p':
                text = "0x" + integer_text(slots.word(), false, false, 16, false, false);
                break;
            case 'c':
                append_utf8(text, slots.word() & 0xFFu);
                zero_fill = false;
                break;
            case 's': {
                text = guest_cstr(machine, slots.word());
                if (dot && text.size() > precision) {
                    // The index is in range because the text is longer than the precision. Cutting
                    // steps back while the first dropped byte is a continuation byte, so no
                    // character is split: "é" with precision 1 becomes empty.
                    size_t cut = precision;
                    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
                    text.resize(cut);
                }
                zero_fill = false;
                break;
            }
            case 'e':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // C promotes a variadic float to double, so these conversions consume two slots,
                // whose 64 bits are reinterpreted as they stand.
                const double value = std::bit_cast<double>(slots.pair());
                const char kind = conversion == 'e' ? 'e' : (conversion == 'f' || conversion == 'F') ? 'f' : 'g';
                text = double_text(value, kind, precision);
                break;
            }
            default: {
                // No conversion: the text stands as written and takes no argument.
                const size_t length = std::max<size_t>(utf8_sequence_length(format, i), 1);
                // The length above is raised to at least 1 so that the two steps of i below move
                // past the character. With 0 they would cancel out and the loop would never end.
                text = "%" + std::string(format.substr(i, length));
                zero_fill = false;
                i += length - 1;
                break;
            }
        }
        ++i;
        append_filled(out, text, width, left, zero_fill);
    }
    return out;
}

}  // namespace qvx
