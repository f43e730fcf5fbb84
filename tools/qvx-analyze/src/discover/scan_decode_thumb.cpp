// Thumb and Thumb-2 classes of the per-function scan, as mask/value rows.
#include <array>

#include "discover/scan_decode.h"

namespace qvx {
namespace {

// Decodes one Thumb halfword, or a pair for wide instructions, into a DecodedOp. As in the ARM
// decoder, one table gives the write mask and a second one the class, so an instruction outside
// the class table still reports what it overwrites. The caller chooses between decode_thumb16 and
// decode_thumb32 with thumb_is_wide. Addresses are built from the PC value a + 4, rounded down to
// a word for literals, adr and blx. thumb_wide_branch_offset is also used by the switch recogniser
// to read tables made of b.w instructions.
constexpr uint16_t bit(unsigned r) { return static_cast<uint16_t>(1u << (r & 15)); }

// Which registers a 16-bit instruction writes.
enum class W16 : uint8_t { none, low, high, reg_op, high_add, copy, load_rule, pop, list8 };

struct Row16 {
    uint16_t mask, value;
    W16 writes;
};

// First matching row wins.
constexpr std::array<Row16, 27> kWrites16{{
    {0xE000, 0x0000, W16::low},        // shifts, three-operand add/sub
    {0xF800, 0x2000, W16::high},       // mov immediate
    {0xF800, 0x2800, W16::none},       // cmp immediate
    {0xF000, 0x3000, W16::high},       // add/sub immediate
    {0xFC00, 0x4000, W16::reg_op},     // register operations
    {0xFF00, 0x4400, W16::high_add},   // add Rdn, Rm (high registers)
    {0xFF00, 0x4600, W16::copy},       // mov Rd, Rm
    {0xFC00, 0x4400, W16::none},       // cmp high, bx, blx
    {0xF800, 0x4800, W16::high},       // literal load
    {0xFE00, 0x5600, W16::low},        // ldrsb register
    {0xF800, 0x5000, W16::none},       // register-offset stores
    {0xF800, 0x5800, W16::low},        // register-offset loads
    {0xF800, 0x6800, W16::load_rule},  // ldr immediate
    {0xF800, 0x7800, W16::low},        // ldrb immediate
    {0xF800, 0x8800, W16::low},        // ldrh immediate
    {0xF800, 0x9800, W16::high},       // ldr sp-relative
    {0xE000, 0x6000, W16::none},       // str, strb immediate
    {0xE000, 0x8000, W16::none},       // strh immediate, str sp-relative
    {0xF000, 0xA000, W16::high},       // adr, add sp-relative
    {0xFF00, 0xB200, W16::low},        // sign and zero extend
    {0xF800, 0xB000, W16::none},       // sp adjust, cbz, push
    {0xFE00, 0xBC00, W16::pop},        // pop
    {0xFF00, 0xBA00, W16::low},        // byte reverse
    {0xF800, 0xB800, W16::none},       // cbnz, hints, it, bkpt
    {0xF800, 0xC000, W16::none},       // stm
    {0xF800, 0xC800, W16::list8},      // ldm
    {0x0000, 0x0000, W16::none},       // conditional branch, svc, b
}};

uint16_t writes16(uint16_t hw1) {
    // dn puts bit 7 on top of the low three bits to reach r8-r15: mov r9, r1 is 0x4689, where bit
    // 7 supplies 8 and the low bits 1.
    const unsigned low = hw1 & 7, high = (hw1 >> 8) & 7, dn = ((hw1 >> 4) & 8) | (hw1 & 7);
    // Narrow rows precede the wider ones they overlap: add and mov on high registers come before
    // the 0x4400 row that covers cmp, bx and blx. The last row has a zero mask and matches
    // whatever is left.
    for (const Row16& row : kWrites16) {
        if ((hw1 & row.mask) != row.value) continue;
        switch (row.writes) {
        case W16::none: return 0;
        case W16::low: return bit(low);
        case W16::high: return bit(high);
        case W16::reg_op: {
            const unsigned op = (hw1 >> 6) & 15;
            // Operations 8, 10 and 11 are tst, cmp and cmn, which set only flags.
            return (op == 8 || op == 10 || op == 11) ? 0 : bit(low);
        }
        case W16::high_add:
        case W16::copy: return bit(dn);
        case W16::load_rule: return bit(low);
        // Bit 8 of a pop stands for pc, so pop {r4, pc} (0xBD10) gives 0x8010.
        case W16::pop: return static_cast<uint16_t>((hw1 & 0xFF) | ((hw1 & 0x100) ? bit(15) : 0));
        case W16::list8: return static_cast<uint16_t>(hw1 & 0xFF);
        }
    }
    return 0;
}

struct ClassRow16 {
    uint16_t mask, value;
    ScanOp op;
};

// The mov_pc row has to precede copy, whose mask also accepts a destination of pc. Conditional
// branches and cbz have no row and stay ScanOp::other.
constexpr std::array<ClassRow16, 10> kClasses16{{
    {0xFF87, 0x4700, ScanOp::bx_reg},
    {0xFF87, 0x4780, ScanOp::blx_reg},
    {0xFF87, 0x4687, ScanOp::mov_pc},
    {0xFF00, 0x4600, ScanOp::copy},
    {0xFF78, 0x4478, ScanOp::add_pc},
    {0xF800, 0x6800, ScanOp::load_imm},
    {0xF800, 0x4800, ScanOp::literal_load},
    {0xF800, 0x2800, ScanOp::compare},
    {0xF800, 0xA000, ScanOp::adr},
    {0xF800, 0xE000, ScanOp::branch},
}};

// Which registers a 32-bit instruction writes (rd = hw2 bits 8-11, rt = hw2 bits 12-15).
enum class W32 : uint8_t { multiple, dual, rd, coproc, dp_imm, load_rule, single, rd_rt };

struct Row32 {
    uint16_t mask, value;
    W32 writes;
};

// Long multiply stands before the 0xFA00 row, which also matches 0xFB80 and up but would report rd
// alone and lose rt.
constexpr std::array<Row32, 10> kWrites32{{
    {0xFE40, 0xE800, W32::multiple},   // ldm / stm
    {0xFE40, 0xE840, W32::dual},       // ldrd / strd, exclusives, tbb / tbh
    {0xFE00, 0xEA00, W32::rd},         // data processing, shifted register
    {0xFC00, 0xEC00, W32::coproc},
    {0xFC00, 0xFC00, W32::coproc},
    {0xF800, 0xF000, W32::dp_imm},     // data processing immediate, branches, control
    {0xFFF0, 0xF8D0, W32::load_rule},  // ldr.w Rt, [Rn, #imm12]
    {0xFE00, 0xF800, W32::single},     // single loads and stores
    {0xFF80, 0xFB80, W32::rd_rt},      // long multiply
    {0xFE00, 0xFA00, W32::rd},         // data processing register, multiply
}};

uint16_t writes32(uint16_t hw1, uint16_t hw2) {
    const unsigned rd = (hw2 >> 8) & 15, rt = hw2 >> 12;
    // Bit 4 of the first halfword is the load bit in the load/store groups; rows for other groups
    // ignore it.
    const bool load = hw1 & 0x10;
    for (const Row32& row : kWrites32) {
        if ((hw1 & row.mask) != row.value) continue;
        switch (row.writes) {
        // The second halfword of a wide ldm is the register list itself.
        case W32::multiple: return load ? hw2 : 0;
        // The 0xE8D0 group holds tbb and tbh, which write no general register; their fixed fields
        // would otherwise mark r0 and r15.
        case W32::dual: return (load && (hw1 & 0xFFF0) != 0xE8D0) ? bit(rt) | bit(rd) : 0;
        // Compare forms encode rd as 15, so they mark r15 and leave the general registers alone.
        case W32::rd: return bit(rd);
        case W32::coproc:
            // Transfers from the floating-point unit to core registers: one register here, a pair
            // in the next test, whose second register sits in the low bits of hw1.
            if ((hw1 & 0xFF10) == 0xEE10 && (hw2 & 0x0F10) == 0x0A10) return bit(rt);
            if ((hw1 & 0xFFF0) == 0xEC50) return bit(rt) | bit(hw1 & 15);
            return 0;
        // Bit 15 of hw2 separates branches and control instructions, which write nothing here,
        // from immediate data processing.
        case W32::dp_imm: return (hw2 & 0x8000) ? 0 : bit(rd);
        case W32::load_rule: return bit(rt);
        case W32::single: return load ? bit(rt) : 0;
        case W32::rd_rt: return bit(rd) | bit(rt);
        }
    }
    return 0;
}

enum class C32 : uint8_t { bl, blx, bw, cmpw, tb, ldr_lit_add, ldr_lit_sub, ldrd_lit, vldr_lit, adrw, ldrw };

// Both halfwords have to match; a zero mask2 accepts any second halfword.
struct ClassRow32 {
    uint16_t mask1, value1, mask2, value2;
    C32 cls;
};

// The first three rows differ only in bits 14 and 12 of hw2. The literal loads must stay ahead of
// ldrw, because 0xF8DF also fits its mask with the PC as base.
constexpr std::array<ClassRow32, 11> kClasses32{{
    {0xF800, 0xF000, 0xD000, 0xD000, C32::bl},
    {0xF800, 0xF000, 0xD000, 0xC000, C32::blx},
    {0xF800, 0xF000, 0xD000, 0x9000, C32::bw},
    {0xFBF0, 0xF1B0, 0x8F00, 0x0F00, C32::cmpw},
    {0xFFFF, 0xE8DF, 0xFFE0, 0xF000, C32::tb},
    {0xFFFF, 0xF8DF, 0x0000, 0x0000, C32::ldr_lit_add},
    {0xFFFF, 0xF85F, 0x0000, 0x0000, C32::ldr_lit_sub},
    {0xFF7F, 0xE95F, 0x0000, 0x0000, C32::ldrd_lit},
    {0xFF3F, 0xED1F, 0x0E00, 0x0A00, C32::vldr_lit},
    {0xFBFF, 0xF20F, 0x8000, 0x0000, C32::adrw},
    {0xFFF0, 0xF8D0, 0x0000, 0x0000, C32::ldrw},
}};

}  // namespace

int32_t thumb_wide_branch_offset(uint16_t hw1, uint16_t hw2) {
    const uint32_t s = (hw1 >> 10) & 1;
    // The encoding stores this bit as J1 = NOT(I1) XOR S, so the XOR with s and 1 recovers it; the
    // same holds for i2.
    const uint32_t i1 = ((hw2 >> 13) & 1) ^ s ^ 1;
    const uint32_t i2 = ((hw2 >> 11) & 1) ^ s ^ 1;
    const uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
    // Sign-extends the 25-bit offset. For 0xF7FF 0xFFFE, imm is 0x1FFFFFC, which becomes -4: a bl
    // to its own address after the PC bias of 4.
    return static_cast<int32_t>(imm << 7) >> 7;
}

DecodedOp decode_thumb16(uint32_t a, uint16_t hw1) {
    DecodedOp d;
    d.writes = writes16(hw1);
    for (const ClassRow16& row : kClasses16) {
        if ((hw1 & row.mask) == row.value) {
            d.op = row.op;
            break;
        }
    }
    // At a = 0x1002 the PC value is 0x1006 but literals count from 0x1004; skipping the rounding
    // would shift them by two bytes.
    const uint32_t pc = a + 4, aligned = pc & ~3u;
    switch (d.op) {
    case ScanOp::bx_reg:
    // Four bits are taken, so high registers such as lr are reached.
    case ScanOp::blx_reg: d.rm = (hw1 >> 3) & 15; break;
    case ScanOp::mov_pc:
    case ScanOp::copy:
        d.rd = ((hw1 >> 4) & 8) | (hw1 & 7);
        d.rm = (hw1 >> 3) & 15;
        break;
    // rd and rm are the same register: the scan looks up the literal it held and then replaces its
    // entry with the sum.
    case ScanOp::add_pc: d.rd = d.rm = ((hw1 >> 4) & 8) | (hw1 & 7); break;
    case ScanOp::load_imm:
        d.rd = hw1 & 7;
        d.rn = (hw1 >> 3) & 7;
        // The field counts words, so the offsets run from 0 to 124 bytes.
        d.value = ((hw1 >> 6) & 31) * 4;
        break;
    case ScanOp::literal_load:
        d.rd = (hw1 >> 8) & 7;
        d.addr = aligned + (hw1 & 0xFF) * 4;
        break;
    case ScanOp::compare:
        d.rn = (hw1 >> 8) & 7;
        d.value = hw1 & 0xFF;
        break;
    case ScanOp::adr:
        d.rd = (hw1 >> 8) & 7;
        d.addr = aligned + (hw1 & 0xFF) * 4;
        break;
    case ScanOp::branch: {
        // Shifting left by 21 and back by 20 sign-extends the 11-bit field and doubles it: 0xE7FE
        // gives -4, a branch to itself.
        const int32_t off = static_cast<int32_t>(static_cast<uint32_t>(hw1) << 21) >> 20;
        d.addr = pc + static_cast<uint32_t>(off);
        d.target_thumb = true;
        break;
    }
    default: break;
    }
    return d;
}

DecodedOp decode_thumb32(uint32_t a, uint16_t hw1, uint16_t hw2) {
    DecodedOp d;
    d.writes = writes32(hw1, hw2);
    const uint32_t pc = a + 4, aligned = pc & ~3u;
    const ClassRow32* hit = nullptr;
    for (const ClassRow32& row : kClasses32) {
        if ((hw1 & row.mask1) == row.value1 && (hw2 & row.mask2) == row.value2) {
            hit = &row;
            break;
        }
    }
    if (!hit) return d;
    const uint32_t off8 = (hw2 & 0xFF) * 4;
    switch (hit->cls) {
    case C32::bl:
        d.op = ScanOp::call;
        d.addr = pc + static_cast<uint32_t>(thumb_wide_branch_offset(hw1, hw2));
        d.target_thumb = true;
        break;
    case C32::blx:
        d.op = ScanOp::call;
        // The target is ARM code, so both the PC and the offset are cut to a word boundary, and
        // target_thumb keeps its default of false.
        d.addr = aligned + (static_cast<uint32_t>(thumb_wide_branch_offset(hw1, hw2)) & ~3u);
        break;
    case C32::bw:
        d.op = ScanOp::branch;
        d.addr = pc + static_cast<uint32_t>(thumb_wide_branch_offset(hw1, hw2));
        d.target_thumb = true;
        break;
    case C32::cmpw:
        // Only an unrotated eight-bit immediate bounds a switch.
        if (!(hw1 & 0x400) && hw2 < 0x1000) {
            d.op = ScanOp::compare;
            d.rn = hw1 & 15;
            d.value = hw2 & 0xFF;
        } else {
            // Reported as a class of its own so that the scan drops the earlier compare instead of
            // keeping it.
            d.op = ScanOp::compare_clear;
        }
        break;
    case C32::tb:
        d.op = ScanOp::table_branch;
        d.rm = hw2 & 15;
        // Bit 4 of hw2 selects tbh, whose entries are halfwords.
        d.size = (hw2 & 0x10) ? 2 : 1;
        break;
    case C32::ldr_lit_add:
    case C32::ldr_lit_sub:
        d.op = ScanOp::literal_load;
        d.rd = hw2 >> 12;
        d.addr = hit->cls == C32::ldr_lit_add ? aligned + (hw2 & 0xFFF) : aligned - (hw2 & 0xFFF);
        break;
    case C32::ldrd_lit:
        d.op = ScanOp::pc_data;
        d.size = 8;
        // Bit 7 of hw1 gives the direction; off8 is already scaled to bytes.
        d.addr = (hw1 & 0x80) ? aligned + off8 : aligned - off8;
        break;
    case C32::vldr_lit:
        d.op = ScanOp::pc_data;
        d.size = (hw2 & 0x100) ? 8 : 4;
        d.addr = (hw1 & 0x80) ? aligned + off8 : aligned - off8;
        break;
    case C32::adrw:
        d.op = ScanOp::adr;
        d.rd = (hw2 >> 8) & 15;
        // The 12-bit offset is spread over three fields: 1, 2 and 0x10 give 2048 + 512 + 16 =
        // 2576.
        d.addr = aligned + 2048 * ((hw1 >> 10) & 1) + 256 * ((hw2 >> 12) & 7) + (hw2 & 0xFF);
        break;
    case C32::ldrw:
        d.op = ScanOp::load_imm;
        d.rd = hw2 >> 12;
        d.rn = hw1 & 15;
        // This form has an unsigned 12-bit byte offset, so unlike the ARM load it never yields a
        // negative value.
        d.value = hw2 & 0xFFF;
        break;
    }
    return d;
}

}  // namespace qvx
