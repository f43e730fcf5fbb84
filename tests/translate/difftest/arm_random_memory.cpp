/*
 * Generates random ARM load/store sequences with start states that suit them, packs them into
 * fixed-size code slots and hands each batch to run_sequence_batch. The generator and the start
 * state depend on each other: bodies write r0-r7 freely, move r10-r12 only by multiples of 4 and
 * leave r8 and r9 alone, and the start state sets those registers to match. One mt19937 supplies
 * the sequences, then the pool words, then the data bytes, so adding or reordering a draw changes
 * what the same seed produces from there on. Mismatches and counts gather in one RandomRunResult
 * across the rounds.
 */
#include "arm_random_memory.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>


namespace qvx::difftest {
namespace {

using namespace memory_layout;

// Holds the caller's generator by reference, so each draw advances the shared random stream.
struct Gen {
    std::mt19937& rng;
    // Gives 0 to n - 1, as the distribution includes its upper bound. n must be at least 1,
    // because 0 - 1 wraps to 0xFFFFFFFF.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    // 14 is AL, and pick(14) gives EQ to LE. Condition 15 is not drawn, since it selects a
    // different, unconditional instruction space.
    uint32_t cond() { return chance(70) ? 14u : pick(14); }
    uint32_t data() { return pick(8); }           // r0..r7
    uint32_t base() { return 10 + pick(3); }      // r10..r12
    // An empty register list is unpredictable for LDM and STM, so a zero draw is repeated.
    uint32_t list() {                             // a non-empty subset of r0..r7
        uint32_t l = 0;
        while (l == 0) l = pick(256);
        return l;
    }
};

// Sets random bits until n are set; hitting a bit already set just costs another turn. n must be
// at most 8, or the loop cannot end. Callers pass the popcount of a subset of r0-r7.
uint32_t list_of_size(Gen& g, uint32_t n) {
    uint32_t l = 0;
    while ((uint32_t)__builtin_popcount(l) < n) l |= 1u << g.pick(8);
    return l;
}

// Byte offset from the pc value of word index i to byte b of the slot.
struct PcOffset {
    uint32_t up, amount;
};
// The pc reads as the instruction's address plus 8. For word 2 the pc value is 16, so byte 768
// gives up 1, amount 752, and byte 0 gives up 0, amount 16.
PcOffset pc_offset(uint32_t i, uint32_t b) {
    const uint32_t pc = 4 * i + 8;
    return b >= pc ? PcOffset{1, b - pc} : PcOffset{0, pc - b};
}

// One or more body words appended at the end of w.
void random_memory_body(Gen& g, std::vector<uint32_t>& w, bool sp_holds_return) {
    // One condition covers all words of a body. A push and its pop, or an LDREX and its STREX,
    // therefore execute together or are skipped together.
    const uint32_t cc = g.cond() << 28;
    // Index of the next word to be appended, which the pc-relative loads need to work out their
    // offsets.
    const uint32_t at = (uint32_t)w.size();
    switch (g.pick(16)) {
    case 0:
    case 1:
    case 2: {  // LDR, STR, LDRB, STRB with an immediate offset
        const uint32_t l = g.pick(2), b = g.pick(2);
        uint32_t u = g.pick(2);
        const uint32_t form = g.pick(3);  // offset, pre-indexed, post-indexed
        uint32_t rn = g.base();
        // The offset form leaves the base alone, so any byte offset will do. The indexed forms
        // write the base back and take multiples of 4, 0 to 252, to keep it aligned.
        uint32_t imm = form == 0 ? g.pick(1024) : 4 * g.pick(64);
        if (form == 0 && g.chance(20)) {
            // Only the offset form gets here, so sp keeps its value for the closing pop.
            rn = 13;
            // Stores stay wholly below sp: the word at sp may be a saved return.
            if (!l && sp_holds_return) u = 0, imm = 4 + g.pick(1020);
        }
        // Post-indexing has P = 0 and writes back by itself. Setting W there would encode the
        // unprivileged forms such as LDRT, so wb is set for pre-indexing only.
        const uint32_t p = form != 2, wb = form == 1;
        w.push_back(cc | 0x04000000 | p << 24 | u << 23 | b << 22 | wb << 21 | l << 20 | rn << 16 |
                    g.data() << 12 | imm);
        return;
    }
    case 3:
    case 4: {  // register offsets, scaled
        const uint32_t l = g.pick(2), b = g.pick(2), u = g.pick(2);
        const uint32_t form = g.pick(3);
        // r8 holds 0 to 252 in steps of 4, so a left shift by 0 to 2 stays a multiple of 4, at
        // most 1008, and suits writeback.
        uint32_t rm = 8, type = 0, amount = g.pick(3);
        // r9 can be odd, so it is used only where the base is not written back.
        if (form == 0 && g.chance(60)) {
            rm = 9;
            type = g.pick(3);  // LSL, LSR, ASR of a small value stay small
            // The largest offset is 255 << 3 = 2040. For LSR and ASR an amount field of 0 encodes
            // a shift by 32, which makes r9's small value 0.
            amount = type == 0 ? g.pick(4) : g.pick(32);
        }
        const uint32_t p = form != 2, wb = form == 1;
        w.push_back(cc | 0x06000000 | p << 24 | u << 23 | b << 22 | wb << 21 | l << 20 | g.base() << 16 |
                    g.data() << 12 | amount << 7 | type << 5 | rm);
        return;
    }
    case 5:
    case 6: {  // LDRH, STRH, LDRSB, LDRSH
        // In order: LDRH, STRH, LDRSB, LDRSH.
        static constexpr uint32_t kForms[][2] = {{1, 1}, {0, 1}, {1, 2}, {1, 3}};  // L, SH
        const auto* f = kForms[g.pick(4)];
        const uint32_t form = g.pick(3), u = g.pick(2);
        const uint32_t p = form != 2, wb = form == 1;
        uint32_t low;
        uint32_t imm_bit = g.pick(2);
        if (imm_bit) {
            const uint32_t imm = form == 0 ? g.pick(256) : 4 * g.pick(64);
            // The 8-bit offset is split around the opcode bits: 0xAB puts 0xA in bits 8-11 and 0xB
            // in bits 0-3.
            low = (imm >> 4) << 8 | (imm & 15);
        } else {
            low = form == 0 ? (g.pick(2) ? 8u : 9u) : 8u;
        }
        w.push_back(cc | p << 24 | u << 23 | imm_bit << 22 | wb << 21 | f[0] << 20 | g.base() << 16 |
                    g.data() << 12 | 0x90 | f[1] << 5 | low);
        return;
    }
    case 7: {  // LDRD, STRD: word-aligned offsets only
        // sh 2 is LDRD and 3 is STRD, both with the L bit 0. The first register is even, r0 to r6,
        // and the instruction also uses the next one, so r7 is the highest.
        const uint32_t sh = 2 + g.pick(2), form = g.pick(3), u = g.pick(2);
        const uint32_t p = form != 2, wb = form == 1;
        const uint32_t imm_bit = g.pick(2);
        const uint32_t imm = 4 * g.pick(64);
        const uint32_t low = imm_bit ? ((imm >> 4) << 8 | (imm & 15)) : 8u;
        w.push_back(cc | p << 24 | u << 23 | imm_bit << 22 | wb << 21 | g.base() << 16 | (2 * g.pick(4)) << 12 |
                    0x90 | sh << 5 | low);
        return;
    }
    case 8:
    case 9: {  // LDM, STM in all four modes
        const uint32_t l = g.pick(2), p = g.pick(2), u = g.pick(2), wb = g.pick(2);
        // The list stays within r0-r7, so it cannot contain the base. lr and pc are added to
        // stores only: loading them would lose the return address or branch away.
        uint32_t list = g.list();
        if (!l && g.chance(20)) list |= 1u << 14;
        if (!l && g.chance(10)) list |= 1u << 15;  // a stored pc reads as address + 8
        w.push_back(cc | 0x08000000 | p << 24 | u << 23 | wb << 21 | l << 20 | g.base() << 16 | list);
        return;
    }
    case 10: {  // a balanced push and pop on sp
        const uint32_t list = g.list();
        w.push_back(cc | 0x092D0000 | list);
        // The pop has a list of equal size but usually other registers, so sp returns to its old
        // value while the data moves between registers. Pushing r0 and r3 may pop into r1 and r6.
        w.push_back(cc | 0x08BD0000 | list_of_size(g, (uint32_t)__builtin_popcount(list)));
        return;
    }
    case 11: {  // LDREX at once followed by its STREX
        const uint32_t rn = g.base(), rt = g.data();
        // STREX is unpredictable when its status register is also the source or the base. The base
        // is r10-r12, so only the source needs redrawing.
        uint32_t status = g.data(), src = g.data();
        while (status == src) src = g.data();
        w.push_back(cc | 0x01900F9F | rn << 16 | rt << 12);
        w.push_back(cc | 0x01800F90 | rn << 16 | status << 12 | src);
        return;
    }
    case 12:
    case 13: {  // loads from the code: literal words of the pool, earlier words, bytes
        const uint32_t rt = g.data();
        switch (g.pick(4)) {
        case 0:
        case 1: {  // ldr rt, [pc, #+/-imm]: folded
            // Either a random pool word or a word from the slot's start up to this instruction
            // itself. With at = 0 the second choice is byte 0, reached as pc - 8.
            const uint32_t target = g.chance(70) ? 4 * (kPoolWord + g.pick(64)) : 4 * g.pick(at + 1);
            const PcOffset o = pc_offset(at, target);
            w.push_back(cc | 0x05100000 | o.up << 23 | 15 << 16 | rt << 12 | o.amount);
            return;
        }
        case 2: {  // ldrb rt, [pc, #imm]: a memory read of the code
            const PcOffset o = pc_offset(at, 4 * kPoolWord + g.pick(256));
            w.push_back(cc | 0x05500000 | o.up << 23 | 15 << 16 | rt << 12 | o.amount);
            return;
        }
        default: {  // ldrh/ldrsh/ldrsb/ldrd from pc, backwards within 255 bytes
            const uint32_t pc = 4 * at + 8;
            const uint32_t sh = 1 + g.pick(3);
            const bool dual = g.chance(25);
            // At most 255 fits the 8-bit offset, and staying below pc keeps the address from
            // falling before the slot. For the first word pc is 8, so back is 0 to 7.
            uint32_t back = g.pick(std::min<uint32_t>(pc, 256));
            if (dual) back &= ~3u;
            const uint32_t low = (back >> 4) << 8 | (back & 15);
            if (dual)
                w.push_back(cc | 0x014F00D0 | (2 * g.pick(4)) << 12 | low);
            else
                w.push_back(cc | 0x015F0090 | rt << 12 | sh << 5 | low);
            return;
        }
        }
    }
    case 14:  // str pc stores address + 8
        w.push_back(cc | 0x0580F000 | g.base() << 16 | g.pick(1024));
        return;
    default: {  // data movement between registers to vary the values
        const uint32_t rd = g.data();
        // ADD with a left-shifted operand. The S bit is set half the time, so the flags change and
        // later conditional bodies vary between running and being skipped.
        w.push_back(cc | 0x00800000 | g.pick(2) << 20 | g.data() << 16 | rd << 12 | g.pick(32) << 7 | g.data());
        return;
    }
    }
}

}  // namespace

// length counts bodies, not words. A body adds one or two words, so 24 bodies with entry and
// return take at most 50.
std::vector<uint32_t> random_memory_sequence(std::mt19937& rng, int length) {
    Gen g{rng};
    std::vector<uint32_t> w;
    // Some sequences save lr first and return by popping it into pc.
    const int ending = (int)g.pick(4);  // 0 pop list and pc, 1 ldr pc, [sp], #4, else bx lr
    uint32_t saved = 0;
    if (ending == 0) {
        saved = g.chance(30) ? 0 : g.list();
        w.push_back(0xE92D4000 | saved);
    } else if (ending == 1) {
        w.push_back(0xE52DE004);  // str lr, [sp, #-4]!
    }
    for (int i = 0; i < length; ++i) random_memory_body(g, w, ending < 2);
    // Only the number of popped registers has to match the push. pc has the highest register
    // number, so it loads from the highest address, where lr was stored.
    if (ending == 0)
        w.push_back(0xE8BD8000 | (saved ? list_of_size(g, (uint32_t)__builtin_popcount(saved)) : 0));
    else if (ending == 1)
        w.push_back(0xE49DF004);
    else
        w.push_back(0xE12FFF1E);
    return w;
}

GuestState random_memory_start_state(std::mt19937& rng) {
    Gen g{rng};
    static constexpr uint32_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x3F800000};
    GuestState s;
    for (int i = 0; i < 8; ++i) s.r[i] = g.chance(30) ? kEdges[g.pick(12)] : (uint32_t)rng();
    s.r[8] = 4 * g.pick(64);
    s.r[9] = g.pick(256);
    // Bases start between 0x207000 and 0x208FFC. One body moves a base by at most 1008 bytes, so
    // after 24 bodies it is still within 0x201180 to 0x20EE7C, inside the data region.
    for (int i = 10; i < 13; ++i) s.r[i] = kBaseMid + 4 * g.pick(0x800) - 0x1000;
    s.r[13] = kStack;
    s.r[14] = kReturn;
    s.n = g.pick(2), s.z = g.pick(2), s.c = g.pick(2), s.v = g.pick(2);
    return s;
}

namespace {

Status run_batch(const std::vector<std::vector<uint32_t>>& seqs, std::vector<GuestState> starts,
                 const std::string& dir, const std::string& name, std::mt19937& rng, GuestMemory& mem,
                 RandomRunResult& result) {
    const uint32_t n = (uint32_t)seqs.size();
    SequenceBatch b;
    b.code.assign(n * kSlot, 0);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* slot = b.code.data() + i * kSlot;
        // The pool starts at word 192 and is filled after the code is copied, so a longer sequence
        // would have its tail overwritten.
        if (seqs[i].size() > kPoolWord) return make_error("sequence longer than its slot");
        std::memcpy(slot, seqs[i].data(), seqs[i].size() * 4);
        for (uint32_t k = kPoolWord; k < kSlot / 4; ++k) {
            const uint32_t word = (uint32_t)rng();
            std::memcpy(slot + 4 * k, &word, 4);
        }
    }
    b.code_base = kCodeBase;
    b.slot = kSlot;
    for (const auto& s : seqs) b.sizes.push_back((uint32_t)s.size() * 4);
    b.starts = std::move(starts);
    b.fold_literal_loads = true;
    b.return_address = kReturn;
    b.compare_vfp = true;
    b.data_addr = kData;
    b.data.resize(kDataSize);
    for (auto& byte : b.data) byte = (uint8_t)rng();
    // Reads b.starts because starts has been moved from. The lambda refers to the local b and to
    // seqs, so it must not outlive this call.
    b.describe = [&](uint32_t i) { return describe_sequence(seqs[i], b.starts[i], true); };
    if (auto st = run_sequence_batch(b, dir, name, mem, result.mismatches); !st) return st;
    // Counted only once the batch has run, so a failed batch adds nothing.
    result.sequences += n;
    return ok_status();
}

}  // namespace

Result<RandomRunResult> run_random_memory_sequences(SequenceKind kind, uint32_t seed, uint64_t count,
                                                    const std::string& dir, uint64_t batch) {
    RandomRunResult result;
    const char* tag = kind == SequenceKind::Memory ? "memory" : "vfp";
    const auto run_round = [&](std::mt19937& rng, uint32_t n, uint64_t round, GuestMemory& mem) {
        std::vector<std::vector<uint32_t>> seqs;
        std::vector<GuestState> starts;
        for (uint32_t i = 0; i < n; ++i) {
            // 1 to 24 bodies; the room left around the base registers relies on this limit.
            const int length = 1 + (int)(rng() % 24);
            if (kind == SequenceKind::Memory) {
                seqs.push_back(random_memory_sequence(rng, length));
                starts.push_back(random_memory_start_state(rng));
            } else {
                seqs.push_back(random_vfp_sequence(rng, length));
                starts.push_back(random_vfp_start_state(rng));
            }
        }
        return run_batch(seqs, std::move(starts), dir, fmt::format("{}_{}_{}", tag, seed, round), rng, mem, result);
    };
    if (auto st = run_in_batches(seed, count, batch, dir, run_round); !st) return make_error(st.error());
    return result;
}

}  // namespace qvx::difftest
