/*
 * Turns a signed time into calendar fields by splitting it into a day number and a second of the
 * day, then working in years that start in March, so that a leap day comes last. The fields isdst,
 * gmtoff and zone keep their zeros.
 */
#include "libc/guest_time.h"

namespace qvx {
namespace {

// Rounds down where C++ division rounds toward zero: time -1 becomes day -1, second 86399, which
// is 23:59:59 on 1969-12-31.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

GuestTm utc_from_time(int32_t t) {
    const int64_t days = floor_div(t, 86400);
    const int64_t second_of_day = int64_t{t} - days * 86400;

    // Civil from days, over 400-year eras that begin on March 1.
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;                                      // 0-146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0-399
    const int64_t doy_march = doe - (365 * yoe + yoe / 4 - yoe / 100);         // 0-365
    const int64_t mp = (5 * doy_march + 2) / 153;                              // 0 is March
    const int64_t mday = doy_march - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 2 : mp - 10;  // 0 is January
    // January and February close the March-based year, so they belong to the next calendar year:
    // day 0 has yoe 369 in era 4 and month 0, giving 1970.
    const int64_t year = yoe + era * 400 + (month <= 1 ? 1 : 0);

    static constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    GuestTm tm;
    tm.sec = int32_t(second_of_day % 60);
    tm.min = int32_t(second_of_day / 60 % 60);
    tm.hour = int32_t(second_of_day / 3600);
    tm.mday = int32_t(mday);
    tm.mon = int32_t(month);
    tm.year = int32_t(year - 1900);
    tm.wday = int32_t(((days + 4) % 7 + 7) % 7);  // day 0 was a Thursday
    tm.yday = kDaysBefore[month] + int32_t(mday) - 1 + (month >= 2 && is_leap(year) ? 1 : 0);
    return tm;
}

}  // namespace qvx
