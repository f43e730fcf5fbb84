// Calendar time of the guest: struct tm as the guest lays it out, and the
// conversion of a time value that localtime_r and gmtime_r share (both UTC).
#pragma once

#include <cstdint>

namespace qvx {

// struct tm: 44 bytes, eleven little-endian words.
struct GuestTm {
    int32_t sec = 0;     // 0-59
    int32_t min = 0;
    int32_t hour = 0;
    int32_t mday = 0;    // 1-31
    int32_t mon = 0;     // 0-11
    int32_t year = 0;    // years since 1900
    int32_t wday = 0;    // 0 is Sunday
    int32_t yday = 0;    // 0-365
    int32_t isdst = 0;
    int32_t gmtoff = 0;  // seconds east of UTC
    uint32_t zone = 0;   // guest address of the zone name
};
static_assert(sizeof(GuestTm) == 44);

// t seconds after 1970-01-01 00:00:00 UTC in the proleptic Gregorian calendar.
GuestTm utc_from_time(int32_t t);

}  // namespace qvx
