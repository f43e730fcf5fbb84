// The instruction classes the per-function scan acts on, decoded from ARM
// words and Thumb halfwords. Each class is one row of mask/value tables in
// scan_decode_thumb.cpp and scan_decode_arm.cpp, so a wrong row shows up
// against an independent decoder.
#pragma once

#include <cstdint>

namespace qvx {

enum class ScanOp : uint8_t {
    other,          // only its register writes matter
    load_imm,       // Rt (rd) <- [Rn (rn), #offset (value, two's complement)]
    copy,           // mov Rd (rd), Rm (rm)
    call,           // bl / blx immediate: addr = target, target_thumb
    branch,         // Thumb b / b.w, ARM b of any condition: addr = target
    bx_reg,         // bx Rm (rm)
    blx_reg,        // blx Rm (rm)
    mov_pc,         // Thumb mov pc, Rm (rm); also a copy into pc
    literal_load,   // ldr Rt (rd), [pc, #+/-imm]: addr = the literal's address
    pc_data,        // ldrd / vldr / ldrh from the PC: addr, size bytes
    add_pc,         // Thumb add Rdn, pc (rd = rm = Rdn); ARM add Rd, pc, Rm
    ldr_pc_reg,     // ARM ldr Rt (rd), [pc, Rm (rm)]
    compare,        // cmp Rn (rn), #value with a plain immediate
    compare_clear,  // Thumb-2 cmp.w whose immediate is not a plain byte
    adr,            // adr / adr.w Rd (rd): addr = the computed address
    table_branch,   // tbb / tbh [pc, Rm (rm)]: size = entry bytes
    arm_add_pc,     // add pc, pc, Rm (rm), lsl #2
    arm_ldr_pc,     // ldr pc, [pc, Rm (rm), lsl #2]
};

struct DecodedOp {
    ScanOp op = ScanOp::other;
    uint16_t writes = 0;  // registers written (bit n for rn) by the scan's tables
    uint8_t rd = 0;
    uint8_t rn = 0;
    uint8_t rm = 0;
    uint8_t size = 0;
    bool target_thumb = false;
    uint32_t addr = 0;
    uint32_t value = 0;
};

inline constexpr uint16_t kCallClobbered =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 9) | (1u << 12) | (1u << 14);

// A halfword at or above 0xE800 is the first half of a 32-bit Thumb instruction.
inline bool thumb_is_wide(uint16_t hw1) { return hw1 >= 0xE800; }

// a is the instruction's address.
DecodedOp decode_thumb16(uint32_t a, uint16_t hw1);
DecodedOp decode_thumb32(uint32_t a, uint16_t hw1, uint16_t hw2);
DecodedOp decode_arm(uint32_t a, uint32_t w);

// Byte offset of a Thumb-2 b.w / bl (encoding T4 / T1) from its PC value.
int32_t thumb_wide_branch_offset(uint16_t hw1, uint16_t hw2);

}  // namespace qvx
