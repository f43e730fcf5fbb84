// The runtime's helpers, as the translated code uses them, against Unicorn
// running the ARM instruction each translation stands for. Every function of
// the hand-written test game at the addresses below holds the translator's
// statement for one instruction; the words were assembled by llvm-mc.
//
// Unicorn runs with FPSCR = 0, the state the VFP helpers model (they never see
// FPSCR). Only the FPSCR condition bits are compared: the helpers do not keep
// the cumulative exception bits, which Unicorn sets.
//
// Where Unicorn and the architecture part: nowhere in these tables. Unicorn's
// VFP follows the ARM rules for NaN choice, the default NaN, saturating
// conversions and, for Advanced SIMD, the standard FPSCR value (flush to zero
// decided before rounding, default NaN), so its answers stand as the
// reference. ArchitectureFixedResults pins the main points from the
// architecture's own rules all the same, so that a change of reference core
// cannot move them. What does differ from real hardware is only set-up: VFP
// is off after reset (CPACR and FPEXC are set in ArmReference).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arm_reference.h"

namespace {

using rc_test::ArmReference;
using rc_test::ArmState;
using rc_test::kDataBase;
using rc_test::kDataSize;

struct Insn {
    uint32_t addr;  // of the translated function in the test game
    uint32_t word;
    const char *text;
};

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

std::string show(const ArmState &s)
{
    std::string out = "r";
    for (int i = 0; i < 15; i++)
        out += " " + hex(s.r[i]);
    out += " nzcv " + std::to_string(s.n) + std::to_string(s.z) + std::to_string(s.c) + std::to_string(s.v);
    out += " s";
    for (int i = 0; i < 8; i++)
        out += " " + hex(s.s[i]);
    out += " fpscr " + hex(s.fpscr);
    return out;
}

bool same(const ArmState &a, const ArmState &b)
{
    for (int i = 0; i < 15; i++)
        if (a.r[i] != b.r[i])
            return false;
    for (int i = 0; i < 8; i++)
        if (a.s[i] != b.s[i])
            return false;
    return a.n == b.n && a.z == b.z && a.c == b.c && a.v == b.v &&
           (a.fpscr & 0xF0000000u) == (b.fpscr & 0xF0000000u);
}

class HelperTest : public ::testing::Test {
protected:
    // Runs insn both ways from `in`; reports a difference, at most a few per
    // instruction so that one broken helper does not flood the log.
    void check(const Insn &insn, const ArmState &in)
    {
        ArmState ref = reference_.run(insn.addr, insn.word, in);
        ArmState got = rc_test::run_translated(insn.addr, in, mem_);
        if (!same(ref, got) && ++failures_[insn.addr] <= 5)
            ADD_FAILURE() << insn.text << "\n  from      " << show(in) << "\n  reference " << show(ref)
                          << "\n  runtime   " << show(got);
    }

    ArmReference reference_;
    std::vector<uint8_t> mem_ = std::vector<uint8_t>(kDataBase + kDataSize);
    std::map<uint32_t, int> failures_;
};

ArmState with_flags(uint32_t nzcv)
{
    ArmState s;
    s.n = (nzcv >> 3) & 1;
    s.z = (nzcv >> 2) & 1;
    s.c = (nzcv >> 1) & 1;
    s.v = nzcv & 1;
    return s;
}

const uint32_t kIntEdges[] = {0,          1,          2,          0x7FFFFFFE, 0x7FFFFFFF, 0x80000000,
                              0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678, 0xEDCBA987};
// Flag states before the instruction: none, carry only, all but carry, all.
const uint32_t kFlagStates[] = {0x0, 0x2, 0xD, 0xF};

TEST_F(HelperTest, AddAndSubtractSetFlagsAsAddWithCarry)
{
    const Insn insns[] = {
        {0x1000, 0xE0910002, "adds r0, r1, r2"}, {0x1004, 0xE0B10002, "adcs r0, r1, r2"},
        {0x1008, 0xE0510002, "subs r0, r1, r2"}, {0x100C, 0xE0710002, "rsbs r0, r1, r2"},
        {0x1010, 0xE0D10002, "sbcs r0, r1, r2"}, {0x1014, 0xE0F10002, "rscs r0, r1, r2"},
        {0x1018, 0xE1510002, "cmp r1, r2"},      {0x101C, 0xE1710002, "cmn r1, r2"},
        {0x1020, 0xE0810002, "add r0, r1, r2"},  {0x1024, 0xE0110002, "ands r0, r1, r2"},
    };
    for (const Insn &insn : insns)
        for (uint32_t a : kIntEdges)
            for (uint32_t b : kIntEdges)
                for (uint32_t flags : kFlagStates) {
                    ArmState in = with_flags(flags);
                    in.r[0] = 0xDEADBEEF;
                    in.r[1] = a;
                    in.r[2] = b;
                    check(insn, in);
                }
}

TEST_F(HelperTest, ShiftsByRegisterUseTheBottomByteAndSetCarry)
{
    const Insn insns[] = {
        {0x1028, 0xE1B00211, "movs r0, r1, lsl r2"},
        {0x102C, 0xE1B00231, "movs r0, r1, lsr r2"},
        {0x1030, 0xE1B00251, "movs r0, r1, asr r2"},
        {0x1034, 0xE1B00271, "movs r0, r1, ror r2"},
    };
    const uint32_t values[] = {0, 1, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x87654321, 0x40000001};
    const uint32_t amounts[] = {0, 1, 4, 31, 32, 33, 63, 64, 255, 256, 257, 0x120, 0xFFFFFF00, 0xFFFFFFFF};
    for (const Insn &insn : insns)
        for (uint32_t value : values)
            for (uint32_t amount : amounts)
                for (uint32_t flags : {0x0u, 0x2u, 0xFu}) {
                    ArmState in = with_flags(flags);
                    in.r[1] = value;
                    in.r[2] = amount;
                    check(insn, in);
                }
}

TEST_F(HelperTest, CountRotateAndByteReverse)
{
    const Insn insns[] = {
        {0x1038, 0xE16F0F11, "clz r0, r1"},           {0x103C, 0xE6BF0F31, "rev r0, r1"},
        {0x1040, 0xE6FF0071, "uxth r0, r1"},          {0x1044, 0xE6EF0471, "uxtb r0, r1, ror #8"},
        {0x1048, 0xE6EF0871, "uxtb r0, r1, ror #16"}, {0x104C, 0xE6EF0C71, "uxtb r0, r1, ror #24"},
        {0x1050, 0xE1B000E1, "movs r0, r1, ror #1"},  {0x1054, 0xE1B006E1, "movs r0, r1, ror #13"},
        {0x1058, 0xE1B00FE1, "movs r0, r1, ror #31"},
    };
    const uint32_t values[] = {0,          1,          0x80000000, 0xFFFFFFFF, 0x00010000,
                               0x00008000, 0x12345678, 0x0000FF00, 0x7FFFFFFF, 0x00000003};
    for (const Insn &insn : insns)
        for (uint32_t value : values)
            for (uint32_t flags : {0x0u, 0xFu}) {
                ArmState in = with_flags(flags);
                in.r[1] = value;
                check(insn, in);
            }
}

TEST_F(HelperTest, LoadsAndStoresAreLittleEndianAtAnyAlignment)
{
    const Insn insns[] = {
        {0x1100, 0xE5910000, "ldr r0, [r1]"},   {0x1104, 0xE1D100B0, "ldrh r0, [r1]"},
        {0x1108, 0xE1D100F0, "ldrsh r0, [r1]"}, {0x110C, 0xE5D10000, "ldrb r0, [r1]"},
        {0x1110, 0xE1D100D0, "ldrsb r0, [r1]"}, {0x1114, 0xE5812000, "str r2, [r1]"},
        {0x1118, 0xE1C120B0, "strh r2, [r1]"},  {0x111C, 0xE5C12000, "strb r2, [r1]"},
    };
    // Bytes with the top bit set and clear, so sign extension shows.
    std::vector<uint8_t> pattern(32);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<uint8_t>(0x81 + 0x13 * i);
    const uint32_t base = kDataBase + 0x100;
    for (const Insn &insn : insns)
        for (uint32_t offset : {0u, 1u, 2u, 3u, 5u, 14u}) {
            reference_.write_data(base, pattern);
            std::copy(pattern.begin(), pattern.end(), mem_.begin() + base);
            ArmState in;
            in.r[1] = base + offset;
            in.r[2] = 0xA1B2C3D4;
            check(insn, in);
            std::vector<uint8_t> ours(mem_.begin() + base, mem_.begin() + base + pattern.size());
            EXPECT_EQ(reference_.read_data(base, static_cast<uint32_t>(pattern.size())), ours)
                << insn.text << " at offset " << offset;
        }
}

// ---- floating point ----

// Singles: zeros, infinities, quiet and signalling NaNs of both signs with
// payloads, denormals, the normal limits, halves for rounding, and the
// bounds of 32-bit integers.
const uint32_t kSingles[] = {
    0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC12345, 0x7F800001, 0xFFA00000,
    0x00000001, 0x807FFFFF, 0x00400000, 0x00800000, 0x80800000, 0x3F800000, 0xBFC00000, 0x40200000,
    0x3F000000, 0xBF000000, 0x3F7FFFFF, 0x4F000000, 0xCF000000, 0xCF000001, 0x4EFFFFFF, 0x4F800000,
    0x4F7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x3DCCCCCD, 0x40400000,
};

// Doubles, the same kinds, plus the values around the ends of the 32-bit
// integer ranges (2^31 - 0.5, -2^31 - 1, 2^32 - 0.5, ...), values at 2^63 and
// 2^64 where a 64-bit intermediate would wrap, and values that become single
// denormals or overflow when narrowed.
const uint64_t kDoubles[] = {
    0x0000000000000000, 0x8000000000000000, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000,
    0xFFF8000012345678, 0x7FF0000000000001, 0xFFF4000000000000, 0x0000000000000001, 0x800FFFFFFFFFFFFF,
    0x0010000000000000, 0x3FF0000000000000, 0xBFF8000000000000, 0x4004000000000000, 0xC004000000000000,
    0x3FE0000000000000, 0xBFE0000000000000, 0x3FF8000000000000, 0x41E0000000000000, 0xC1E0000000000000,
    0xC1E0000000200000, 0xC1E0000000100000, 0x41DFFFFFFFC00000, 0x41DFFFFFFFE00000, 0x41EFFFFFFFE00000,
    0x41EFFFFFFFF00000, 0x41F0000000000000, 0x7FEFFFFFFFFFFFFF, 0x7E37E43C8800759C, 0x3690000000000000,
    0x36A0000000000000, 0x3698000000000000, 0x47EFFFFFF0000000, 0x47EFFFFFE0000000, 0x3FB999999999999A,
    0x43E0000000000000, 0x43F0000000000001, 0xC3F0000000000000,
};

const uint32_t kIntegers[] = {0,          1,          0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000001,
                              0x00FFFFFF, 0x01000001, 0x01000003, 0x7FFFFFC0, 0x7FFFFF40, 0xFFFFFF81,
                              0xFFFFFFF0, 0x12345679, 0xFFFFFF7F, 0x00000003};

void set_d(ArmState &s, int d, uint64_t v)
{
    s.s[2 * d] = static_cast<uint32_t>(v);
    s.s[2 * d + 1] = static_cast<uint32_t>(v >> 32);
}

TEST_F(HelperTest, SingleArithmeticOverSpecialValues)
{
    const Insn binary[] = {
        {0x1200, 0xEE300A81, "vadd.f32 s0, s1, s2"},
        {0x1204, 0xEE300AC1, "vsub.f32 s0, s1, s2"},
        {0x1208, 0xEE200A81, "vmul.f32 s0, s1, s2"},
        {0x120C, 0xEE800A81, "vdiv.f32 s0, s1, s2"},
        {0x1230, 0xEE200AC1, "vnmul.f32 s0, s1, s2"},
    };
    for (const Insn &insn : binary)
        for (uint32_t a : kSingles)
            for (uint32_t b : kSingles) {
                ArmState in;
                in.s[0] = 0x12345678;
                in.s[1] = a;
                in.s[2] = b;
                check(insn, in);
            }

    // The multiply-accumulate family adds to the destination's old value.
    const Insn accumulate[] = {
        {0x1220, 0xEE000A81, "vmla.f32 s0, s1, s2"},
        {0x1224, 0xEE000AC1, "vmls.f32 s0, s1, s2"},
        {0x1228, 0xEE100AC1, "vnmla.f32 s0, s1, s2"},
        {0x122C, 0xEE100A81, "vnmls.f32 s0, s1, s2"},
    };
    const uint32_t accumulators[] = {0x00000000, 0x80000000, 0x3F800000, 0xFF800000, 0x7FC00001, 0x7F800002};
    for (const Insn &insn : accumulate)
        for (uint32_t d : accumulators)
            for (uint32_t a : kSingles)
                for (uint32_t b : kSingles) {
                    ArmState in;
                    in.s[0] = d;
                    in.s[1] = a;
                    in.s[2] = b;
                    check(insn, in);
                }
}

TEST_F(HelperTest, DoubleArithmeticOverSpecialValues)
{
    const Insn binary[] = {
        {0x1210, 0xEE310B02, "vadd.f64 d0, d1, d2"},
        {0x1214, 0xEE310B42, "vsub.f64 d0, d1, d2"},
        {0x1218, 0xEE210B02, "vmul.f64 d0, d1, d2"},
        {0x121C, 0xEE810B02, "vdiv.f64 d0, d1, d2"},
        {0x1244, 0xEE210B42, "vnmul.f64 d0, d1, d2"},
    };
    for (const Insn &insn : binary)
        for (uint64_t a : kDoubles)
            for (uint64_t b : kDoubles) {
                ArmState in;
                set_d(in, 0, 0x123456789ABCDEF0ull);
                set_d(in, 1, a);
                set_d(in, 2, b);
                check(insn, in);
            }

    const Insn accumulate[] = {
        {0x1234, 0xEE010B02, "vmla.f64 d0, d1, d2"},
        {0x1238, 0xEE010B42, "vmls.f64 d0, d1, d2"},
        {0x123C, 0xEE110B42, "vnmla.f64 d0, d1, d2"},
        {0x1240, 0xEE110B02, "vnmls.f64 d0, d1, d2"},
    };
    const uint64_t accumulators[] = {0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000,
                                     0xFFF0000000000000, 0x7FF8000000000001, 0x7FF0000000000002};
    for (const Insn &insn : accumulate)
        for (uint64_t d : accumulators)
            for (uint64_t a : kDoubles)
                for (uint64_t b : kDoubles) {
                    ArmState in;
                    set_d(in, 0, d);
                    set_d(in, 1, a);
                    set_d(in, 2, b);
                    check(insn, in);
                }
}

TEST_F(HelperTest, NegateAbsoluteAndSquareRoot)
{
    const Insn singles[] = {
        {0x1248, 0xEEB10A60, "vneg.f32 s0, s1"},
        {0x124C, 0xEEB00AE0, "vabs.f32 s0, s1"},
        {0x1250, 0xEEB10AE0, "vsqrt.f32 s0, s1"},
    };
    for (const Insn &insn : singles)
        for (uint32_t x : kSingles) {
            ArmState in;
            in.s[1] = x;
            check(insn, in);
        }
    const Insn doubles[] = {
        {0x1254, 0xEEB10B41, "vneg.f64 d0, d1"},
        {0x1258, 0xEEB00BC1, "vabs.f64 d0, d1"},
        {0x125C, 0xEEB10BC1, "vsqrt.f64 d0, d1"},
    };
    for (const Insn &insn : doubles)
        for (uint64_t x : kDoubles) {
            ArmState in;
            set_d(in, 1, x);
            check(insn, in);
        }
}

TEST_F(HelperTest, ComparesSetOnlyTheFpscrConditionBits)
{
    const Insn singles[] = {
        {0x1260, 0xEEF40A41, "vcmp.f32 s1, s2"},
        {0x1264, 0xEEF40AC1, "vcmpe.f32 s1, s2"},
    };
    for (const Insn &insn : singles)
        for (uint32_t a : kSingles)
            for (uint32_t b : kSingles)
                for (uint32_t fpscr : {0x00000000u, 0xF0000000u}) {
                    ArmState in;
                    in.s[1] = a;
                    in.s[2] = b;
                    in.fpscr = fpscr;
                    check(insn, in);
                }
    const Insn double_compare = {0x126C, 0xEEB41B42, "vcmp.f64 d1, d2"};
    for (uint64_t a : kDoubles)
        for (uint64_t b : kDoubles) {
            ArmState in;
            set_d(in, 1, a);
            set_d(in, 2, b);
            in.fpscr = 0xA0000000;
            check(double_compare, in);
        }
    const Insn with_zero_s = {0x1268, 0xEEF50A40, "vcmp.f32 s1, #0"};
    for (uint32_t a : kSingles) {
        ArmState in;
        in.s[1] = a;
        check(with_zero_s, in);
    }
    const Insn with_zero_d = {0x1270, 0xEEB51B40, "vcmp.f64 d1, #0"};
    for (uint64_t a : kDoubles) {
        ArmState in;
        set_d(in, 1, a);
        check(with_zero_d, in);
    }
}

TEST_F(HelperTest, ConversionsRoundSaturateAndMapNanToZero)
{
    const Insn from_single[] = {
        {0x1274, 0xEEB70AC1, "vcvt.f64.f32 d0, s2"},  {0x128C, 0xEEBC0AC1, "vcvt.u32.f32 s0, s2"},
        {0x1290, 0xEEBC0A41, "vcvtr.u32.f32 s0, s2"}, {0x1294, 0xEEBD0AC1, "vcvt.s32.f32 s0, s2"},
        {0x1298, 0xEEBD0A41, "vcvtr.s32.f32 s0, s2"},
    };
    for (const Insn &insn : from_single)
        for (uint32_t x : kSingles) {
            ArmState in;
            in.s[2] = x;
            check(insn, in);
        }
    const Insn from_double[] = {
        {0x1278, 0xEEB70BC1, "vcvt.f32.f64 s0, d1"},  {0x129C, 0xEEBC0BC1, "vcvt.u32.f64 s0, d1"},
        {0x12A0, 0xEEBC0B41, "vcvtr.u32.f64 s0, d1"}, {0x12A4, 0xEEBD0BC1, "vcvt.s32.f64 s0, d1"},
        {0x12A8, 0xEEBD0B41, "vcvtr.s32.f64 s0, d1"},
    };
    for (const Insn &insn : from_double)
        for (uint64_t x : kDoubles) {
            ArmState in;
            set_d(in, 1, x);
            check(insn, in);
        }
    const Insn from_integer[] = {
        {0x127C, 0xEEB80A41, "vcvt.f32.u32 s0, s2"},
        {0x1280, 0xEEB80AC1, "vcvt.f32.s32 s0, s2"},
        {0x1284, 0xEEB80B41, "vcvt.f64.u32 d0, s2"},
        {0x1288, 0xEEB80BC1, "vcvt.f64.s32 d0, s2"},
    };
    for (const Insn &insn : from_integer)
        for (uint32_t i : kIntegers) {
            ArmState in;
            in.s[2] = i;
            check(insn, in);
        }
}

// Conversions to integer take a path of their own for rounding to nearest
// and for values out of range; sweep many values around the integer ranges
// (fixed seed) so every rounding case meets the reference.
TEST_F(HelperTest, ConversionsToIntegerOverManyValues)
{
    const Insn from_double[] = {
        {0x129C, 0xEEBC0BC1, "vcvt.u32.f64 s0, d1"}, {0x12A0, 0xEEBC0B41, "vcvtr.u32.f64 s0, d1"},
        {0x12A4, 0xEEBD0BC1, "vcvt.s32.f64 s0, d1"}, {0x12A8, 0xEEBD0B41, "vcvtr.s32.f64 s0, d1"},
    };
    const Insn from_single[] = {
        {0x128C, 0xEEBC0AC1, "vcvt.u32.f32 s0, s2"}, {0x1290, 0xEEBC0A41, "vcvtr.u32.f32 s0, s2"},
        {0x1294, 0xEEBD0AC1, "vcvt.s32.f32 s0, s2"}, {0x1298, 0xEEBD0A41, "vcvtr.s32.f32 s0, s2"},
    };
    std::mt19937_64 rng(20260);
    for (int i = 0; i < 1500; i++) {
        // Integers and halves between -2^33 and 2^33, and values with a
        // random fraction and exponent from 2^-3 to 2^33.
        double value;
        int64_t whole = static_cast<int64_t>(rng() % (1ull << 34)) - (1ll << 33);
        if (i % 3 == 0)
            value = static_cast<double>(whole) + 0.5;
        else if (i % 3 == 1)
            value = static_cast<double>(whole);
        else
            value = std::ldexp(static_cast<double>(rng() >> 11) / 9007199254740992.0 + 1.0,
                               static_cast<int>(rng() % 37) - 3) * (rng() & 1 ? -1.0 : 1.0);
        uint64_t d;
        std::memcpy(&d, &value, 8);
        float single = static_cast<float>(value);
        uint32_t f;
        std::memcpy(&f, &single, 4);
        ArmState in;
        set_d(in, 1, d);
        for (const Insn &insn : from_double)
            check(insn, in);
        ArmState in_s;
        in_s.s[2] = f;
        for (const Insn &insn : from_single)
            check(insn, in_s);
    }
}

TEST_F(HelperTest, NeonLanesFlushDenormalsAndReturnTheDefaultNan)
{
    const Insn insns[] = {
        {0x1400, 0xF2010D02, "vadd.f32 d0, d1, d2"},
        {0x1404, 0xF2210D02, "vsub.f32 d0, d1, d2"},
        {0x1408, 0xF3010D12, "vmul.f32 d0, d1, d2"},
    };
    // Products and sums that land just below the smallest normal show
    // whether the flush is decided before rounding.
    std::vector<uint32_t> values(std::begin(kSingles), std::end(kSingles));
    values.insert(values.end(), {0x3F800001, 0x00800001, 0x80800001, 0x3F000001});
    for (const Insn &insn : insns)
        for (uint32_t a : values)
            for (uint32_t b : values) {
                ArmState in;
                in.s[2] = a;
                in.s[3] = b;
                in.s[4] = b;
                in.s[5] = a;
                check(insn, in);
            }
}

// What the architecture fixes for these inputs, independent of the
// reference core, for the cases the translated code depends on most.
TEST_F(HelperTest, ArchitectureFixedResults)
{
    struct Fact {
        uint32_t addr;
        const char *text;
        uint32_t in1, in2;  // s1 and s2 (or s2 and s3 for one-operand forms)
        uint32_t expected;  // s0, or the FPSCR condition bits for compares
    };
    const Fact facts[] = {
        {0x1200, "vadd.f32 inf + -inf gives the default NaN", 0x7F800000, 0xFF800000, 0x7FC00000},
        {0x1208, "vmul.f32 0 * -inf gives the default NaN", 0x00000000, 0xFF800000, 0x7FC00000},
        {0x120C, "vdiv.f32 0 / 0 gives the default NaN", 0x80000000, 0x00000000, 0x7FC00000},
        {0x1200, "vadd.f32 keeps the first signalling NaN, quieted", 0x7FC00001, 0xFF800002, 0xFFC00002},
        {0x1200, "vadd.f32 takes the first quiet NaN", 0xFFC00003, 0x7FC00004, 0xFFC00003},
        {0x1250, "vsqrt.f32 of -1 gives the default NaN", 0xBF800000, 0, 0x7FC00000},
        {0x1250, "vsqrt.f32 of -0 is -0", 0x80000000, 0, 0x80000000},
        {0x1260, "vcmp.f32 with a NaN is unordered", 0x7FC00000, 0x3F800000, 0x30000000},
        {0x1260, "vcmp.f32 -0 equals +0", 0x80000000, 0x00000000, 0x60000000},
        {0x1260, "vcmp.f32 less", 0xBF800000, 0x00000001, 0x80000000},
        {0x1260, "vcmp.f32 greater", 0x00000001, 0x80000001, 0x20000000},
        {0x1294, "vcvt.s32.f32 of NaN is 0", 0, 0x7FC00000, 0},
        {0x1294, "vcvt.s32.f32 of 2^31 saturates", 0, 0x4F000000, 0x7FFFFFFF},
        {0x1294, "vcvt.s32.f32 of -inf saturates", 0, 0xFF800000, 0x80000000},
        {0x128C, "vcvt.u32.f32 of -1.5 saturates to 0", 0, 0xBFC00000, 0},
        {0x128C, "vcvt.u32.f32 of 2^32 saturates", 0, 0x4F800000, 0xFFFFFFFF},
        {0x1294, "vcvt.s32.f32 of -2.5 rounds toward zero", 0, 0xC0200000, 0xFFFFFFFE},
        {0x1298, "vcvtr.s32.f32 of 2.5 rounds to even", 0, 0x40200000, 2},
        {0x1298, "vcvtr.s32.f32 of -1.5 rounds to even", 0, 0xBFC00000, 0xFFFFFFFE},
    };
    for (const Fact &f : facts) {
        ArmState in;
        in.s[1] = f.in1;
        in.s[2] = f.in2;
        ArmState out = rc_test::run_translated(f.addr, in, mem_);
        uint32_t got = (f.addr >= 0x1260 && f.addr <= 0x1270) ? (out.fpscr & 0xF0000000u) : out.s[0];
        EXPECT_EQ(hex(f.expected), hex(got)) << f.text;
    }

    // Advanced SIMD: a denormal operand counts as zero, a NaN result is the
    // default NaN whatever the operands, and a tiny product is flushed even
    // when it would round up to the smallest normal.
    struct Lane {
        uint32_t addr;
        const char *text;
        uint32_t a, b, expected;
    };
    const Lane lanes[] = {
        {0x1400, "denormal + denormal", 0x00000001, 0x00000001, 0x00000000},
        {0x1400, "-denormal + 1", 0x807FFFFF, 0x3F800000, 0x3F800000},
        {0x1400, "NaN + 1", 0x7FC12345, 0x3F800000, 0x7FC00000},
        {0x1404, "signalling NaN - 1", 0xFF800001, 0x3F800000, 0x7FC00000},
        {0x1408, "a product that rounds up to the smallest normal", 0x3F7FFFFF, 0x00800000, 0x00000000},
        {0x1408, "negative tiny product", 0x80800000, 0x3F000000, 0x80000000},
    };
    for (const Lane &l : lanes) {
        ArmState in;
        in.s[2] = l.a;
        in.s[4] = l.b;
        ArmState out = rc_test::run_translated(l.addr, in, mem_);
        EXPECT_EQ(hex(l.expected), hex(out.s[0])) << l.text;
    }
}

}  // namespace
