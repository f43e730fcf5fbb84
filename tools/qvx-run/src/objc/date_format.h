// Dates as the port's date formatter writes them: UTC, the proleptic
// Gregorian calendar, and a small pattern language of runs of one letter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

inline constexpr int64_t kSecondsFrom1970To2001 = 978307200;
inline constexpr std::string_view kDefaultDateFormat = "yyyy-MM-dd HH:mm:ss";

struct DateFields {
    int64_t year = 1970;
    uint32_t month = 1;  // 1 to 12
    uint32_t day = 1;    // 1 to 31
    uint32_t hour = 0, minute = 0, second = 0;
};

// Whole seconds since 1970 of a date's seconds since 2001 (none for no
// date): the floor, NaN as 0, saturated to the 64-bit range both before and
// after the shift to 1970.
int64_t unix_seconds_of(std::optional<double> since_2001);

// The fields of an instant in UTC, over the whole 64-bit range.
DateFields date_fields(int64_t unix_seconds);

// The format's runs: y (yy as two digits, else at least four), M d H m s
// padded to min(n, 2) digits, the apostrophe dropped, anything else copied
// n times.
std::string format_date(std::string_view format, const DateFields& fields);

}  // namespace qvx
