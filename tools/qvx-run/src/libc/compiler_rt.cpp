// The compiler's runtime helpers answered with the host's own arithmetic:
// IEEE 754 binary32 and binary64 rounding to nearest, ties to even, with NaN
// results chosen as the ARM architecture chooses them. Where C
// leaves a result undefined (division by zero, the most negative value
// divided by -1, a float out of an integer's range, NaN) each helper gives
// one fixed answer instead: a quotient that cannot be formed is 0, a
// remainder the dividend, a conversion saturates and NaN converts to 0.
#include "libc/compiler_rt.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace qvx {
namespace {

using Fn = void (*)(Cpu&);

// ---- registers ----

uint32_t a32(const Cpu& c) { return c.r[0]; }
uint32_t b32(const Cpu& c) { return c.r[1]; }
uint64_t a64(const Cpu& c) { return uint64_t{c.r[1]} << 32 | c.r[0]; }
uint64_t b64(const Cpu& c) { return uint64_t{c.r[3]} << 32 | c.r[2]; }
float af(const Cpu& c) { return std::bit_cast<float>(a32(c)); }
float bf(const Cpu& c) { return std::bit_cast<float>(b32(c)); }
double ad(const Cpu& c) { return std::bit_cast<double>(a64(c)); }
double bd(const Cpu& c) { return std::bit_cast<double>(b64(c)); }

void put32(Cpu& c, uint32_t v) {
    c.r[0] = v;
    c.r[1] = 0;
}
void put64(Cpu& c, uint64_t v) {
    c.r[0] = uint32_t(v);
    c.r[1] = uint32_t(v >> 32);
}
void put_float(Cpu& c, float v) { put32(c, std::bit_cast<uint32_t>(v)); }
void put_double(Cpu& c, double v) { put64(c, std::bit_cast<uint64_t>(v)); }
void put_int(Cpu& c, int32_t v) { put32(c, uint32_t(v)); }

// ---- integer division ----

void udiv32(Cpu& c) { put32(c, b32(c) == 0 ? 0 : a32(c) / b32(c)); }
void umod32(Cpu& c) { put32(c, b32(c) == 0 ? a32(c) : a32(c) % b32(c)); }
bool no_signed_32(int32_t a, int32_t b) { return b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1); }
void sdiv32(Cpu& c) {
    const int32_t a = int32_t(a32(c)), b = int32_t(b32(c));
    put_int(c, no_signed_32(a, b) ? 0 : a / b);
}
void smod32(Cpu& c) {
    const int32_t a = int32_t(a32(c)), b = int32_t(b32(c));
    put_int(c, no_signed_32(a, b) ? a : a % b);
}

void udiv64(Cpu& c) { put64(c, b64(c) == 0 ? 0 : a64(c) / b64(c)); }
void umod64(Cpu& c) { put64(c, b64(c) == 0 ? a64(c) : a64(c) % b64(c)); }
bool no_signed_64(int64_t a, int64_t b) { return b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1); }
void sdiv64(Cpu& c) {
    const int64_t a = int64_t(a64(c)), b = int64_t(b64(c));
    put64(c, uint64_t(no_signed_64(a, b) ? 0 : a / b));
}
void smod64(Cpu& c) {
    const int64_t a = int64_t(a64(c)), b = int64_t(b64(c));
    put64(c, uint64_t(no_signed_64(a, b) ? a : a % b));
}

// ---- arithmetic ----

// A NaN result is the one the ARM architecture gives, as the translated VFP
// code does: the first signalling NaN operand made quiet, else the first
// quiet one, else the default NaN. (The host's own choice depends on the
// order in which its compiler happens to put the operands of + and *.)
constexpr uint64_t kQuietD = 0x0008000000000000ull, kDefaultNanD = 0x7FF8000000000000ull;
constexpr uint32_t kQuietF = 0x00400000u, kDefaultNanF = 0x7FC00000u;

bool nan_bits(uint64_t x) { return (x & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }
bool nan_bits(uint32_t x) { return (x & 0x7FFFFFFFu) > 0x7F800000u; }

template <typename Bits>
Bits nan_result(Bits a, Bits b, Bits quiet, Bits default_nan) {
    if (nan_bits(a) && !(a & quiet)) return a | quiet;
    if (nan_bits(b) && !(b & quiet)) return b | quiet;
    if (nan_bits(a)) return a;
    if (nan_bits(b)) return b;
    return default_nan;
}

void put_double(Cpu& c, double v, uint64_t a, uint64_t b) {
    put64(c, std::isnan(v) ? nan_result(a, b, kQuietD, kDefaultNanD) : std::bit_cast<uint64_t>(v));
}
void put_float(Cpu& c, float v, uint32_t a, uint32_t b) {
    put32(c, std::isnan(v) ? nan_result(a, b, kQuietF, kDefaultNanF) : std::bit_cast<uint32_t>(v));
}

void add_d(Cpu& c) { put_double(c, ad(c) + bd(c), a64(c), b64(c)); }
void sub_d(Cpu& c) { put_double(c, ad(c) - bd(c), a64(c), b64(c)); }
void mul_d(Cpu& c) { put_double(c, ad(c) * bd(c), a64(c), b64(c)); }
void div_d(Cpu& c) { put_double(c, ad(c) / bd(c), a64(c), b64(c)); }
void neg_d(Cpu& c) { c.r[1] ^= 0x80000000u; }  // the sign bit alone, NaNs and zeros too
void add_f(Cpu& c) { put_float(c, af(c) + bf(c), a32(c), b32(c)); }
void sub_f(Cpu& c) { put_float(c, af(c) - bf(c), a32(c), b32(c)); }
void mul_f(Cpu& c) { put_float(c, af(c) * bf(c), a32(c), b32(c)); }
void div_f(Cpu& c) { put_float(c, af(c) / bf(c), a32(c), b32(c)); }
void neg_f(Cpu& c) { put32(c, a32(c) ^ 0x80000000u); }

// ---- conversions ----

void i32_to_d(Cpu& c) { put_double(c, double(int32_t(a32(c)))); }
void u32_to_d(Cpu& c) { put_double(c, double(a32(c))); }
void i64_to_d(Cpu& c) { put_double(c, double(int64_t(a64(c)))); }
void u64_to_d(Cpu& c) { put_double(c, double(a64(c))); }
void i32_to_f(Cpu& c) { put_float(c, float(int32_t(a32(c)))); }
void u32_to_f(Cpu& c) { put_float(c, float(a32(c))); }
void i64_to_f(Cpu& c) { put_float(c, float(int64_t(a64(c)))); }
// The host converts a 64-bit integer to single directly, with one rounding,
// also for values of 2^63 and above (never by way of a double).
void u64_to_f(Cpu& c) { put_float(c, float(a64(c))); }
void f_to_d(Cpu& c) { put_double(c, double(af(c))); }
void d_to_f(Cpu& c) { put_float(c, float(ad(c))); }

// Truncation toward zero into [lo, hi]; NaN gives 0. Comparing against the
// limits in the wider type keeps the out-of-range casts from happening.
template <typename Int, typename Real>
Int saturate(Real v, Real lo_edge, Real hi_edge) {
    if (std::isnan(v)) return 0;
    if (v <= lo_edge) return std::numeric_limits<Int>::min();
    if (v >= hi_edge) return std::numeric_limits<Int>::max();
    return Int(v);
}
// The edges are the first values whose truncation is out of range.
void d_to_i32(Cpu& c) { put_int(c, saturate<int32_t>(ad(c), -2147483649.0, 2147483648.0)); }
void d_to_u32(Cpu& c) { put32(c, saturate<uint32_t>(ad(c), -1.0, 4294967296.0)); }
void f_to_i32(Cpu& c) { put_int(c, saturate<int32_t>(af(c), -2147483904.0f, 2147483648.0f)); }
void f_to_u32(Cpu& c) { put32(c, saturate<uint32_t>(af(c), -1.0f, 4294967296.0f)); }

// ---- comparisons ----

template <typename Real>
int32_t order(Real a, Real b, int32_t unordered) {
    if (std::isnan(a) || std::isnan(b)) return unordered;
    return a < b ? -1 : a > b ? 1 : 0;  // -0 and +0 are equal
}
void cmp_d(Cpu& c) { put_int(c, order(ad(c), bd(c), 1)); }   // eq, ne, le, lt
void cmpg_d(Cpu& c) { put_int(c, order(ad(c), bd(c), -1)); }  // ge, gt
void unord_d(Cpu& c) { put_int(c, std::isnan(ad(c)) || std::isnan(bd(c)) ? 1 : 0); }
void cmp_f(Cpu& c) { put_int(c, order(af(c), bf(c), 1)); }
void cmpg_f(Cpu& c) { put_int(c, order(af(c), bf(c), -1)); }
void unord_f(Cpu& c) { put_int(c, std::isnan(af(c)) || std::isnan(bf(c)) ? 1 : 0); }

// ---- overflow-checked forms: they wrap ----

void addv32(Cpu& c) { put32(c, a32(c) + b32(c)); }
void subv32(Cpu& c) { put32(c, a32(c) - b32(c)); }
void mulv32(Cpu& c) { put32(c, a32(c) * b32(c)); }
void negv32(Cpu& c) { put32(c, 0u - a32(c)); }
void addv64(Cpu& c) { put64(c, a64(c) + b64(c)); }
void subv64(Cpu& c) { put64(c, a64(c) - b64(c)); }
void mulv64(Cpu& c) { put64(c, a64(c) * b64(c)); }
void negv64(Cpu& c) { put64(c, 0u - a64(c)); }

struct Row {
    std::string_view name;
    Fn fn;
};

// In the order of COMPILER_RT_FUNCTION_NAMES (checked below).
constexpr Row kRows[] = {
    {"__udivsi3", udiv32},      {"__divsi3", sdiv32},        {"__umodsi3", umod32},
    {"__modsi3", smod32},       {"__aeabi_uidiv", udiv32},   {"__aeabi_idiv", sdiv32},
    {"__adddf3", add_d},        {"__subdf3", sub_d},         {"__muldf3", mul_d},
    {"__divdf3", div_d},        {"__negdf2", neg_d},         {"__floatsidf", i32_to_d},
    {"__floatunsidf", u32_to_d}, {"__floatdidf", i64_to_d},  {"__floatundidf", u64_to_d},
    {"__extendsfdf2", f_to_d},  {"__truncdfsf2", d_to_f},    {"__fixdfsi", d_to_i32},
    {"__fixunsdfsi", d_to_u32}, {"__eqdf2", cmp_d},          {"__nedf2", cmp_d},
    {"__gedf2", cmpg_d},        {"__gtdf2", cmpg_d},         {"__ledf2", cmp_d},
    {"__ltdf2", cmp_d},         {"__unorddf2", unord_d},     {"__addsf3", add_f},
    {"__subsf3", sub_f},        {"__mulsf3", mul_f},         {"__divsf3", div_f},
    {"__negsf2", neg_f},        {"__floatsisf", i32_to_f},   {"__floatunsisf", u32_to_f},
    {"__floatdisf", i64_to_f},  {"__floatundisf", u64_to_f}, {"__fixsfsi", f_to_i32},
    {"__fixunssfsi", f_to_u32}, {"__eqsf2", cmp_f},          {"__nesf2", cmp_f},
    {"__gesf2", cmpg_f},        {"__gtsf2", cmpg_f},         {"__lesf2", cmp_f},
    {"__ltsf2", cmp_f},         {"__unordsf2", unord_f},     {"__addvsi3", addv32},
    {"__subvsi3", subv32},      {"__mulvsi3", mulv32},       {"__negvsi2", negv32},
    {"__addvdi3", addv64},      {"__subvdi3", subv64},       {"__mulvdi3", mulv64},
    {"__negvdi2", negv64},      {"__udivdi3", udiv64},       {"__divdi3", sdiv64},
    {"__umoddi3", umod64},      {"__moddi3", smod64},
};

constexpr bool rows_follow_the_name_list() {
    if (std::size(kRows) != COMPILER_RT_FUNCTION_NAMES.size()) return false;
    for (size_t i = 0; i < COMPILER_RT_FUNCTION_NAMES.size(); ++i)
        if (kRows[i].name != COMPILER_RT_FUNCTION_NAMES[i]) return false;
    return true;
}
static_assert(rows_follow_the_name_list(), "one row per name of COMPILER_RT_FUNCTION_NAMES, in its order");

}  // namespace

bool compiler_rt_call(Cpu& cpu, std::string_view name) {
    static const std::unordered_map<std::string_view, Fn> by_name = [] {
        std::unordered_map<std::string_view, Fn> map;
        for (const Row& row : kRows) map.emplace(row.name, row.fn);
        return map;
    }();
    const auto it = by_name.find(name);
    if (it == by_name.end()) return false;
    it->second(cpu);
    return true;
}

}  // namespace qvx
