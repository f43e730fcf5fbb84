/*
 * Generates random Thumb and Thumb-2 sequences and runs them in batches against Unicorn,
 * collecting mismatches and counts. A sequence is first built as a list of items whose branches
 * are placeholders of their final size; once the offsets are known, the branches are encoded
 * towards later items and the halfwords are joined. Because branches go forward and lr is left
 * alone, each sequence reaches a bx lr. Each batch places its sequences in fixed-size slots of one
 * code image, next to a data block that the loads and stores use. All random choices come from one
 * generator, so adding or moving a draw changes everything generated after it for a given seed.
 */
#include "thumb_random.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "difftest/arm_random.h"

namespace qvx::difftest {
namespace {

// Register choices keep lr intact: destinations stop at r12, while lr may be read as a source,
// because the sequence returns through it. pick needs n of at least 1, since n - 1 wraps around at
// 0.
struct Gen {
    std::mt19937& rng;
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    uint32_t lo() { return pick(8); }
    uint32_t d() { return pick(13); }                          // Thumb-2 destination r0..r12
    uint32_t s() { return chance(8) ? 14 : pick(13); }        // Thumb-2 source, lr too
};

// What the translation does not keep: MRS is left out after anything that
// may set Q (SMLAxy, MSR), as in the ARM runs.
struct GenState {
    // Set once and kept for the rest of the sequence. Generation order is enough to judge by,
    // since branches go forward: whatever runs before an MRS was also generated before it.
    bool q_may_be_set = false;
};

using Halves = std::vector<uint16_t>;

Halves wide(uint32_t h1, uint32_t h2) { return {(uint16_t)h1, (uint16_t)h2}; }

// Values of the op field: AND, BIC, ORR, ORN, EOR, ADD, ADC, SBC, SUB and RSB. The immediate and
// the shifted-register forms share them.
constexpr uint32_t kDataOps[] = {0, 1, 2, 3, 4, 8, 10, 11, 13, 14};

Halves random_16(Gen& g) {
    // Named after the bit position of the field they fill, not after registers r0, r3 and r6.
    const uint32_t r0 = g.lo(), r3 = g.lo(), r6 = g.lo();
    switch (g.pick(14)) {
    case 0: return {(uint16_t)(g.pick(3) << 11 | g.pick(32) << 6 | r3 << 3 | r0)};  // LSL, LSR, ASR imm
    case 1: return {(uint16_t)(0x1800 | g.pick(4) << 9 | r6 << 6 | r3 << 3 | r0)};  // ADD, SUB reg / imm3
    case 2: return {(uint16_t)(0x2000 | g.pick(4) << 11 | g.lo() << 8 | g.pick(256))};  // MOV, CMP, ADD, SUB imm8
    case 3:
    case 4: return {(uint16_t)(0x4000 | g.pick(16) << 6 | r3 << 3 | r0)};  // data processing, register
    case 5: {  // ADD, CMP, MOV high registers
        // Op 0 is ADD, 1 CMP and 2 MOV. CMP takes its first operand from r8 to r14, because this
        // encoding needs at least one high register. ADD and MOV write r0 to r12 or sp, so neither
        // lr nor pc is overwritten. The top bit of rd goes to bit 7: r10 gives bit 7 plus 2 in the
        // low bits.
        const uint32_t op = g.pick(3);
        uint32_t rd = op == 1 ? 8 + g.pick(7) : g.pick(14);
        uint32_t rm = op == 1 ? g.pick(15) : (g.chance(10) ? 15 : g.pick(15));
        return {(uint16_t)(0x4400 | op << 8 | (rd >> 3) << 7 | rm << 3 | (rd & 7))};
    }
    case 6: return {(uint16_t)(0xA000 | g.lo() << 8 | g.pick(256))};  // ADR
    case 7: return {(uint16_t)(0xA800 | g.lo() << 8 | g.pick(256))};  // ADD Rd, SP, #imm
    // This moves sp by up to 508 bytes from wherever it is. No access depends on that, since
    // random_memory sets sp itself before it uses the stack.
    case 8: return {(uint16_t)(0xB000 | g.pick(2) << 7 | g.pick(128))};  // ADD, SUB SP
    case 9: return {(uint16_t)(0xB200 | g.pick(4) << 6 | r3 << 3 | r0)};  // SXTH, SXTB, UXTH, UXTB
    case 10: {
        static constexpr uint32_t kRev[] = {0, 1, 3};
        return {(uint16_t)(0xBA00 | kRev[g.pick(3)] << 6 | r3 << 3 | r0)};  // REV, REV16, REVSH
    }
    case 11: return {0xBF00};  // NOP (Unicorn stops at YIELD)
    // Draws 12 and 13 land here, so register data processing gets 4 of the 14 draws.
    default: return {(uint16_t)(0x4000 | g.pick(16) << 6 | r3 << 3 | r0)};
    }
}

Halves random_32(Gen& g, GenState& st) {
    // Loops just for the MRS case, which draws again when Q may be set; the other cases return at
    // once.
    for (;;) {
        switch (g.pick(13)) {
        case 0:
        case 1: {  // data processing, modified immediate
            const uint32_t op = kDataOps[g.pick(10)];
            uint32_t sflag = g.pick(2), rd = g.d(), rn = g.s();
            // With the S bit set and pc as destination, AND, EOR, ADD and SUB become TST, TEQ, CMN
            // and CMP, which write flags and no register.
            if ((op == 0 || op == 4 || op == 8 || op == 13) && g.chance(20)) rd = 15, sflag = 1;
            // ORR and ORN with pc as first operand are the encodings of MOV and MVN.
            if ((op == 2 || op == 3) && g.chance(25)) rn = 15;
            return wide(0xF000 | g.pick(2) << 10 | op << 5 | sflag << 4 | rn,
                        g.pick(8) << 12 | rd << 8 | g.pick(256));
        }
        case 2:
        case 3: {  // data processing, shifted register
            const uint32_t op = kDataOps[g.pick(10)];
            uint32_t sflag = g.pick(2), rd = g.d(), rn = g.s();
            if ((op == 0 || op == 4 || op == 8 || op == 13) && g.chance(20)) rd = 15, sflag = 1;
            if ((op == 2 || op == 3) && g.chance(25)) rn = 15;
            return wide(0xEA00 | op << 5 | sflag << 4 | rn,
                        g.pick(8) << 12 | rd << 8 | g.pick(4) << 6 | g.pick(4) << 4 | g.s());
        }
        case 4: {  // plain binary immediate
            const uint32_t rd = g.d(), imm3 = g.pick(8), imm8 = g.pick(256), i = g.pick(2);
            switch (g.pick(6)) {
            case 0: return wide(0xF200 | i << 10 | (g.pick(2) ? 10u : 0u) << 4 | (g.chance(20) ? 15 : g.s()),
                                imm3 << 12 | rd << 8 | imm8);  // ADDW, SUBW, ADR.W
            case 1: return wide(0xF240 | i << 10 | g.pick(16), imm3 << 12 | rd << 8 | imm8);  // MOVW
            case 2: return wide(0xF2C0 | i << 10 | g.pick(16), imm3 << 12 | rd << 8 | imm8);  // MOVT
            case 3:
            case 4: {  // SBFX, UBFX
                // The width is drawn from what is left above lsb, so the field ends at bit 31 at
                // the latest. For lsb 29 widthm1 is 0 to 2, and lsb is split into 7 for the upper
                // three bits and 1 for the lower two.
                const uint32_t lsb = g.pick(32), widthm1 = g.pick(32 - lsb);
                return wide((g.pick(2) ? 0xF3C0 : 0xF340) | g.s(),
                            (lsb >> 2) << 12 | rd << 8 | (lsb & 3) << 6 | widthm1);
            }
            default: {  // BFI, BFC
                // BFI and BFC encode the top bit itself, not the width, so msb must lie between
                // lsb and 31. Source register 15 turns BFI into BFC.
                const uint32_t lsb = g.pick(32), msb = lsb + g.pick(32 - lsb);
                return wide(0xF360 | (g.chance(30) ? 15 : g.s()), (lsb >> 2) << 12 | rd << 8 | (lsb & 3) << 6 | msb);
            }
            }
        }
        case 5:  // LSL, LSR, ASR, ROR (register)
            return wide(0xFA00 | g.pick(4) << 5 | g.pick(2) << 4 | g.s(), 0xF000 | g.d() << 8 | g.s());
        case 6:  // extend and add, and the plain extends
            return wide(0xFA00 | g.pick(6) << 4 | (g.chance(40) ? 15 : g.s()),
                        0xF080 | g.d() << 8 | g.pick(4) << 4 | g.s());
        case 7: {  // REV, REV16, REVSH, CLZ: Rm in both halves
            static constexpr uint32_t kForms[][2] = {{1, 0}, {1, 1}, {1, 3}, {3, 0}};
            const auto& f = kForms[g.pick(4)];
            const uint32_t rm = g.s();
            return wide(0xFA80 | f[0] << 4 | rm, 0xF080 | g.d() << 8 | f[1] << 4 | rm);
        }
        case 8: {  // MUL, MLA, MLS
            const uint32_t op2 = g.pick(2);
            // An ra of 15 turns MLA into MUL. MLS has no such form, so it gets an ordinary
            // register.
            const uint32_t ra = op2 == 0 && g.chance(40) ? 15 : g.s();
            return wide(0xFB00 | g.s(), ra << 12 | g.d() << 8 | op2 << 4 | g.s());
        }
        case 9: {  // SMULxy, SMLAxy, SMMUL, SMMLA, SMMLS
            switch (g.pick(3)) {
            case 0: {
                const uint32_t ra = g.chance(50) ? 15 : g.s();
                // Without an accumulator this is SMULxy, which cannot set Q; SMLAxy can when its
                // addition overflows.
                if (ra != 15) st.q_may_be_set = true;
                return wide(0xFB10 | g.s(), ra << 12 | g.d() << 8 | g.pick(4) << 4 | g.s());
            }
            case 1: return wide(0xFB50 | g.s(), (g.chance(50) ? 15 : g.s()) << 12 | g.d() << 8 | g.pick(2) << 4 | g.s());
            default: return wide(0xFB60 | g.s(), g.s() << 12 | g.d() << 8 | g.pick(2) << 4 | g.s());
            }
        }
        case 10: {  // SMULL, UMULL, SMLAL, UMLAL
            const uint32_t hi = g.d();
            uint32_t lo = g.d();
            // The two halves of the result must go to different registers. The remainder keeps the
            // replacement within r0 to r12: hi 12 gives lo 0.
            if (lo == hi) lo = (hi + 1) % 13;
            return wide(0xFB80 | g.pick(4) << 5 | g.s(), lo << 12 | hi << 8 | g.s());
        }
        case 11:
            if (g.chance(50)) {
                st.q_may_be_set = true;
                return wide(0xF380 | g.s(), 0x8800);  // MSR APSR_nzcvq
            }
            if (st.q_may_be_set) continue;
            return wide(0xF3EF, 0x8000 | g.d() << 8);  // MRS
        default:
            return g.chance(50) ? wide(0xF3AF, 0x8000) : wide(0xF3BF, 0x8F50 | g.pick(16));  // NOP.W, DMB/DSB/ISB
        }
    }
}

// Loads and stores on a data block both sides start with the same bytes.
// Every access item first points its base register into the block with
// MOVW/MOVT, so a branch to the item always sets the base up.
constexpr uint32_t kData = 0x40000000;
constexpr uint32_t kDataSize = 0x10000;

// MOVW clears the upper half and MOVT fills it in, so the order matters; neither touches the
// flags. Each 16-bit part is split into 4, 1, 3 and 8 bits. For 0x40004008 in r0 the halfwords are
// F244 0008, then F2C4 0000.
void set_register(Halves& h, uint32_t rd, uint32_t value) {
    auto movw = [&](uint32_t base, uint32_t imm) {
        const Halves w = wide(base | (imm >> 11 & 1) << 10 | (imm >> 12), (imm >> 8 & 7) << 12 | rd << 8 | (imm & 0xFF));
        h.insert(h.end(), w.begin(), w.end());
    };
    movw(0xF240, value & 0xFFFF);
    movw(0xF2C0, value >> 16);
}

// Steps to the next register, wrapping at limit, when the draw hits the one to avoid. It needs a
// limit of at least 2.
uint32_t other(Gen& g, uint32_t avoid, uint32_t limit) {
    uint32_t r = g.pick(limit);
    if (r == avoid) r = (r + 1) % limit;
    return r;
}

// The result holds several instructions in most cases, so it serves as one item outside IT blocks,
// where a slot has room for a single instruction.
Halves random_memory(Gen& g) {
    Halves h;
    // The base is a multiple of 8 from 0x4000 to 0xBFF8 into the block. The largest offsets, 4095
    // up and 1020 down, therefore stay inside it.
    const uint32_t addr = kData + 0x4000 + (g.pick(0x8000) & ~7u);
    auto add = [&](const Halves& x) { h.insert(h.end(), x.begin(), x.end()); };
    switch (g.pick(11)) {
    case 0: {  // 16-bit immediate offset: word, byte, halfword
        const uint32_t rb = g.lo(), rt = other(g, rb, 8), l = g.pick(2), imm5 = g.pick(32);
        set_register(h, rb, addr);
        switch (g.pick(3)) {
        case 0: add({(uint16_t)(0x6000 | l << 11 | imm5 << 6 | rb << 3 | rt)}); break;
        case 1: add({(uint16_t)(0x7000 | l << 11 | imm5 << 6 | rb << 3 | rt)}); break;
        default: add({(uint16_t)(0x8000 | l << 11 | imm5 << 6 | rb << 3 | rt)}); break;
        }
        return h;
    }
    case 1: {  // 16-bit register offset, all eight
        const uint32_t rb = g.lo(), rm = other(g, rb, 8);
        // The base and index must differ, or setting the index would overwrite the base. The loop
        // then moves rt off both.
        uint32_t rt = g.lo();
        while (rt == rb || rt == rm) rt = (rt + 1) % 8;
        set_register(h, rb, addr);
        set_register(h, rm, g.pick(64) * 4);
        add({(uint16_t)(0x5000 | g.pick(8) << 9 | rm << 6 | rb << 3 | rt)});
        return h;
    }
    case 2: {  // 32-bit 12-bit offset, unsigned and signed
        const uint32_t rb = g.pick(13), rt = other(g, rb, 13), size = g.pick(3);
        // Sign extension exists for byte and halfword loads, so a signed access forces the load
        // bit.
        const bool sign = size < 2 && g.chance(40);
        const uint32_t l = sign ? 1 : g.pick(2);
        set_register(h, rb, addr);
        // Clears the low bits of the offset to keep the access naturally aligned: for a word,
        // 0x7F3 becomes 0x7F0.
        add(wide((sign ? 0xF980 : 0xF880) | size << 5 | l << 4 | rb, rt << 12 | (g.pick(4096) & ~((1u << size) - 1))));
        return h;
    }
    case 3: {  // 32-bit 8-bit offset: pre, post, up, down, write-back
        const uint32_t rb = g.pick(13), rt = other(g, rb, 13), size = g.pick(3);
        const bool sign = size < 2 && g.chance(40);
        const uint32_t l = sign ? 1 : g.pick(2);
        uint32_t p = g.pick(2), w = g.pick(2);
        // P and W both clear do not encode a load or store of this form, so W is set, which makes
        // it post-indexed.
        if (!p && !w) w = 1;
        set_register(h, rb, addr);
        add(wide((sign ? 0xF900 : 0xF800) | size << 5 | l << 4 | rb,
                 rt << 12 | 0x800 | p << 10 | g.pick(2) << 9 | w << 8 | (g.pick(256) & ~((1u << size) - 1))));
        return h;
    }
    case 4: {  // 32-bit register offset with shift
        const uint32_t rb = g.pick(13), rm = other(g, rb, 13);
        uint32_t rt = g.pick(13);
        while (rt == rb || rt == rm) rt = (rt + 1) % 13;
        const uint32_t size = g.pick(3);
        const bool sign = size < 2 && g.chance(40);
        set_register(h, rb, addr);
        set_register(h, rm, g.pick(64) * 4);
        add(wide((sign ? 0xF900 : 0xF800) | size << 5 | (sign ? 1 : g.pick(2)) << 4 | rb, rt << 12 | g.pick(4) << 4 | rm));
        return h;
    }
    case 5: {  // LDRD, STRD
        const uint32_t rb = g.pick(13);
        uint32_t rt = other(g, rb, 13), rt2 = other(g, rb, 13);
        while (rt2 == rt || rt2 == rb) rt2 = (rt2 + 1) % 13;
        uint32_t p = g.pick(2), w = g.pick(2);
        // P and W both clear belong to other instructions in this encoding space, so the plain
        // offset form is used instead. The 8-bit offset counts words, up to 1020 bytes.
        if (!p && !w) p = 1;
        set_register(h, rb, addr);
        add(wide(0xE840 | p << 8 | g.pick(2) << 7 | w << 5 | g.pick(2) << 4 | rb, rt << 12 | rt2 << 8 | g.pick(256)));
        return h;
    }
    case 6: {  // LDREX (Unicorn's STREX fails without a monitor it keeps; ours always succeeds)
        const uint32_t rb = g.pick(13), rt = other(g, rb, 13);
        set_register(h, rb, addr);
        add(wide(0xE850 | rb, rt << 12 | 0xF00 | g.pick(256)));
        return h;
    }
    case 7: {  // LDM, STM (IA, DB) 32-bit
        const uint32_t rb = g.pick(13), w = g.pick(2), l = g.pick(2);
        // Only r0 to r12 can be in the list, and the base is taken out so that write-back and a
        // loaded value cannot collide. The encoding needs two registers or more; a shorter list
        // gains the two after the base, such as r0 and r1 for base r12.
        uint32_t list = g.pick(0x2000) & ~(1u << rb);
        if (__builtin_popcount(list) < 2) list |= (1u << ((rb + 1) % 13)) | (1u << ((rb + 2) % 13));
        set_register(h, rb, addr);
        add(wide((g.pick(2) ? 0xE900 : 0xE880) | w << 5 | l << 4 | rb, list));
        return h;
    }
    case 8: {  // LDM, STM 16-bit
        const uint32_t rb = g.lo(), l = g.pick(2);
        // Adding the register after the base keeps the list from being empty, even once a store
        // drops the base. A load may keep the base, and then the loaded value replaces the
        // write-back.
        uint32_t list = g.pick(256) | 1u << ((rb + 1) % 8);
        if (!l) list &= ~(1u << rb);
        set_register(h, rb, addr);
        add({(uint16_t)(0xC000 | l << 11 | rb << 8 | list)});
        return h;
    }
    case 9: {  // PUSH, POP and sp-relative word accesses on a stack in the block
        const uint32_t rx = 8 + g.pick(5);
        set_register(h, rx, addr);
        add({(uint16_t)(0x4600 | 0x80 | rx << 3 | 5)});  // mov sp, rx
        switch (g.pick(3)) {
        case 0: add({(uint16_t)(0xB400 | g.pick(2) << 8 | (g.pick(255) + 1))}); break;  // push {list[, lr]}
        case 1: add({(uint16_t)(0xBC00 | (g.pick(255) + 1))}); break;                   // pop {list}
        default: add({(uint16_t)(0x9000 | g.pick(2) << 11 | g.lo() << 8 | g.pick(256))}); break;
        }
        return h;
    }
    // These read forward from pc, so they need no base register. They can reach past their own
    // sequence into the next slot, whose contents are part of the same image.
    default: {  // literal loads from the code: 16-bit, 32-bit and LDRD
        switch (g.pick(3)) {
        case 0: return {(uint16_t)(0x4800 | g.lo() << 8 | g.pick(256))};
        case 1: return wide(0xF8DF, g.pick(13) << 12 | g.pick(1020));
        default: {
            const uint32_t rt = g.pick(13), rt2 = other(g, rt, 13);
            return wide(0xE9DF, rt << 12 | rt2 << 8 | g.pick(255));
        }
        }
    }
    }
}

Halves random_body(Gen& g, GenState& st) { return g.chance(45) ? random_16(g) : random_32(g, st); }

// One laid-out item of a sequence.
enum class Kind { Plain, Cbz, BCond16, B16, BCondW, BW, Return, It };
struct Item {
    Kind kind = Kind::Plain;
    Halves h;
    uint32_t cond = 14;
    uint32_t reg = 0;        // CBZ register, CBNZ flag in bit 3
    uint32_t offset = 0;     // byte offset of the item in the sequence
    // False for every slot of an IT block, so that an ordinary branch lands on the IT instruction
    // or outside the block.
    bool target_ok = true;   // a branch may land here
    int target = -1;         // item index branched to
};

uint32_t item_size(const Item& it) { return (uint32_t)it.h.size() * 2; }

// Offsets count from pc, which reads as the branch address plus 4. Each kind must yield as many
// halfwords as its placeholder, or all later offsets would be wrong. A 16-bit B from 0x10 to 0x20
// has offset 12 and becomes 0xE006.
void encode_branch(Item& it, uint32_t from, uint32_t to) {
    const int32_t off = (int32_t)to - (int32_t)(from + 4);
    switch (it.kind) {
    case Kind::Cbz:
        it.h = {(uint16_t)(0xB100 | (it.reg & 8) << 8 | ((off >> 6) & 1) << 9 | ((off >> 1) & 31) << 3 | (it.reg & 7))};
        break;
    case Kind::BCond16: it.h = {(uint16_t)(0xD000 | it.cond << 8 | ((off >> 1) & 0xFF))}; break;
    case Kind::B16: it.h = {(uint16_t)(0xE000 | ((off >> 1) & 0x7FF))}; break;
    case Kind::BCondW: {
        const uint32_t u = (uint32_t)off;
        // Here offset bits 18 and 19 go straight into J1 and J2, without the inversion against the
        // sign that the unconditional form uses.
        it.h = wide(0xF000 | ((u >> 20) & 1) << 10 | it.cond << 6 | ((u >> 12) & 0x3F),
                    0x8000 | ((u >> 18) & 1) << 13 | ((u >> 19) & 1) << 11 | ((u >> 1) & 0x7FF));
        break;
    }
    case Kind::BW: {
        const uint32_t u = (uint32_t)off;
        const uint32_t s = (u >> 24) & 1, i1 = (u >> 23) & 1, i2 = (u >> 22) & 1;
        // J1 and J2 hold the inverted exclusive-or of an offset bit and the sign, so a short
        // forward branch has both set: offset 12 gives F000 B806.
        const uint32_t j1 = (~(i1 ^ s)) & 1, j2 = (~(i2 ^ s)) & 1;
        it.h = wide(0xF000 | s << 10 | ((u >> 12) & 0x3FF), 0x9000 | j1 << 13 | j2 << 11 | ((u >> 1) & 0x7FF));
        break;
    }
    default: break;
    }
}

}  // namespace

// length counts the draws, not the instructions: an IT block with all its slots is one draw, and
// the closing return comes on top.
ThumbSequence random_thumb_sequence(std::mt19937& rng, int length) {
    Gen g{rng};
    GenState st;
    std::vector<Item> items;
    auto branch_item = [&](bool in_it_last) {
        Item it;
        // Inside an IT block the choice is limited to B, B.W and bx lr, since CBZ and conditional
        // branches are not allowed there.
        const uint32_t pick = in_it_last ? g.pick(3) : g.pick(6);
        if (in_it_last) {
            it.kind = pick == 0 ? Kind::B16 : pick == 1 ? Kind::BW : Kind::Return;
        } else {
            static constexpr Kind kKinds[] = {Kind::Cbz, Kind::BCond16, Kind::B16, Kind::BCondW, Kind::BW, Kind::Return};
            it.kind = kKinds[pick];
        }
        // Conditions 14 and 15 are left out because the conditional branch encodings use those
        // values for other instructions.
        it.cond = g.pick(14);
        it.reg = g.lo() | (g.pick(2) << 3);
        // Zero placeholders fix the size now, so offsets can be worked out before any target is
        // known.
        it.h = it.kind == Kind::Return ? Halves{0x4770}
               : (it.kind == Kind::BCondW || it.kind == Kind::BW) ? Halves{0, 0}
                                                                  : Halves{0};
        return it;
    };
    for (int n = 0; n < length; ++n) {
        if (g.chance(18)) {  // an IT block
            const uint32_t first = g.pick(14);
            const uint32_t slots = 1 + g.pick(4);
            uint32_t mask = 0;
            std::vector<bool> then_slot{true};
            for (uint32_t k = 1; k < slots; ++k) then_slot.push_back(g.chance(50));
            for (uint32_t k = 1; k < slots; ++k) {
                const uint32_t bit = then_slot[k] ? (first & 1) : (~first & 1);
                // A "then" slot repeats the low bit of the condition and an "else" slot inverts
                // it, from bit 3 downwards; the 1 added after the loop marks the end. For
                // condition 1 with then, else, then, the bits are 0 and 1 and the end mark is bit
                // 1, so the mask is 6 and the instruction 0xBF16.
                mask |= bit << (4 - k);
            }
            mask |= 1u << (4 - slots);
            Item head;
            head.kind = Kind::It;
            head.h = {(uint16_t)(0xBF00 | first << 4 | mask)};
            items.push_back(head);
            for (uint32_t k = 0; k < slots; ++k) {
                const bool last = k + 1 == slots;
                Item slot;
                // A branch inside an IT block is allowed in its last slot alone.
                if (last && g.chance(35)) slot = branch_item(true);
                else slot.h = random_body(g, st);
                slot.target_ok = false;
                items.push_back(slot);
            }
            continue;
        }
        // Of all draws about 18% become IT blocks, 12% branches, 14% memory items and 56% plain
        // instructions.
        if (g.chance(15)) items.push_back(branch_item(false));
        else if (g.chance(20)) {
            Item it;
            it.h = random_memory(g);
            items.push_back(it);
        } else {
            Item it;
            it.h = random_body(g, st);
            items.push_back(it);
        }
    }
    // The closing return ends the fall-through path and gives every earlier branch a later item as
    // a candidate.
    Item ret;
    ret.kind = Kind::Return;
    ret.h = {0x4770};
    items.push_back(ret);

    uint32_t at = 0;
    for (Item& it : items) {
        it.offset = at;
        at += item_size(it);
    }
    ThumbSequence seq;
    // At most one branch per sequence goes into an IT block, since the result has room for one
    // offset and the refusal check compares against it.
    bool into_used = false;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        if (it.kind == Kind::Plain || it.kind == Kind::Return || it.kind == Kind::It) continue;
        const uint32_t from = it.offset;
        auto fits = [&](uint32_t to) {
            const int32_t off = (int32_t)to - (int32_t)(from + 4);
            switch (it.kind) {
            // A CBZ cannot go backwards, and the item right after it counts as offset -2, so it
            // has to skip at least one item.
            case Kind::Cbz: return off >= 0 && off <= 126;
            case Kind::BCond16: return off >= -256 && off <= 254;
            default: return true;
            }
        };
        // A branch into the middle of a later IT block, now and then.
        // Every later slot lies in a later block: a branch sits at most in
        // the last slot of its own.
        std::vector<size_t> into, ok;
        // Starting after the branch itself rules out loops, so every sequence ends.
        for (size_t j = i + 1; j < items.size(); ++j) {
            if (!fits(items[j].offset)) continue;
            (items[j].target_ok ? ok : into).push_back(j);
        }
        if (!into_used && !into.empty() && g.chance(4)) {
            const size_t j = into[g.pick((uint32_t)into.size())];
            encode_branch(it, from, items[j].offset);
            seq.into_it_block = true;
            seq.into_offset = items[j].offset;
            into_used = true;
            continue;
        }
        // This happens to a CBZ directly before the closing return, whose one candidate is at
        // offset -2. The replacement has the same size, so the offsets stay valid.
        if (ok.empty()) {  // nothing in reach: a hint keeps the layout
            it.h = it.h.size() == 2 ? wide(0xF3AF, 0x8000) : Halves{0xBF00};
            continue;
        }
        encode_branch(it, from, items[ok[g.pick((uint32_t)ok.size())]].offset);
    }
    for (const Item& it : items) seq.halves.insert(seq.halves.end(), it.h.begin(), it.h.end());
    return seq;
}

namespace {

constexpr uint32_t kBase = 0x10000;
// A sequence must fit its slot. The longest has 24 draws of at most 20 bytes and a 2-byte return,
// 482 bytes in all, so longer sequences or larger items need this checked again.
constexpr uint32_t kSlot = 0x400;
constexpr uint32_t kReturn = 0x8000;

// Counts the blocks generated, whether or not a run reaches them. The second halfword of a wide
// instruction may look like an IT, hence the skip, and a low nibble of 0 is a hint such as NOP.
uint64_t count_it_blocks(const std::vector<uint16_t>& h) {
    uint64_t n = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        if (h[i] >= 0xE800) { ++i; continue; }  // skip the second halfword
        if ((h[i] >> 8) == 0xBF && (h[i] & 0xF) != 0) ++n;
    }
    return n;
}

Status run_batch(const std::vector<ThumbSequence>& seqs, std::vector<GuestState> starts,
                 const std::string& dir, const std::string& name, GuestMemory& mem, ThumbRunResult& result) {
    const uint32_t n = (uint32_t)seqs.size();
    SequenceBatch b;
    // One slot more than the sequences: literal loads of the last one
    // stay inside the image.
    b.code.assign((n + 1) * kSlot, 0);
    // Sequence i starts at kBase + i * kSlot, so the third one is at 0x10800; the rest of each
    // slot stays zero.
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(b.code.data() + i * kSlot, seqs[i].halves.data(), seqs[i].halves.size() * 2);
    b.code_base = kBase;
    b.slot = kSlot;
    for (const auto& s : seqs) b.sizes.push_back((uint32_t)s.halves.size() * 2);
    b.starts = std::move(starts);
    b.thumb = true;
    b.return_address = kReturn;
    b.data_addr = kData;
    b.data.resize(kDataSize);
    // The second term makes bytes 256 apart differ, so a load from a wrong page shows up: byte 1
    // is 37 and byte 0x101 is 48.
    for (uint32_t k = 0; k < kDataSize; ++k) b.data[k] = (uint8_t)(k * 37 + (k >> 8) * 11);
    // Reads the start states from b, as starts has been moved from. The lambdas hold references to
    // locals and arguments, so b must not outlive this call.
    b.describe = [&](uint32_t i) { return describe_sequence(seqs[i].halves, b.starts[i], false); };
    // A refusal is accepted just when its text names the exact address branched to, such as
    // 0x10412 for sequence 1 and offset 0x12. The call also adds to the count, so it must be made
    // once per refusal.
    b.refusal_expected = [&](uint32_t i, const std::string& reason) {
        const uint32_t addr = kBase + i * kSlot;
        if (!seqs[i].into_it_block ||
            reason != fmt::format("overlapping instructions at {:#x}", addr + seqs[i].into_offset))
            return false;
        ++result.refused_as_expected;
        return true;
    };
    // On failure the sequence and IT counts are left as they were, because they are added after
    // the run.
    if (auto st = run_sequence_batch(b, dir, name, mem, result.mismatches); !st) return st;
    for (const ThumbSequence& s : seqs) result.it_blocks += count_it_blocks(s.halves);
    result.sequences += n;
    return ok_status();
}

}  // namespace

Result<ThumbRunResult> run_random_thumb_sequences(uint32_t seed, uint64_t count, const std::string& dir,
                                                  uint64_t batch) {
    ThumbRunResult result;
    // Each round adds to the one shared result, so the totals and mismatches cover all batches.
    const auto run_round = [&](std::mt19937& rng, uint32_t n, uint64_t round, GuestMemory& mem) {
        std::vector<ThumbSequence> seqs;
        std::vector<GuestState> starts;
        for (uint32_t i = 0; i < n; ++i) {
            // Draws a length from 1 to 24. The start state comes from the same generator straight
            // afterwards, so both depend on every earlier draw of the round.
            seqs.push_back(random_thumb_sequence(rng, 1 + (int)(rng() % 24)));
            starts.push_back(random_start_state(rng, kReturn));
        }
        return run_batch(seqs, std::move(starts), dir, fmt::format("thumb_{}_{}", seed, round), mem, result);
    };
    if (auto st = run_in_batches(seed, count, batch, dir, run_round); !st) return make_error(st.error());
    return result;
}

}  // namespace qvx::difftest
