// ARM classes of the per-function scan, as mask/value rows.
#include <array>

#include "discover/scan_decode.h"

namespace qvx {
namespace {

// Turns one ARM word into a DecodedOp in two independent steps: arm_writes works out the written
// registers from the encoding group, and the first matching row of kClassesArm names the class
// whose operands decode_arm then extracts. A word without a row stays ScanOp::other but keeps its
// write mask, which is what lets the scan forget overwritten registers. Nothing is kept between
// calls, so the result depends only on the address and the word.
constexpr uint16_t bit(unsigned r) { return static_cast<uint16_t>(1u << (r & 15)); }

// Registers written; nothing for the unconditional space (condition 15).
uint16_t arm_writes(uint32_t w) {
    if ((w >> 28) == 15) return 0;
    const unsigned rd = (w >> 12) & 15, rn = (w >> 16) & 15;
    const bool load = w & (1u << 20);
    switch ((w >> 25) & 7) {
    case 0:
        // Bits 7 and 4 both set mark multiplies and the halfword, signed and doubleword transfers,
        // which share this group with data processing.
        if ((w & 0x90) == 0x90) {
            // Multiplies keep their destination in bits 16-19, the field called rn here; long
            // multiplies add a second one in bits 12-15. For mul r0, r1, r2 (0xE0000291) the mask
            // is bit 0.
            if ((w & 0x0F0000F0) == 0x00000090) return bit(rn) | ((w & (1u << 23)) ? bit(rd) : 0);
            if (load) return bit(rd);
            // ldrd has the load bit clear and fills a register pair. Without the guard, rd = 15
            // would wrap in bit() and mark r0.
            if ((w & 0xF0) == 0xD0) return bit(rd) | (rd < 15 ? bit(rd + 1) : 0);
            return 0;
        }
        [[fallthrough]];
    case 1:
        // Opcodes 8 to 11: with the S bit set they are tst, teq, cmp and cmn, which write only
        // flags. With it clear, movw, movt and clz are picked out as writing Rd.
        if (((w >> 23) & 3) == 2) {
            if (load) return 0;
            if ((w & 0x0F200000) == 0x03000000 || (w & 0x0F6F0FF0) == 0x016F0F10) return bit(rd);
            return 0;
        }
        return bit(rd);
    case 2:
    case 3: return load ? bit(rd) : 0;
    // The low half of an ldm is its register list, already in the form of the mask.
    case 4: return load ? static_cast<uint16_t>(w & 0xFFFF) : 0;
    case 5: return 0;
    // A vmov from a double register to two core registers.
    case 6: return (w & 0x0FF00FD0) == 0x0C500B10 ? bit(rd) | bit(rn) : 0;
    default: return (w & 0x0F100F10) == 0x0E100A10 ? bit(rd) : 0;
    }
}

enum class CA : uint8_t {
    bx, blx_reg, blx_imm, bl, b, cmp, add_pc_switch, ldr_pc_switch, ldr_lit, vldr_lit, ldrd_lit,
    ldrh_lit, add_pc, ldr_pc_reg, mov, ldr_imm
};

struct ClassRowArm {
    uint32_t mask, value;
    // Whether the row stays out of the unconditional space (condition 15),
    // where the same bits are NEON, preload hints or coprocessor transfers.
    bool conditional;
    CA cls;
};

// First matching row wins.
constexpr std::array<ClassRowArm, 16> kClassesArm{{
    {0x0FFFFFF0, 0x012FFF10, true, CA::bx},
    {0x0FFFFFF0, 0x012FFF30, true, CA::blx_reg},
    {0xFE000000, 0xFA000000, false, CA::blx_imm},
    {0x0F000000, 0x0B000000, true, CA::bl},
    {0x0F000000, 0x0A000000, true, CA::b},
    {0x0FF0F000, 0x03500000, true, CA::cmp},
    {0x0FFFFFF0, 0x008FF100, true, CA::add_pc_switch},
    {0x0FFFFFF0, 0x079FF100, true, CA::ldr_pc_switch},
    {0x0F7F0000, 0x051F0000, true, CA::ldr_lit},
    {0x0F3F0E00, 0x0D1F0A00, true, CA::vldr_lit},
    {0x0E5F00F0, 0x004F00D0, true, CA::ldrd_lit},
    {0x0E5F00F0, 0x005F00B0, true, CA::ldrh_lit},
    // Rd / Rt stays free here: the compiler's PIC sequences use any register.
    {0x0FFF0FF0, 0x008F0000, true, CA::add_pc},
    {0x0FFF0FF0, 0x079F0000, true, CA::ldr_pc_reg},
    {0x0FEF0FF0, 0x01A00000, true, CA::mov},
    {0x0F700000, 0x05100000, true, CA::ldr_imm},
}};

// The first shift moves the sign bit of the 24-bit field to bit 31, and the second leaves the
// value times 4. A field of 0xFFFFFE gives -8, a branch to itself once the PC bias of 8 is added.
int32_t imm24_offset(uint32_t w) { return static_cast<int32_t>(w << 8) >> 6; }

}  // namespace

DecodedOp decode_arm(uint32_t a, uint32_t w) {
    DecodedOp d;
    d.writes = arm_writes(w);
    const bool uncond = (w >> 28) == 15;
    const ClassRowArm* hit = nullptr;
    // Order matters where rows overlap: ldr Rt, [pc, #imm] also fits ldr_imm, so the ldr_lit row
    // has to come first.
    for (const ClassRowArm& row : kClassesArm) {
        if ((w & row.mask) == row.value && !(row.conditional && uncond)) {
            hit = &row;
            break;
        }
    }
    if (!hit) return d;
    const uint32_t pc = a + 8;
    const bool up = w & (1u << 23);
    const unsigned rd = (w >> 12) & 15, rn = (w >> 16) & 15, rm = w & 15;
    // The byte offset is split around bits 4-7: a high nibble of 2 and a low nibble of 0xC give
    // 0x2C.
    const uint32_t split8 = ((w >> 4) & 0xF0) | (w & 0xF);
    switch (hit->cls) {
    case CA::bx: d.op = ScanOp::bx_reg; d.rm = rm; break;
    case CA::blx_reg: d.op = ScanOp::blx_reg; d.rm = rm; break;
    case CA::blx_imm:
        d.op = ScanOp::call;
        // Bit 24 adds a halfword, because the Thumb target need not be word-aligned.
        d.addr = pc + static_cast<uint32_t>(imm24_offset(w)) + 2 * ((w >> 24) & 1);
        d.target_thumb = true;
        break;
    case CA::bl:
        d.op = ScanOp::call;
        d.addr = pc + static_cast<uint32_t>(imm24_offset(w));
        break;
    case CA::b:
        d.op = ScanOp::branch;
        d.addr = pc + static_cast<uint32_t>(imm24_offset(w));
        break;
    case CA::cmp: {
        d.op = ScanOp::compare;
        d.rn = rn;
        const unsigned rot = 2 * ((w >> 8) & 15);
        const uint32_t imm = w & 0xFF;
        // An 8-bit value rotated right by twice the 4-bit field: 1 with field 12 rotates by 24 and
        // gives 256. Zero is handled apart because a shift by 32 is undefined.
        d.value = rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
        break;
    }
    case CA::add_pc_switch: d.op = ScanOp::arm_add_pc; d.rm = rm; break;
    case CA::ldr_pc_switch: d.op = ScanOp::arm_ldr_pc; d.rm = rm; break;
    case CA::ldr_lit:
        d.op = ScanOp::literal_load;
        d.rd = rd;
        d.addr = up ? pc + (w & 0xFFF) : pc - (w & 0xFFF);
        break;
    case CA::vldr_lit:
        d.op = ScanOp::pc_data;
        // Bit 8 tells a double-precision load from a single one.
        d.size = (w & 0x100) ? 8 : 4;
        d.addr = up ? pc + 4 * (w & 0xFF) : pc - 4 * (w & 0xFF);
        break;
    case CA::ldrd_lit:
    case CA::ldrh_lit:
        d.op = ScanOp::pc_data;
        d.size = hit->cls == CA::ldrd_lit ? 8 : 2;
        d.addr = up ? pc + split8 : pc - split8;
        break;
    case CA::add_pc: d.op = ScanOp::add_pc; d.rd = rd; d.rm = rm; break;
    case CA::ldr_pc_reg: d.op = ScanOp::ldr_pc_reg; d.rd = rd; d.rm = rm; break;
    case CA::mov: d.op = ScanOp::copy; d.rd = rd; d.rm = rm; break;
    case CA::ldr_imm:
        d.op = ScanOp::load_imm;
        d.rd = rd;
        d.rn = rn;
        // A downward offset is stored in two's complement, so #-4 becomes 0xFFFFFFFC and adding it
        // to a base wraps to the right address.
        d.value = up ? (w & 0xFFF) : 0u - (w & 0xFFF);
        break;
    }
    return d;
}

}  // namespace qvx
