// The scan's instruction classes against Capstone, an independent decoder:
// random ARM words and Thumb halfword pairs, each decoded both ways.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <map>
#include <set>
#include <string>

#include "discover/scan_decode.h"

namespace qvx {
namespace {

constexpr uint32_t kAt = 0x2000;  // address the instructions are decoded at

int core_reg(int reg) {
    switch (reg) {
    case ARM_REG_R0: return 0;
    case ARM_REG_R1: return 1;
    case ARM_REG_R2: return 2;
    case ARM_REG_R3: return 3;
    case ARM_REG_R4: return 4;
    case ARM_REG_R5: return 5;
    case ARM_REG_R6: return 6;
    case ARM_REG_R7: return 7;
    case ARM_REG_R8: return 8;
    case ARM_REG_R9: return 9;
    case ARM_REG_R10: return 10;
    case ARM_REG_R11: return 11;
    case ARM_REG_R12: return 12;
    case ARM_REG_SP: return 13;
    case ARM_REG_LR: return 14;
    case ARM_REG_PC: return 15;
    default: return -1;
    }
}

// Instructions whose written registers the scan's tables deliberately do not
// model (saturating, DSP and media operations, exclusives, status and
// coprocessor reads), or whose write information Capstone lacks or gets wrong
// (svc marks lr, push.w and unprivileged stores mark the stored registers).
const std::set<unsigned> kArmCoarse = {
    ARM_INS_BFC, ARM_INS_BFI, ARM_INS_LDREXD, ARM_INS_MRS, ARM_INS_PKHBT, ARM_INS_PKHTB,
    ARM_INS_QADD, ARM_INS_QADD16, ARM_INS_QADD8, ARM_INS_QASX, ARM_INS_QDADD, ARM_INS_QDSUB,
    ARM_INS_QSAX, ARM_INS_QSUB, ARM_INS_QSUB16, ARM_INS_QSUB8, ARM_INS_SBFX, ARM_INS_SDIV,
    ARM_INS_SEL, ARM_INS_SMLABB, ARM_INS_SMLABT, ARM_INS_SMLAD, ARM_INS_SMLADX, ARM_INS_SMLALBB,
    ARM_INS_SMLALBT, ARM_INS_SMLALD, ARM_INS_SMLALDX, ARM_INS_SMLALTB, ARM_INS_SMLALTT,
    ARM_INS_SMLATB, ARM_INS_SMLATT, ARM_INS_SMLAWB, ARM_INS_SMLAWT, ARM_INS_SMLSD, ARM_INS_SMLSDX,
    ARM_INS_SMLSLD, ARM_INS_SMLSLDX, ARM_INS_SMMLA, ARM_INS_SMMLAR, ARM_INS_SMMLS, ARM_INS_SMMLSR,
    ARM_INS_SMMUL, ARM_INS_SMMULR, ARM_INS_SMUAD, ARM_INS_SMUADX, ARM_INS_SMULBB, ARM_INS_SMULBT,
    ARM_INS_SMULTB, ARM_INS_SMULTT, ARM_INS_SMULWB, ARM_INS_SMULWT, ARM_INS_SMUSD, ARM_INS_SMUSDX,
    ARM_INS_SSAT, ARM_INS_SSAT16, ARM_INS_STREX, ARM_INS_STREXB, ARM_INS_STREXD, ARM_INS_STREXH,
    ARM_INS_SVC, ARM_INS_SWP, ARM_INS_SWPB, ARM_INS_SXTAB, ARM_INS_SXTAB16, ARM_INS_SXTB,
    ARM_INS_SXTB16, ARM_INS_UBFX, ARM_INS_UDF, ARM_INS_UDIV, ARM_INS_UMAAL, ARM_INS_UQADD16,
    ARM_INS_UQADD8, ARM_INS_UQASX, ARM_INS_UQSAX, ARM_INS_UQSUB16, ARM_INS_UQSUB8, ARM_INS_USAD8,
    ARM_INS_USADA8, ARM_INS_USAT, ARM_INS_USAT16, ARM_INS_UXTAB, ARM_INS_UXTAB16, ARM_INS_UXTB,
    ARM_INS_UXTB16, ARM_INS_VMOV,
};
const std::set<unsigned> kThumbCoarse = {
    ARM_INS_LDREXB, ARM_INS_LDREXD, ARM_INS_LDREXH, ARM_INS_MRRC, ARM_INS_MRS,    ARM_INS_PUSH,   ARM_INS_STRBT, ARM_INS_STREX,
    ARM_INS_STREXB, ARM_INS_STREXD, ARM_INS_STREXH, ARM_INS_STRHT, ARM_INS_SVC, ARM_INS_VMOV,
};

// Encodings with a should-be-zero field set, which Capstone decodes anyway but
// no assembler writes; the scan's rows leave them out.
struct NonCanonical {
    uint32_t mask, value, sbz;
};
constexpr NonCanonical kArmNonCanonical[] = {
    {0x0DA00000, 0x01A00000, 0x000F0000},  // mov, mvn with an Rn field
    {0x0D900000, 0x01100000, 0x0000F000},  // tst, teq, cmp, cmn with an Rd field
};
constexpr NonCanonical kThumbNonCanonical[] = {
    {0xFF00, 0x4700, 0x0007},  // bx, blx with low bits set
};

template <size_t N>
bool non_canonical(const NonCanonical (&rows)[N], uint32_t bits) {
    for (const NonCanonical& row : rows) {
        if ((bits & row.mask) == row.value && (bits & row.sbz)) return true;
    }
    return false;
}

// A PC base with writeback or post-indexing is unpredictable; compilers never write it.
bool unpredictable_pc_access(const cs_arm& arm) {
    for (int i = 0; i < arm.op_count; ++i) {
        const cs_arm_op& op = arm.operands[i];
        if (op.type == ARM_OP_MEM && core_reg(op.mem.base) == 15 && (arm.writeback || i + 1 != arm.op_count)) {
            return true;
        }
    }
    return false;
}

struct Decoder {
    explicit Decoder(bool thumb) {
        cs_open(CS_ARCH_ARM, thumb ? CS_MODE_THUMB : CS_MODE_ARM, &handle);
        cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~Decoder() { cs_close(&handle); }
    csh handle = 0;
};

const cs_arm_op* mem_operand(const cs_arm& arm) {
    for (int i = 0; i < arm.op_count; ++i) {
        if (arm.operands[i].type == ARM_OP_MEM) return &arm.operands[i];
    }
    return nullptr;
}

bool is_reg(const cs_arm& arm, int i, int core) {
    return i < arm.op_count && arm.operands[i].type == ARM_OP_REG && core_reg(arm.operands[i].reg) == core;
}

// The immediate operand; Capstone writes an ARM immediate whose rotation is
// not the canonical one as a value and a rotation.
std::optional<uint32_t> imm_operand(const cs_arm& arm) {
    for (int i = 0; i < arm.op_count; ++i) {
        if (arm.operands[i].type != ARM_OP_IMM) continue;
        const uint32_t v = static_cast<uint32_t>(arm.operands[i].imm);
        if (i + 1 < arm.op_count && arm.operands[i + 1].type == ARM_OP_IMM) {
            const unsigned rot = static_cast<unsigned>(arm.operands[i + 1].imm) & 31;
            return rot ? (v >> rot) | (v << (32 - rot)) : v;
        }
        return v;
    }
    return std::nullopt;
}

// Core registers other than sp and pc that Capstone says are written, leaving
// out a base register's writeback (the scan's tables ignore writeback).
uint16_t capstone_writes(csh h, const cs_insn* insn, uint16_t ours) {
    cs_regs read, written;
    uint8_t nread = 0, nwritten = 0;
    cs_regs_access(h, insn, read, &nread, written, &nwritten);
    uint16_t mask = 0;
    for (int i = 0; i < nwritten; ++i) {
        const int r = core_reg(written[i]);
        if (r >= 0) mask |= static_cast<uint16_t>(1u << r);
    }
    const cs_arm& arm = insn->detail->arm;
    if (arm.writeback) {
        const cs_arm_op* mem = mem_operand(arm);
        int base = mem ? core_reg(mem->mem.base)
                       : (arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG ? core_reg(arm.operands[0].reg) : -1);
        if (base >= 0 && !(ours & (1u << base))) mask &= static_cast<uint16_t>(~(1u << base));
    }
    return mask & 0x5FFF;
}

struct Failures {
    int count = 0;
    std::map<std::string, int> per_kind;
    void add(const std::string& what, const cs_insn* insn, uint32_t bits) {
        ++count;
        if (++per_kind[what] <= 3) {
            ADD_FAILURE() << what << ": " << std::hex << bits << " " << insn->mnemonic << " " << insn->op_str;
        }
    }
};

// The class checks shared by both instruction sets; pc is the PC value the
// instruction reads (a + 8 ARM, a + 4 Thumb).
void check_common(Failures& f, const cs_insn* insn, const DecodedOp& d, uint32_t bits, bool thumb) {
    const cs_arm& arm = insn->detail->arm;
    const unsigned id = insn->id;
    const uint32_t pc = kAt + (thumb ? 4 : 8), literal_pc = thumb ? pc & ~3u : pc;
    const cs_arm_op* mem = mem_operand(arm);
    const bool pc_base = mem && core_reg(mem->mem.base) == 15;
    const auto imm = imm_operand(arm);

    // Calls with link and branches with an immediate target.
    const bool cs_call = (id == ARM_INS_BL || id == ARM_INS_BLX) && imm;
    if (cs_call != (d.op == ScanOp::call)) f.add("call class", insn, bits);
    if (cs_call && d.op == ScanOp::call) {
        if (d.addr != *imm) f.add("call target", insn, bits);
        // bl keeps the instruction set, blx switches it.
        if (d.target_thumb != (thumb == (id == ARM_INS_BL))) f.add("call mode", insn, bits);
    }
    const bool cs_branch = id == ARM_INS_B && imm && (thumb ? arm.cc == ARM_CC_AL || arm.cc == ARM_CC_INVALID : true);
    if (cs_branch != (d.op == ScanOp::branch)) f.add("branch class", insn, bits);
    if (cs_branch && d.op == ScanOp::branch && d.addr != *imm) f.add("branch target", insn, bits);

    // Register calls and jumps.
    const bool cs_bx = id == ARM_INS_BX && !imm, cs_blx = id == ARM_INS_BLX && !imm;
    if (cs_bx != (d.op == ScanOp::bx_reg) || cs_blx != (d.op == ScanOp::blx_reg)) f.add("bx/blx class", insn, bits);
    if ((cs_bx || cs_blx) && !is_reg(arm, 0, d.rm)) f.add("bx/blx register", insn, bits);

    // Literal loads from the PC.
    const bool cs_literal = id == ARM_INS_LDR && pc_base && mem->mem.index == ARM_REG_INVALID && !arm.writeback &&
                            arm.op_count == 2;
    if (cs_literal != (d.op == ScanOp::literal_load)) f.add("literal class", insn, bits);
    if (cs_literal && d.op == ScanOp::literal_load) {
        if (d.addr != literal_pc + static_cast<uint32_t>(mem->mem.disp)) f.add("literal address", insn, bits);
        if (!is_reg(arm, 0, d.rd)) f.add("literal register", insn, bits);
    }

    // Other data read from the PC.
    const bool cs_pc_data = pc_base && (id == ARM_INS_LDRD || id == ARM_INS_VLDR || (!thumb && id == ARM_INS_LDRH)) &&
                            mem->mem.index == ARM_REG_INVALID;
    if (cs_pc_data != (d.op == ScanOp::pc_data)) f.add("pc data class", insn, bits);
    if (cs_pc_data && d.op == ScanOp::pc_data) {
        if (d.addr != literal_pc + static_cast<uint32_t>(mem->mem.disp)) f.add("pc data address", insn, bits);
        const bool single = arm.operands[0].type == ARM_OP_REG && arm.operands[0].reg >= ARM_REG_S0 &&
                            arm.operands[0].reg <= ARM_REG_S31;
        const unsigned size = id == ARM_INS_LDRH ? 2 : id == ARM_INS_LDRD ? 8 : single ? 4 : 8;
        if (d.size != size) f.add("pc data size", insn, bits);
    }

    // Compares with an immediate.
    const bool cs_cmp_imm = id == ARM_INS_CMP && imm;
    const bool ours_cmp = d.op == ScanOp::compare || d.op == ScanOp::compare_clear;
    if (cs_cmp_imm != ours_cmp) f.add("compare class", insn, bits);
    if (cs_cmp_imm && d.op == ScanOp::compare && (d.value != *imm || !is_reg(arm, 0, d.rn))) {
        f.add("compare value", insn, bits);
    }
    // Thumb-2 drops the bound for a replicated or rotated immediate, which is never a plain byte.
    if (cs_cmp_imm && d.op == ScanOp::compare_clear && *imm < 256 && *imm != 0) f.add("compare clear", insn, bits);

    // Plain register copies.
    const bool cs_copy = id == ARM_INS_MOV && arm.op_count == 2 && arm.operands[0].type == ARM_OP_REG &&
                         arm.operands[1].type == ARM_OP_REG && arm.operands[1].shift.type == ARM_SFT_INVALID &&
                         (thumb ? insn->size == 2 && !arm.update_flags : true);
    const bool ours_copy = d.op == ScanOp::copy || d.op == ScanOp::mov_pc;
    if (cs_copy != ours_copy) f.add("copy class", insn, bits);
    if (cs_copy && ours_copy && (!is_reg(arm, 0, d.rd) || !is_reg(arm, 1, d.rm))) f.add("copy registers", insn, bits);
    if (ours_copy && (d.op == ScanOp::mov_pc) != (thumb && d.rd == 15)) f.add("mov pc class", insn, bits);

    // Loads from a base plus an immediate offset (the provenance load rule).
    if (d.op == ScanOp::load_imm) {
        if (id != ARM_INS_LDR || !mem || mem->mem.index != ARM_REG_INVALID || arm.writeback ||
            core_reg(mem->mem.base) != d.rn || static_cast<uint32_t>(mem->mem.disp) != d.value || !is_reg(arm, 0, d.rd)) {
            f.add("load rule", insn, bits);
        }
    }
}

TEST(ScanDecodeTest, ThumbClassesAgreeWithCapstone) {
    Decoder cs(true);
    std::mt19937 rng(20261219);
    Failures f;
    int decoded = 0;
    for (int i = 0; i < 300000; ++i) {
        const uint32_t r = rng();
        // Half the draws start a 32-bit instruction, so both tables are well covered.
        uint16_t hw1 = static_cast<uint16_t>(r >> 16);
        if (i & 1) hw1 = static_cast<uint16_t>(0xE800 + hw1 % 0x1800);
        const uint16_t hw2 = static_cast<uint16_t>(r);
        // An IT instruction would change how Capstone reads the following ones.
        if ((hw1 & 0xFF00) == 0xBF00 && (hw1 & 0xF)) continue;
        if (!thumb_is_wide(hw1) && non_canonical(kThumbNonCanonical, hw1)) continue;
        const uint8_t bytes[4] = {uint8_t(hw1), uint8_t(hw1 >> 8), uint8_t(hw2), uint8_t(hw2 >> 8)};
        cs_insn* insn = nullptr;
        if (cs_disasm(cs.handle, bytes, 4, kAt, 1, &insn) != 1) continue;
        if (unpredictable_pc_access(insn->detail->arm)) {
            cs_free(insn, 1);
            continue;
        }
        ++decoded;
        const bool wide = thumb_is_wide(hw1);
        const uint32_t bits = wide ? (uint32_t{hw1} << 16) | hw2 : hw1;
        if (insn->size != (wide ? 4 : 2)) f.add("instruction size", insn, bits);
        const DecodedOp d = wide ? decode_thumb32(kAt, hw1, hw2) : decode_thumb16(kAt, hw1);
        check_common(f, insn, d, bits, true);

        const cs_arm& arm = insn->detail->arm;
        const cs_arm_op* mem = mem_operand(arm);
        const auto imm = imm_operand(arm);
        const uint32_t aligned = (kAt + 4) & ~3u;
        // adr and adr.w (Capstone writes the latter as addw Rd, pc, #imm).
        const bool cs_adr = (insn->id == ARM_INS_ADR || (insn->id == ARM_INS_ADDW && is_reg(arm, 1, 15))) && imm;
        if (cs_adr != (d.op == ScanOp::adr)) f.add("adr class", insn, bits);
        if (cs_adr && d.op == ScanOp::adr && (d.addr != aligned + *imm || !is_reg(arm, 0, d.rd))) f.add("adr address", insn, bits);
        // tbb / tbh.
        const bool cs_tb = (insn->id == ARM_INS_TBB || insn->id == ARM_INS_TBH) && core_reg(mem->mem.base) == 15;
        if (cs_tb != (d.op == ScanOp::table_branch)) f.add("table branch class", insn, bits);
        if (cs_tb && d.op == ScanOp::table_branch &&
            (core_reg(mem->mem.index) != d.rm || d.size != (insn->id == ARM_INS_TBB ? 1 : 2))) {
            f.add("table branch index", insn, bits);
        }
        // add Rdn, pc.
        const bool cs_add_pc = insn->id == ARM_INS_ADD && insn->size == 2 && arm.op_count == 2 && is_reg(arm, 1, 15);
        if (cs_add_pc != (d.op == ScanOp::add_pc)) f.add("add pc class", insn, bits);
        if (cs_add_pc && !is_reg(arm, 0, d.rd)) f.add("add pc register", insn, bits);

        uint16_t ours = d.writes;
        if (d.op == ScanOp::call || d.op == ScanOp::blx_reg) ours |= 1u << 14;  // the call clears lr
        if (!kThumbCoarse.count(insn->id) && capstone_writes(cs.handle, insn, ours) != (ours & 0x5FFF)) {
            f.add("registers written", insn, bits);
        }
        cs_free(insn, 1);
    }
    EXPECT_GT(decoded, 200000);
    EXPECT_EQ(f.count, 0);
}

TEST(ScanDecodeTest, ArmClassesAgreeWithCapstone) {
    Decoder cs(false);
    std::mt19937 rng(4096);
    Failures f;
    int decoded = 0;
    for (int i = 0; i < 300000; ++i) {
        uint32_t w = rng();
        // Every other word is unconditional-always, the common case in compiled code.
        if (i & 1) w = (w & 0x0FFFFFFF) | 0xE0000000;
        if (non_canonical(kArmNonCanonical, w)) continue;
        const uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        cs_insn* insn = nullptr;
        if (cs_disasm(cs.handle, bytes, 4, kAt, 1, &insn) != 1) continue;
        if (unpredictable_pc_access(insn->detail->arm)) {
            cs_free(insn, 1);
            continue;
        }
        ++decoded;
        const DecodedOp d = decode_arm(kAt, w);
        check_common(f, insn, d, w, false);

        const cs_arm& arm = insn->detail->arm;
        const cs_arm_op* mem = mem_operand(arm);
        const bool plain_index = mem && mem->mem.index != ARM_REG_INVALID && core_reg(mem->mem.base) == 15 &&
                                 !mem->subtracted && !arm.writeback;
        // ldr Rt, [pc, Rm] and the dispatch ldr pc, [pc, Rm, lsl #2].
        const bool cs_ldr_pc_reg = insn->id == ARM_INS_LDR && plain_index && mem->shift.type == ARM_SFT_INVALID;
        if (cs_ldr_pc_reg != (d.op == ScanOp::ldr_pc_reg)) f.add("ldr [pc, Rm] class", insn, w);
        const bool cs_ldr_switch = insn->id == ARM_INS_LDR && plain_index && is_reg(arm, 0, 15) &&
                                   mem->shift.type == ARM_SFT_LSL && mem->shift.value == 2;
        if (cs_ldr_switch != (d.op == ScanOp::arm_ldr_pc)) f.add("ldr pc switch class", insn, w);
        if ((cs_ldr_pc_reg || cs_ldr_switch) && core_reg(mem->mem.index) != d.rm) f.add("index register", insn, w);
        // add Rd, pc, Rm and the dispatch add pc, pc, Rm, lsl #2.
        const bool cs_add3 = insn->id == ARM_INS_ADD && arm.op_count == 3 && is_reg(arm, 1, 15) &&
                             arm.operands[2].type == ARM_OP_REG && !arm.update_flags;
        const auto& third = arm.operands[2];
        const bool cs_add_pc = cs_add3 && third.shift.type == ARM_SFT_INVALID;
        const bool cs_add_switch = cs_add3 && is_reg(arm, 0, 15) && third.shift.type == ARM_SFT_LSL && third.shift.value == 2;
        if (cs_add_pc != (d.op == ScanOp::add_pc)) f.add("add pc class", insn, w);
        if (cs_add_switch != (d.op == ScanOp::arm_add_pc)) f.add("add pc switch class", insn, w);
        if ((cs_add_pc || cs_add_switch) && core_reg(third.reg) != d.rm) f.add("add pc index", insn, w);
        if (cs_add_pc && !is_reg(arm, 0, d.rd)) f.add("add pc register", insn, w);

        uint16_t ours = d.writes;
        if (d.op == ScanOp::call || d.op == ScanOp::blx_reg) ours |= 1u << 14;
        if (!kArmCoarse.count(insn->id) && capstone_writes(cs.handle, insn, ours) != (ours & 0x5FFF)) {
            f.add("registers written", insn, w);
        }
        cs_free(insn, 1);
    }
    EXPECT_GT(decoded, 200000);
    EXPECT_EQ(f.count, 0);
}

}  // namespace
}  // namespace qvx
