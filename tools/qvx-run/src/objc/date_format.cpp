#include "objc/date_format.h"

#include <cmath>
#include <limits>

#include "support/utf8.h"

namespace qvx {
namespace {

// Floor division by a positive divisor: the quotient toward minus infinity
// and a remainder from 0 up to the divisor.
struct FloorDiv {
    int64_t quotient;
    int64_t remainder;
};
FloorDiv floor_div(int64_t value, int64_t divisor) {
    int64_t q = value / divisor;
    int64_t r = value % divisor;
    if (r < 0) {
        --q;
        r += divisor;
    }
    return {q, r};
}

std::string padded(int64_t value, size_t digits) {
    const bool negative = value < 0;
    // The magnitude as unsigned, so the most negative value has one too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    if (negative) text.insert(text.begin(), '-');
    return text;
}

}  // namespace

int64_t unix_seconds_of(std::optional<double> since_2001) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (!since_2001) return kSecondsFrom1970To2001;
    const double whole = std::floor(*since_2001);
    int64_t seconds = 0;
    if (std::isnan(whole))
        seconds = 0;
    else if (whole >= 9223372036854775808.0)  // 2^63: past the largest value
        seconds = kMax;
    else if (whole < -9223372036854775808.0)
        seconds = kMin;
    else
        seconds = static_cast<int64_t>(whole);
    // The shift saturates as well: the latest dates stay the latest.
    return seconds > kMax - kSecondsFrom1970To2001 ? kMax : seconds + kSecondsFrom1970To2001;
}

DateFields date_fields(int64_t unix_seconds) {
    const FloorDiv day_split = floor_div(unix_seconds, 86400);
    DateFields fields;
    fields.hour = static_cast<uint32_t>(day_split.remainder / 3600);
    fields.minute = static_cast<uint32_t>(day_split.remainder / 60 % 60);
    fields.second = static_cast<uint32_t>(day_split.remainder % 60);

    // Days since 1970-01-01 into a civil date, counted in 400-year eras of
    // 146097 days from 0000-03-01 so each era repeats the same pattern. The
    // day count is at most 2^63 / 86400, far inside 64 bits after the shift.
    const int64_t z = day_split.quotient + 719468;
    const FloorDiv era = floor_div(z, 146097);
    const int64_t doe = era.remainder;                                       // 0 to 146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0 to 399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // 0 to 365, from March
    const int64_t mp = (5 * doy + 2) / 153;                                  // 0 March to 11 February
    fields.day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    fields.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    fields.year = yoe + era.quotient * 400 + (fields.month <= 2 ? 1 : 0);
    return fields;
}

std::string format_date(std::string_view format, const DateFields& fields) {
    const std::u32string chars = utf8_to_code_points(format);
    std::string out;
    for (size_t i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        size_t n = 1;
        while (i + n < chars.size() && chars[i + n] == c) ++n;
        i += n;
        const size_t width = n < 2 ? n : 2;
        switch (c) {
        case U'y':
            if (n == 2)
                out += padded(floor_div(fields.year, 100).remainder, 2);
            else
                out += padded(fields.year, 4);
            break;
        case U'M': out += padded(fields.month, width); break;
        case U'd': out += padded(fields.day, width); break;
        case U'H': out += padded(fields.hour, width); break;
        case U'm': out += padded(fields.minute, width); break;
        case U's': out += padded(fields.second, width); break;
        case U'\'': break;
        default:
            for (size_t k = 0; k < n; ++k) append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace qvx
