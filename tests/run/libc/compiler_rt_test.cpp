// The compiler-runtime helpers on the soft-float convention, over tables of
// operands, against the host compiler's own IEEE arithmetic and conversions
// on the same bit patterns; the fixed answers where C leaves the result
// undefined; r1 written by every helper.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "libc/compiler_rt.h"

namespace {

using namespace qvx;

// Operands as bit patterns: zeros, infinities, quiet and signalling NaNs,
// denormals, integers at the edges, halfway cases.
const std::vector<uint64_t> kDoubles = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF8000000000001ull, 0x7FF0000000000001ull /* signalling */,
    0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x0010000000000000ull,
    std::bit_cast<uint64_t>(1.0),  std::bit_cast<uint64_t>(-1.5),   std::bit_cast<uint64_t>(2.5),
    std::bit_cast<uint64_t>(0.1),  std::bit_cast<uint64_t>(3.0),    std::bit_cast<uint64_t>(-7.0),
    std::bit_cast<uint64_t>(2147483647.0), std::bit_cast<uint64_t>(2147483647.5),
    std::bit_cast<uint64_t>(2147483648.0), std::bit_cast<uint64_t>(-2147483648.0),
    std::bit_cast<uint64_t>(-2147483648.5), std::bit_cast<uint64_t>(-2147483649.0),
    std::bit_cast<uint64_t>(4294967295.0), std::bit_cast<uint64_t>(4294967295.5),
    std::bit_cast<uint64_t>(4294967296.0), std::bit_cast<uint64_t>(9223372036854775808.0),
    std::bit_cast<uint64_t>(18446744073709551616.0), std::bit_cast<uint64_t>(1e10),
    std::bit_cast<uint64_t>(-1e10), std::bit_cast<uint64_t>(5e9), std::bit_cast<uint64_t>(-0.5),
    std::bit_cast<uint64_t>(1.0000000596046448) /* halfway between two singles */,
    std::bit_cast<uint64_t>(3.4028235677973366e38) /* above the largest single */,
    std::bit_cast<uint64_t>(1e-310), 0x7FEFFFFFFFFFFFFFull,
};

// Singles near the integer limits, where their spacing is coarse: 2147483520 is the last single
// below 2^31, and -2147483904 is the first one below -2^31. 4294967040 is the last below 2^32.
// Fixes on either side of each limit therefore meet a value that fits and one that must saturate.
const std::vector<uint32_t> kFloats = {
    0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u /* signalling */,
    0x00000001u, 0x807FFFFFu, 0x00800000u, 0x3F800000u /* 1 */, 0xBFC00000u /* -1.5 */,
    0x40200000u /* 2.5 */, 0x3DCCCCCDu /* 0.1 */, 0x40400000u /* 3 */,
    std::bit_cast<uint32_t>(2147483520.0f) /* 2^31 - 128 */, std::bit_cast<uint32_t>(2147483648.0f),
    std::bit_cast<uint32_t>(-2147483648.0f), std::bit_cast<uint32_t>(-2147483904.0f),
    std::bit_cast<uint32_t>(4294967040.0f), std::bit_cast<uint32_t>(4294967296.0f),
    std::bit_cast<uint32_t>(-1.0f), std::bit_cast<uint32_t>(-0.75f), 0x7F7FFFFFu,
    std::bit_cast<uint32_t>(1e10f), std::bit_cast<uint32_t>(-1e10f),
};

// Used whole as 64-bit operands and cut to their low words as 32-bit ones. 2^53 + 1 and 2^53 + 3
// are both ties when converted to double: the first goes down to 2^53, the second up to 2^53 + 4,
// so rounding that merely truncates or merely adds would show.
const std::vector<uint64_t> kIntegers = {
    0, 1, 2, 7, 0xFFFFFFFFull /* -1 as 32 bits */, 0xFFFFFFFEull, 0x7FFFFFFFull, 0x80000000ull,
    0x80000001ull, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull,
    0x0020000000000001ull /* 2^53 + 1 */, 0x0020000000000003ull, 0x8000008000000000ull /* 2^63 + 2^39 */,
    0x8000008000000001ull, 0xFFFFFF7FFFFFFFFFull, 0xFFFFFF8000000000ull, 0x0000000001000001ull /* 2^24 + 1 */,
    0xFFFFFFFFFEFFFFFFull, 0x1234567890ABCDEFull, 0xFFFFFFF9ull /* -7 */,
};

// A helper run on a Cpu whose r1 starts as garbage.
struct Out {
    // r0 is the low word of a 64-bit result and r1 the high word.
    uint32_t r0, r1;
    // r1 is widened before the shift, since shifting a 32-bit value by 32 is undefined. With r0 =
    // 5 and r1 = 1 the result is 0x100000005.
    uint64_t pair() const { return uint64_t{r1} << 32 | r0; }
};
// Places the four argument registers as given, so the caller decides whether r1 is the high word
// of an operand or mere rubbish. An unknown name fails the expectation but still returns the
// registers.
Out run(std::string_view name, uint32_t r0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0) {
    Cpu cpu{};
    cpu.r[0] = r0;
    cpu.r[1] = r1;
    cpu.r[2] = r2;
    cpu.r[3] = r3;
    // r4 belongs to the caller in the ARM calling convention, so a helper that used it as scratch
    // space would fail the check after the call.
    cpu.r[4] = 0x4444;
    EXPECT_TRUE(compiler_rt_call(cpu, name)) << name;
    EXPECT_EQ(cpu.r[4], 0x4444u);
    return {cpu.r[0], cpu.r[1]};
}
// Splits each operand low word first: a into r0 and r1, b into r2 and r3. For 0x123456789 that is
// r0 = 0x23456789 and r1 = 1. Helpers with one operand leave b at 0 unless a test passes rubbish
// on purpose.
Out run64(std::string_view name, uint64_t a, uint64_t b = 0) {
    return run(name, uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32));
}
// A 32-bit result: r1 must be cleared whatever it held.
uint32_t run32(std::string_view name, uint32_t a, uint32_t b = 0) {
    // The second operand of a 32-bit helper travels in r1, the same register that must read 0
    // afterwards, so a helper has to consume it before clearing it. r2 and r3 hold rubbish to
    // expose a helper that takes them for operands.
    Cpu cpu{};
    cpu.r[0] = a;
    cpu.r[1] = b;
    cpu.r[2] = 0xDEAD;
    cpu.r[3] = 0xBEEF;
    EXPECT_TRUE(compiler_rt_call(cpu, name)) << name;
    EXPECT_EQ(cpu.r[1], 0u) << name;
    return cpu.r[0];
}

double D(uint64_t bits) { return std::bit_cast<double>(bits); }
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
// The overload follows the static type of the argument. A float expression that had widened to
// double would pick this one and yield 64 bits, which is why the single-precision tests cast their
// results to float first.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// A NaN result as the ARM architecture picks it: a signalling operand
// (quieted) before a quiet one, the first before the second, else the
// default NaN (an invalid operation such as infinity minus infinity).
uint64_t arm_nan(uint64_t a, uint64_t b) {
    auto nan = [](uint64_t x) { return std::isnan(D(x)); };
    // A NaN is signalling when the top bit of its fraction is clear: bit 51 in a double, bit 22 in
    // a single. Setting that bit quiets it and keeps the rest of the payload, so
    // 0x7FF0000000000001 becomes 0x7FF8000000000001.
    auto signalling = [&](uint64_t x) { return nan(x) && !(x & 0x0008000000000000ull); };
    if (signalling(a)) return a | 0x0008000000000000ull;
    // Both signalling tests come before either quiet one. With a quiet a and a signalling b the
    // answer is therefore b, quieted, although a comes first.
    if (signalling(b)) return b | 0x0008000000000000ull;
    if (nan(a)) return a;
    if (nan(b)) return b;
    return 0x7FF8000000000000ull;
}
uint32_t arm_nan(uint32_t a, uint32_t b) {
    auto nan = [](uint32_t x) { return std::isnan(F(x)); };
    auto signalling = [&](uint32_t x) { return nan(x) && !(x & 0x00400000u); };
    if (signalling(a)) return a | 0x00400000u;
    if (signalling(b)) return b | 0x00400000u;
    if (nan(a)) return a;
    if (nan(b)) return b;
    return 0x7FC00000u;
}

// The host's result, through volatile operands so nothing is folded; its
// NaNs are replaced by the ARM choice.
uint64_t expected(double r, uint64_t a, uint64_t b) { return std::isnan(r) ? arm_nan(a, b) : bits(r); }
// Ordinary results are compared as bits, so 0 and -0 count as different, which a floating-point
// comparison would miss. The operands matter just when r is NaN, because hosts differ in which NaN
// they hand on.
uint32_t expected(float r, uint32_t a, uint32_t b) { return std::isnan(r) ? arm_nan(a, b) : bits(r); }

// Every ordered pair from the table is run, each value also with itself. That covers infinity
// minus infinity, zero times infinity and zero over zero, and puts each kind of NaN on both sides,
// which the choice in arm_nan depends on.
TEST(CompilerRt, DoubleArithmeticIsTheHosts) {
    for (uint64_t a : kDoubles) {
        for (uint64_t b : kDoubles) {
            volatile double x = D(a), y = D(b);
            SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
            EXPECT_EQ(run64("__adddf3", a, b).pair(), expected(x + y, a, b));
            EXPECT_EQ(run64("__subdf3", a, b).pair(), expected(x - y, a, b));
            EXPECT_EQ(run64("__muldf3", a, b).pair(), expected(x * y, a, b));
            EXPECT_EQ(run64("__divdf3", a, b).pair(), expected(x / y, a, b));
        }
        // The sign bit alone, also for zeros and NaNs.
        EXPECT_EQ(run64("__negdf2", a, 0x123456789ull).pair(), a ^ 0x8000000000000000ull);
    }
}

TEST(CompilerRt, SingleArithmeticIsTheHosts) {
    for (uint32_t a : kFloats) {
        for (uint32_t b : kFloats) {
            volatile float x = F(a), y = F(b);
            SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
            // The cast to float drops any extra precision the host may have used for the sum and
            // selects the single-precision overload of expected.
            EXPECT_EQ(run32("__addsf3", a, b), expected(float(x + y), a, b));
            EXPECT_EQ(run32("__subsf3", a, b), expected(float(x - y), a, b));
            EXPECT_EQ(run32("__mulsf3", a, b), expected(float(x * y), a, b));
            EXPECT_EQ(run32("__divsf3", a, b), expected(float(x / y), a, b));
        }
        EXPECT_EQ(run32("__negsf2", a, 0x1234), a ^ 0x80000000u);
    }
    EXPECT_EQ(run32("__negsf2", 0), 0x80000000u);
    EXPECT_EQ(run32("__subsf3", 0x7F800000u, 0x7F800000u), 0x7FC00000u);  // inf - inf: the default NaN
    EXPECT_EQ(run32("__addsf3", 0x7FC00001u, 0x7F800002u), 0x7FC00002u);  // the signalling one first
}

// Float to integer: truncation toward zero where the value fits, else the
// limit on its side; NaN gives 0. Written apart from the helpers, over the
// exact value in long double.
template <typename Int>
Int reference_fix(long double v) {
    // NaN has to be caught first: it compares false with both limits, so it would slip through to
    // the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // Truncating before the range checks decides the edge cases. 2147483647.5 becomes 2147483647
    // and fits, and -0.5 becomes zero, which fits an unsigned result as well.
    const long double t = std::trunc(v);
    if (t < static_cast<long double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (t > static_cast<long double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    // Past the two clamps t is a whole number within the range of Int, so this cast is defined and
    // exact.
    return static_cast<Int>(t);
}

TEST(CompilerRt, ConversionsFromFloatingPoint) {
    for (uint64_t a : kDoubles) {
        SCOPED_TRACE(::testing::Message() << std::hex << a);
        volatile double x = D(a);
        // arm_nan plays no part here: a NaN operand is expected to narrow exactly as the host
        // narrows it, payload included. The same holds for the widening conversion below.
        EXPECT_EQ(run64("__truncdfsf2", a).r0, bits(float(x)));
        EXPECT_EQ(run64("__truncdfsf2", a).r1, 0u);
        EXPECT_EQ(run64("__fixdfsi", a).r0, uint32_t(reference_fix<int32_t>(D(a))));
        EXPECT_EQ(run64("__fixdfsi", a).r1, 0u);
        EXPECT_EQ(run64("__fixunsdfsi", a).r0, reference_fix<uint32_t>(D(a)));
    }
    for (uint32_t a : kFloats) {
        SCOPED_TRACE(::testing::Message() << std::hex << a);
        volatile float x = F(a);
        // r1 enters holding 0x777 and must leave holding the high word of the double. For 1.0 the
        // result is r0 = 0 and r1 = 0x3FF00000.
        EXPECT_EQ(run("__extendsfdf2", a, 0x777).pair(), bits(double(x)));
        EXPECT_EQ(run32("__fixsfsi", a), uint32_t(reference_fix<int32_t>(F(a))));
        EXPECT_EQ(run32("__fixunssfsi", a), reference_fix<uint32_t>(F(a)));
    }
    // The Part's own figures.
    EXPECT_EQ(run64("__fixdfsi", bits(std::nan(""))).r0, 0u);
    EXPECT_EQ(run64("__fixdfsi", bits(1e10)).r0, 2147483647u);
    EXPECT_EQ(run64("__fixdfsi", bits(-1e10)).r0, 0x80000000u);
    // Truncation goes toward zero, so -1.5 gives -1 and not -2. The cast to uint32_t turns it into
    // the register pattern 0xFFFFFFFF.
    EXPECT_EQ(run64("__fixdfsi", bits(-1.5)).r0, uint32_t(-1));
    EXPECT_EQ(run64("__fixunsdfsi", bits(-1.0)).r0, 0u);
    EXPECT_EQ(run64("__fixunsdfsi", bits(5e9)).r0, 4294967295u);
    // Neighbouring singles around 2^31: the lower one converts exactly, the next one saturates to
    // 2147483647. The unsigned pair below does the same around 2^32.
    EXPECT_EQ(run32("__fixsfsi", bits(2147483520.0f)), 2147483520u);
    EXPECT_EQ(run32("__fixsfsi", bits(2147483648.0f)), 2147483647u);
    EXPECT_EQ(run32("__fixunssfsi", bits(4294967040.0f)), 4294967040u);
    EXPECT_EQ(run32("__fixunssfsi", bits(4294967296.0f)), 4294967295u);
}

TEST(CompilerRt, ConversionsFromIntegers) {
    for (uint64_t v : kIntegers) {
        SCOPED_TRACE(::testing::Message() << std::hex << v);
        const uint32_t w = uint32_t(v);
        // One pattern feeds both the signed and the unsigned helpers. 0xFFFFFFF9 is -7 here and
        // 4294967289 in u32, so a helper that mixes up the sign gives a plainly different result.
        volatile int32_t s32 = int32_t(w);
        volatile uint32_t u32 = w;
        volatile int64_t s64 = int64_t(v);
        volatile uint64_t u64 = v;
        EXPECT_EQ(run("__floatsidf", w, 0x999).pair(), bits(double(s32)));
        EXPECT_EQ(run("__floatunsidf", w, 0x999).pair(), bits(double(u32)));
        EXPECT_EQ(run64("__floatdidf", v).pair(), bits(double(s64)));
        EXPECT_EQ(run64("__floatundidf", v).pair(), bits(double(u64)));
        EXPECT_EQ(run32("__floatsisf", w, 0x999), bits(float(s32)));
        EXPECT_EQ(run32("__floatunsisf", w, 0x999), bits(float(u32)));
        // The host converts straight from 64 bits to single, with one rounding. Going through
        // double in this expectation would round twice and hide the very mistake the table looks
        // for.
        EXPECT_EQ(run64("__floatdisf", v).r0, bits(float(s64)));
        EXPECT_EQ(run64("__floatundisf", v).r0, bits(float(u64)));
        EXPECT_EQ(run64("__floatundisf", v).r1, 0u);
    }
    // One rounding also at 2^63 and above: 2^63 + 2^39 + 1 lies just past the
    // halfway point between 2^63 and 2^63 + 2^40, so it rounds up (through a
    // double first it would land on the halfway point and round to even, down).
    EXPECT_EQ(F(run64("__floatundisf", 0x8000008000000001ull).r0), 9223373136366403584.0f);
    EXPECT_EQ(F(run64("__floatundisf", 0x8000008000000000ull).r0), 9223372036854775808.0f);  // a tie: to even
    // The signed case one binade lower: singles from 2^62 on lie 2^39 apart, so 2^62 + 2^38 + 1 is
    // just past halfway and rounds up to 2^62 + 2^39.
    EXPECT_EQ(F(run64("__floatdisf", 0x4000004000000001ull).r0), 4611686568183201792.0f);
    EXPECT_EQ(D(run64("__floatundidf", 0xFFFFFFFFFFFFFFFFull).pair()), 18446744073709551616.0);
}

TEST(CompilerRt, Comparisons) {
    auto expect_order = [](int32_t got, auto x, auto y, int32_t unordered) {
        // NaN is tested first because both < and > are false for it, and the chain would otherwise
        // end in 0, meaning equal.
        const int32_t want = (std::isnan(x) || std::isnan(y)) ? unordered : x < y ? -1 : x > y ? 1 : 0;
        EXPECT_EQ(got, want);
    };
    for (uint64_t a : kDoubles) {
        for (uint64_t b : kDoubles) {
            SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
            // Callers compare the result with 0. For these four an unordered pair gives 1, which
            // makes "equal", "less" and "less or equal" come out false and "not equal" true.
            // __gedf2 and __gtdf2 give -1 instead, so that "greater" and "greater or equal" come
            // out false too.
            for (const char* name : {"__eqdf2", "__nedf2", "__ledf2", "__ltdf2"}) {
                const Out o = run64(name, a, b);
                expect_order(int32_t(o.r0), D(a), D(b), 1);
                EXPECT_EQ(o.r1, 0u);
            }
            for (const char* name : {"__gedf2", "__gtdf2"}) expect_order(int32_t(run64(name, a, b).r0), D(a), D(b), -1);
            EXPECT_EQ(run64("__unorddf2", a, b).r0, std::isnan(D(a)) || std::isnan(D(b)) ? 1u : 0u);
        }
    }
    for (uint32_t a : kFloats) {
        for (uint32_t b : kFloats) {
            SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
            for (const char* name : {"__eqsf2", "__nesf2", "__lesf2", "__ltsf2"})
                expect_order(int32_t(run32(name, a, b)), F(a), F(b), 1);
            for (const char* name : {"__gesf2", "__gtsf2"}) expect_order(int32_t(run32(name, a, b)), F(a), F(b), -1);
            EXPECT_EQ(run32("__unordsf2", a, b), std::isnan(F(a)) || std::isnan(F(b)) ? 1u : 0u);
        }
    }
    EXPECT_EQ(run64("__eqdf2", bits(std::nan("")), bits(1.0)).r0, 1u);
    EXPECT_EQ(int32_t(run64("__gedf2", bits(std::nan("")), bits(1.0)).r0), -1);
    EXPECT_EQ(int32_t(run64("__ltdf2", bits(1.0), bits(2.0)).r0), -1);
    EXPECT_EQ(run64("__gtdf2", bits(2.0), bits(1.0)).r0, 1u);
    // The two zeros differ in their sign bit yet compare equal, so a helper comparing the patterns
    // alone would fail here.
    EXPECT_EQ(run64("__eqdf2", bits(0.0), bits(-0.0)).r0, 0u);
}

TEST(CompilerRt, DivisionsWithTheirFixedAnswers) {
    struct Case {
        const char* name;
        uint32_t a, b, result;
    };
    // Quotients truncate toward zero and remainders take the sign of the dividend: 7 / -2 is -3
    // with remainder 1. Division by zero gives quotient 0 and the dividend as remainder, and so
    // does the smallest integer over -1. In every such case a = quotient * b + remainder still
    // holds.
    const Case cases[] = {
        {"__divsi3", 7, uint32_t(-2), uint32_t(-3)},     {"__modsi3", 7, uint32_t(-2), 1},
        {"__modsi3", uint32_t(-7), 2, uint32_t(-1)},     {"__divsi3", uint32_t(-7), 2, uint32_t(-3)},
        {"__aeabi_idiv", uint32_t(-9), 3, uint32_t(-3)}, {"__udivsi3", 0xFFFFFFFFu, 2, 0x7FFFFFFFu},
        {"__aeabi_uidiv", 100, 7, 14},                   {"__umodsi3", 100, 7, 2},
        {"__divsi3", 12345, 0, 0},                       {"__modsi3", 12345, 0, 12345},
        {"__aeabi_idiv", 5, 0, 0},                       {"__udivsi3", 77, 0, 0},
        {"__aeabi_uidiv", 0xFFFFFFFFu, 0, 0},            {"__umodsi3", 77, 0, 77},
        {"__divsi3", 0x80000000u, 0xFFFFFFFFu, 0},       {"__aeabi_idiv", 0x80000000u, 0xFFFFFFFFu, 0},
        {"__modsi3", 0x80000000u, 0xFFFFFFFFu, 0x80000000u},
        {"__divsi3", 0x80000000u, 1, 0x80000000u},       {"__divsi3", 0x80000000u, 2, 0xC0000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(run32(c.name, c.a, c.b), c.result) << c.name << " " << c.a << " " << c.b;

    // 64-bit: against host division where it is defined.
    for (uint64_t a : kIntegers) {
        for (uint64_t b : kIntegers) {
            SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
            const int64_t sa = int64_t(a), sb = int64_t(b);
            // These are the two cases C++ leaves undefined, and a host may trap on them. The
            // conditionals below evaluate just the chosen branch, so the host division is not
            // executed for them.
            const bool no_signed = b == 0 || (sa == std::numeric_limits<int64_t>::min() && sb == -1);
            EXPECT_EQ(run64("__udivdi3", a, b).pair(), b == 0 ? 0 : a / b);
            EXPECT_EQ(run64("__umoddi3", a, b).pair(), b == 0 ? a : a % b);
            EXPECT_EQ(run64("__divdi3", a, b).pair(), no_signed ? 0 : uint64_t(sa / sb));
            EXPECT_EQ(run64("__moddi3", a, b).pair(), no_signed ? a : uint64_t(sa % sb));
            const uint32_t x = uint32_t(a), y = uint32_t(b);
            const int32_t sx = int32_t(x), sy = int32_t(y);
            // The narrow operands need a guard of their own: b = 0x100000000 is not zero, but its
            // low word is.
            const bool no_signed_32 = y == 0 || (sx == std::numeric_limits<int32_t>::min() && sy == -1);
            EXPECT_EQ(run32("__divsi3", x, y), no_signed_32 ? 0 : uint32_t(sx / sy));
            EXPECT_EQ(run32("__modsi3", x, y), no_signed_32 ? x : uint32_t(sx % sy));
        }
    }
    const uint64_t min64 = 0x8000000000000000ull, minus1 = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(run64("__divdi3", min64, minus1).pair(), 0u);
    EXPECT_EQ(run64("__moddi3", min64, minus1).pair(), min64);
    EXPECT_EQ(run64("__divdi3", uint64_t(-7), 2).pair(), uint64_t(-3));
    EXPECT_EQ(run64("__moddi3", uint64_t(-7), 2).pair(), uint64_t(-1));
}

TEST(CompilerRt, OverflowCheckedFormsWrap) {
    EXPECT_EQ(run32("__addvsi3", 0x7FFFFFFFu, 1), 0x80000000u);
    EXPECT_EQ(run32("__subvsi3", 0x80000000u, 1), 0x7FFFFFFFu);
    // The full product is 0x100010000, of which the low 32 bits, 0x10000, remain.
    EXPECT_EQ(run32("__mulvsi3", 0x10000u, 0x10001u), 0x10000u);
    EXPECT_EQ(run32("__mulvsi3", uint32_t(-3), 5), uint32_t(-15));
    EXPECT_EQ(run32("__negvsi2", 0x80000000u), 0x80000000u);
    EXPECT_EQ(run32("__negvsi2", 5), uint32_t(-5));
    EXPECT_EQ(run64("__addvdi3", 0x7FFFFFFFFFFFFFFFull, 1).pair(), 0x8000000000000000ull);
    EXPECT_EQ(run64("__addvdi3", 0xFFFFFFFFull, 1).pair(), 0x100000000ull);  // the carry crosses words
    EXPECT_EQ(run64("__subvdi3", 0x100000000ull, 1).pair(), 0xFFFFFFFFull);
    // (2^32 + 1) squared is 2^64 + 2^33 + 1. The top term falls out of 64 bits and leaves
    // 0x200000001, so the cross products of the words have to reach r1.
    EXPECT_EQ(run64("__mulvdi3", 0x100000001ull, 0x100000001ull).pair(), 0x0000000200000001ull);
    EXPECT_EQ(run64("__negvdi2", 0x8000000000000000ull).pair(), 0x8000000000000000ull);
    EXPECT_EQ(run64("__negvdi2", 1).pair(), 0xFFFFFFFFFFFFFFFFull);
}

TEST(CompilerRt, AnswersExactlyItsNames) {
    // All registers are zero, so the division helpers run with a zero divisor here and must still
    // answer.
    for (std::string_view name : COMPILER_RT_FUNCTION_NAMES) {
        Cpu cpu{};
        EXPECT_TRUE(compiler_rt_call(cpu, name)) << name;
    }
    // Near misses of a known name, with a space, an underscore too many or none at all, and names
    // outside the list. The match has to be exact, and a refused call must leave the registers for
    // whoever handles the name next.
    for (std::string_view other : {"__aeabi_ldivmod", "__divsi3 ", "___divsi3", "divsi3", "__muldi3", "memcpy"}) {
        Cpu cpu{};
        cpu.r[0] = 5;
        cpu.r[1] = 6;
        EXPECT_FALSE(compiler_rt_call(cpu, other)) << other;
        EXPECT_EQ(cpu.r[0], 5u);
        EXPECT_EQ(cpu.r[1], 6u);
    }
}

}  // namespace
