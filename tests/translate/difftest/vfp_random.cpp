// Random VFP and NEON sequences: every translated VFP form over registers
// full of edge values (zeros, infinities, NaNs, denormals, values at the
// conversion limits), with transfers, loads and stores on the data region.
#include <algorithm>

#include "arm_random_memory.h"

namespace qvx::difftest {
namespace {

using namespace memory_layout;

struct Gen {
    std::mt19937& rng;
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    uint32_t cond() { return chance(70) ? 14u : pick(14); }
    uint32_t data() { return pick(8); }
    uint32_t base() { return 10 + pick(3); }
};

// Field bits of a register: single s is Vx = s >> 1 with the extra bit s & 1,
// double d is Vx = d & 15 with the extra bit d >> 4.
struct Field {
    uint32_t v, bit;
};
Field reg(bool dbl, uint32_t r) { return dbl ? Field{r & 15, r >> 4} : Field{r >> 1, r & 1}; }
uint32_t d_bits(Field f) { return f.v << 12 | f.bit << 22; }
uint32_t n_bits(Field f) { return f.v << 16 | f.bit << 7; }
uint32_t m_bits(Field f) { return f.v | f.bit << 5; }

void random_vfp_body(Gen& g, std::vector<uint32_t>& w) {
    const uint32_t cond = g.cond();
    const uint32_t cc = cond << 28;
    const uint32_t at = (uint32_t)w.size();
    const bool dbl = g.pick(2);
    const uint32_t sz = dbl << 8;
    auto any = [&](bool d) { return reg(d, g.pick(32)); };
    switch (g.pick(20)) {
    case 0:
    case 1:
    case 2:
    case 3: {  // VMLA, VMLS, VNMLA, VNMLS, VMUL, VNMUL, VADD, VSUB, VDIV
        static constexpr uint32_t kOpcs[] = {0, 1, 2, 3, 8};
        const uint32_t opc = kOpcs[g.pick(5)];
        const uint32_t op = opc == 8 ? 0 : g.pick(2);
        w.push_back(cc | 0x0E000A00 | (opc >> 3) << 23 | (opc & 3) << 20 | sz | op << 6 | d_bits(any(dbl)) |
                    n_bits(any(dbl)) | m_bits(any(dbl)));
        return;
    }
    case 4:  // VMOV immediate
        w.push_back(cc | 0x0EB00A00 | sz | d_bits(any(dbl)) | g.pick(16) << 16 | g.pick(16));
        return;
    case 5:
    case 6: {  // VMOV register, VABS, VNEG, VSQRT
        const uint32_t opc2 = g.pick(2), e = g.pick(2);
        w.push_back(cc | 0x0EB00A40 | sz | opc2 << 16 | e << 7 | d_bits(any(dbl)) | m_bits(any(dbl)));
        return;
    }
    case 7:
    case 8: {  // VCMP, VCMPE (with zero too), often read back into the flags
        const bool zero = g.chance(30);
        w.push_back(cc | 0x0EB40A40 | sz | zero << 16 | g.pick(2) << 7 | d_bits(any(dbl)) |
                    (zero ? 0 : m_bits(any(dbl))));
        if (g.chance(70)) w.push_back(cc | 0x0EF1FA10);
        return;
    }
    case 9:
    case 10: {  // conversions
        switch (g.pick(3)) {
        case 0:  // between precisions: the destination has the other size
            w.push_back(cc | 0x0EB70AC0 | sz | d_bits(reg(!dbl, g.pick(32))) | m_bits(any(dbl)));
            return;
        case 1:  // from a signed or unsigned integer in a single register
            w.push_back(cc | 0x0EB80A40 | sz | g.pick(2) << 7 | d_bits(any(dbl)) | m_bits(reg(false, g.pick(32))));
            return;
        default:  // to an integer, toward zero or by fpscr's mode
            w.push_back(cc | 0x0EBC0A40 | sz | g.pick(2) << 16 | g.pick(2) << 7 | d_bits(reg(false, g.pick(32))) |
                        m_bits(any(dbl)));
            return;
        }
    }
    case 11: {  // VMOV between a core register and a single or a scalar
        const uint32_t l = g.pick(2);
        if (g.pick(2))
            w.push_back(cc | 0x0E000A10 | l << 20 | g.data() << 12 | n_bits(reg(false, g.pick(32))));
        else
            w.push_back(cc | 0x0E000B10 | g.pick(2) << 21 | l << 20 | g.data() << 12 | n_bits(reg(true, g.pick(32))));
        return;
    }
    case 12: {  // VMOV between two core registers and a double or two singles
        const uint32_t l = g.pick(2);
        uint32_t rt = g.data(), rt2 = g.data();
        while (l && rt2 == rt) rt2 = g.data();
        const Field m = dbl ? reg(true, g.pick(32)) : reg(false, g.pick(31));
        w.push_back(cc | 0x0C400A10 | l << 20 | rt2 << 16 | rt << 12 | sz | m_bits(m));
        return;
    }
    case 13: {  // VMRS of the whole fpscr (cumulative bits cleared), VMSR of flags only
        const uint32_t rt = g.data();
        if (g.pick(2)) {
            w.push_back(cc | 0x0EF10A10 | rt << 12);
            w.push_back(cc | 0x03C0009F | rt << 16 | rt << 12);  // bic rt, rt, #0x9f
        } else {
            w.push_back(cc | 0x020004F0 | g.data() << 16 | rt << 12);  // and rt, rs, #0xf0000000
            w.push_back(cc | 0x0EE10A10 | rt << 12);
        }
        return;
    }
    case 14:
    case 15: {  // VLDR, VSTR on the data region
        const uint32_t rn = g.chance(20) ? 13 : g.base();
        w.push_back(cc | 0x0D000A00 | g.pick(2) << 23 | g.pick(2) << 20 | rn << 16 | sz | d_bits(any(dbl)) |
                    g.pick(256));
        return;
    }
    case 16: {  // VLDR of a literal from the pool: folded
        const uint32_t words = dbl ? 2 : 1;
        const uint32_t target = 4 * (kPoolWord + g.pick(64 - words + 1));
        const uint32_t pc = 4 * at + 8;
        w.push_back(cc | 0x0D900A00 | 15 << 16 | sz | d_bits(any(dbl)) | (target - pc) / 4);
        return;
    }
    case 17: {  // VLDM, VSTM increment after, decrement before with writeback
        const uint32_t count = 1 + g.pick(dbl ? 16 : 32);
        const uint32_t first = g.pick(32 - count + 1);
        const uint32_t imm8 = dbl ? 2 * count : count;
        const uint32_t mode = g.pick(2) ? 0x00800000u | g.pick(2) << 21 : 0x01200000u;
        w.push_back(cc | 0x0C000A00 | mode | g.pick(2) << 20 | g.base() << 16 | sz | d_bits(reg(dbl, first)) | imm8);
        return;
    }
    case 18: {  // VPUSH and VPOP of the same size
        const uint32_t count = 1 + g.pick(dbl ? 16 : 32);
        const uint32_t imm8 = dbl ? 2 * count : count;
        w.push_back(cc | 0x0D2D0A00 | sz | d_bits(reg(dbl, g.pick(32 - count + 1))) | imm8);
        w.push_back(cc | 0x0CBD0A00 | sz | d_bits(reg(dbl, g.pick(32 - count + 1))) | imm8);
        return;
    }
    default: {  // NEON VADD, VSUB, VMUL .F32 on D registers
        static constexpr uint32_t kForms[] = {0xF2000D00, 0xF2200D00, 0xF3000D10};
        w.push_back(kForms[g.pick(3)] | d_bits(reg(true, g.pick(32))) | n_bits(reg(true, g.pick(32))) |
                    m_bits(reg(true, g.pick(32))));
        return;
    }
    }
}

}  // namespace

std::vector<uint32_t> random_vfp_sequence(std::mt19937& rng, int length) {
    Gen g{rng};
    std::vector<uint32_t> w;
    for (int i = 0; i < length; ++i) random_vfp_body(g, w);
    w.push_back(0xE12FFF1E);
    return w;
}

GuestState random_vfp_start_state(std::mt19937& rng) {
    GuestState s = random_memory_start_state(rng);
    Gen g{rng};
    static constexpr uint32_t kSingles[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000,
                                            0xFF800000, 0x7FC00000, 0x7F800001, 0xFFC00001, 0x00000001,
                                            0x807FFFFF, 0x00800000, 0x7F7FFFFF, 0x4F000000, 0xCF000000,
                                            0x4F800000, 0x3F000000, 0x3FC00000, 0x40400000, 0xC0200000};
    static constexpr uint64_t kDoubles[] = {0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000,
                                            0xBFF0000000000000, 0x7FF0000000000000, 0xFFF0000000000000,
                                            0x7FF8000000000000, 0x7FF0000000000001, 0x0000000000000001,
                                            0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
                                            0x41DFFFFFFFC00000, 0x41E0000000000000, 0xC1E0000000000000,
                                            0x41EFFFFFFFE00000, 0x41F0000000000000, 0x3FE0000000000000,
                                            0x3FF8000000000000, 0x36A0000000000000};
    for (int d = 0; d < 32; ++d) {
        switch (g.pick(4)) {
        case 0: {
            const uint64_t v = kDoubles[g.pick(20)];
            s.ext[2 * d] = (uint32_t)v, s.ext[2 * d + 1] = (uint32_t)(v >> 32);
            break;
        }
        case 1:
            s.ext[2 * d] = kSingles[g.pick(20)], s.ext[2 * d + 1] = kSingles[g.pick(20)];
            break;
        case 2:  // small integers, for the conversions from integers
            s.ext[2 * d] = g.pick(2) ? g.pick(1000) : (uint32_t)-(int32_t)g.pick(1000);
            s.ext[2 * d + 1] = (uint32_t)rng();
            break;
        default:
            s.ext[2 * d] = (uint32_t)rng(), s.ext[2 * d + 1] = (uint32_t)rng();
            break;
        }
    }
    for (int i = 0; i < 8; ++i)
        if (g.chance(50)) s.r[i] = kSingles[g.pick(20)];
    s.fpscr = g.pick(16) << 28;
    return s;
}

}  // namespace qvx::difftest
