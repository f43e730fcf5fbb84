/*
 * Builds random ARM sequences and start states and runs them in batches that compare the
 * translation with Unicorn. For each round, run_in_batches hands a generator and guest memory to a
 * lambda, which draws the sequences and passes them to run_batch; that lays them out in fixed
 * slots and calls run_sequence_batch. Given sequences skip the drawing but take the same path
 * through run_batch. All draws come from one generator, so adding, removing or reordering a draw
 * changes what a seed produces from there on. Mismatches and the sequence count gather in one
 * RandomRunResult across the rounds.
 */
#include "arm_random.h"

#include <fmt/format.h>

#include <cstring>

namespace qvx::difftest {
namespace {

// Wraps the caller's generator by reference, so each draw advances the caller's stream too.
struct Gen {
    std::mt19937& rng;
    // Gives 0 to n - 1. n must be at least 1, since 0 would wrap the upper bound to the full
    // 32-bit range.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    uint32_t bits32() { return (uint32_t)rng(); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    // 14 is "always". The other draws stay within 0 to 13, because 15 in this field selects the
    // unconditional instruction space.
    uint32_t cond() { return chance(70) ? 14u : pick(14); }
    uint32_t dest() { return pick(14); }    // r0..r13: r14 carries the return
    uint32_t src() { return pick(15); }     // r0..r14
    uint32_t any() { return pick(16); }     // pc reads too
};

// One body instruction; branch targets are patched in afterwards.
uint32_t random_body_word(Gen& g, bool& q_may_be_set) {
    const uint32_t cc = g.cond() << 28;
    // Only the MRS case comes round again; every other case returns a word.
    for (;;) {
        switch (g.pick(22)) {
        case 0:
        case 1:
        case 2: {  // data processing, rotated immediate
            const uint32_t op = g.pick(16);
            // Opcodes 8 to 11 are the compares. They need the S bit, as without it the same bits
            // encode other instructions, and they have no destination, so that field stays 0.
            const bool compare = op >= 8 && op <= 11;
            const uint32_t s = compare ? 1 : g.pick(2);
            const uint32_t rd = compare ? 0 : g.dest();
            const uint32_t rn = (op == 13 || op == 15) ? 0 : g.any();
            return cc | 1u << 25 | op << 21 | s << 20 | rn << 16 | rd << 12 | g.pick(16) << 8 | g.pick(256);
        }
        case 3:
        case 4:
        case 5: {  // data processing, register shifted by immediate
            const uint32_t op = g.pick(16);
            const bool compare = op >= 8 && op <= 11;
            const uint32_t s = compare ? 1 : g.pick(2);
            const uint32_t rd = compare ? 0 : g.dest();
            const uint32_t rn = (op == 13 || op == 15) ? 0 : g.any();
            return cc | op << 21 | s << 20 | rn << 16 | rd << 12 | g.pick(32) << 7 | g.pick(4) << 5 | g.any();
        }
        case 6:
        case 7: {  // data processing, register shifted by register
            const uint32_t op = g.pick(16);
            const bool compare = op >= 8 && op <= 11;
            const uint32_t s = compare ? 1 : g.pick(2);
            const uint32_t rd = compare ? 0 : g.dest();
            // Unlike the two forms above, pc is not drawn for any operand here: its use with a
            // register-held shift amount is unpredictable, and the translator refuses it.
            const uint32_t rn = (op == 13 || op == 15) ? 0 : g.src();
            // Amounts around 32 matter most; the whole register is the amount.
            return cc | op << 21 | s << 20 | rn << 16 | rd << 12 | g.src() << 8 | g.pick(4) << 5 | 1u << 4 |
                   g.src();
        }
        case 8: {  // MUL, MLA, MLS
            const uint32_t rd = g.dest(), ra = g.src(), rs = g.src(), rm = g.src();
            switch (g.pick(3)) {
            case 0: return cc | g.pick(2) << 20 | rd << 16 | rs << 8 | 0x90 | rm;
            case 1: return cc | 1u << 21 | g.pick(2) << 20 | rd << 16 | ra << 12 | rs << 8 | 0x90 | rm;
            default: return cc | 0x00600090 | rd << 16 | ra << 12 | rs << 8 | rm;
            }
        }
        case 9: {  // UMULL, UMLAL, SMULL, SMLAL
            const uint32_t hi = g.dest();
            uint32_t lo = g.dest();
            // The two halves of a long multiply must go to different registers. The remainder
            // keeps the replacement within r0 to r13: 13 becomes 0.
            if (lo == hi) lo = (hi + 1) % 14;
            return cc | 0x00800090 | g.pick(8) << 20 | hi << 16 | lo << 12 | g.src() << 8 | g.src();
        }
        case 10: {  // SMULxy, SMLAxy, SMMUL, SMMLA, SMMLS
            const uint32_t rd = g.dest(), ra = g.src(), rm = g.src(), rn = g.src();
            switch (g.pick(5)) {
            case 0: return cc | 0x01600080 | rd << 16 | rm << 8 | g.pick(4) << 5 | rn;
            case 1:
                // The accumulate can overflow into Q. The flag is set even if the condition later
                // skips the instruction, and it stays set for the rest of the sequence.
                q_may_be_set = true;
                return cc | 0x01000080 | rd << 16 | ra << 12 | rm << 8 | g.pick(4) << 5 | rn;
            // A 15 in the accumulator field is what makes this SMMUL. The two forms below draw it
            // from src(), which cannot give 15.
            case 2: return cc | 0x0750F010 | rd << 16 | rm << 8 | g.pick(2) << 5 | rn;
            case 3: return cc | 0x07500010 | rd << 16 | ra << 12 | rm << 8 | g.pick(2) << 5 | rn;
            default: return cc | 0x075000D0 | rd << 16 | ra << 12 | rm << 8 | g.pick(2) << 5 | rn;
            }
        }
        case 11: {  // extends
            // Operations 1 and 5 are left out because they encode no extend. A first operand of 15
            // selects the form without an addition.
            static constexpr uint32_t kOps[] = {0, 2, 3, 4, 6, 7};
            const uint32_t rn = g.chance(50) ? 15 : g.src();
            return cc | 0x06800070 | kOps[g.pick(6)] << 20 | rn << 16 | g.dest() << 12 | g.pick(4) << 10 |
                   g.src();
        }
        case 12: {  // UBFX, SBFX
            const uint32_t lsb = g.pick(32);
            // The field ends at bit 31 at the latest: with lsb 31, pick(1) leaves only a width of
            // one bit.
            const uint32_t widthm1 = g.pick(32 - lsb);
            return cc | 0x07A00050 | g.pick(2) << 22 | widthm1 << 16 | g.dest() << 12 | lsb << 7 | g.src();
        }
        case 13: {  // BFC, BFI
            const uint32_t lsb = g.pick(32);
            const uint32_t msb = lsb + g.pick(32 - lsb);
            // With 15 as the source, BFI becomes BFC.
            const uint32_t rn = g.chance(30) ? 15 : g.src();
            return cc | 0x07C00010 | msb << 16 | g.dest() << 12 | lsb << 7 | rn;
        }
        case 14: {  // REV, REV16, REVSH, CLZ
            static constexpr uint32_t kForms[] = {0x06BF0F30, 0x06BF0FB0, 0x06FF0FB0, 0x016F0F10};
            return cc | kForms[g.pick(4)] | g.dest() << 12 | g.src();
        }
        case 15: {  // MOVW, MOVT
            const uint32_t imm = g.pick(65536);
            // The immediate is split into its top four bits and its low twelve: 0x1234 puts 1 at
            // bit 16 and 0x234 at the bottom.
            return cc | (g.pick(2) ? 0x03400000u : 0x03000000u) | (imm >> 12) << 16 | g.dest() << 12 |
                   (imm & 0xFFF);
        }
        case 16:  // MRS reads Q, which the translation does not keep
            if (q_may_be_set) continue;
            return cc | 0x010F0000 | g.dest() << 12;
        case 17:
            // The flag write takes Q from bit 27 of a random register.
            q_may_be_set = true;
            return cc | 0x0128F000 | g.src();
        case 18: return cc | 0x0320F000;  // nop
        case 19:
            switch (g.pick(4)) {
            case 0: return cc | 0x012FFF1E;  // bx lr: an early return
            case 1: return cc | 0x01A0F00E;  // mov pc, lr
            // Barriers and preloads lie in the unconditional space, so cc is not used for them.
            case 2: return 0xF57FF040 | (g.pick(3) << 4) | g.pick(16);  // dsb, dmb, isb
            default: return 0xF550F000 | g.pick(2) << 23 | g.pick(2) << 22 | g.src() << 16 | g.pick(4096);  // pld
            }
        default: return 0;  // a forward branch, patched later
        }
    }
}

}  // namespace

// Works in two passes, because a branch can only be aimed once the final length is known. The
// result has length + 1 words. Branches go forward only, so every sequence ends, and an MRS can be
// reached only from instructions before it, which is what lets q be tracked in text order.
std::vector<uint32_t> random_arm_sequence(std::mt19937& rng, int length) {
    Gen g{rng};
    bool q = false;
    std::vector<uint32_t> words;
    for (int i = 0; i < length; ++i) words.push_back(random_body_word(g, q));
    words.push_back(0xE12FFF1E);  // bx lr
    const uint32_t last = (uint32_t)words.size() - 1;
    for (uint32_t i = 0; i < last; ++i) {
        if (words[i] != 0) continue;
        // The target lies between the next word and the final bx lr, both included.
        const uint32_t target = i + 1 + g.pick(last - i);
        // The offset counts from two words ahead. A branch from word 0 to word 3 stores 1, and one
        // to word 1 stores -1, which the mask cuts to 0xFFFFFF.
        words[i] = g.cond() << 28 | 0x0A000000 | ((target - i - 2) & 0xFFFFFF);
    }
    return words;
}

// A quarter of the registers get an edge value, a quarter a number below 64, which suits shift
// amounts, and half get any 32 bits. r13 is treated like the rest, since no generated form loads
// or stores through it.
GuestState random_start_state(std::mt19937& rng, uint32_t return_address) {
    Gen g{rng};
    static constexpr uint32_t kEdges[] = {0,          1,          2,          31,         32,
                                          33,         0xFF,       0x100,      0x7FFF,     0x8000,
                                          0xFFFF,     0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE,
                                          0xFFFFFFFF};
    GuestState s;
    for (int i = 0; i < 14; ++i) {
        switch (g.pick(4)) {
        case 0: s.r[i] = kEdges[g.pick(16)]; break;
        case 1: s.r[i] = g.pick(64); break;
        default: s.r[i] = g.bits32(); break;
        }
    }
    s.r[14] = return_address;
    s.n = g.pick(2);
    s.z = g.pick(2);
    s.c = g.pick(2);
    s.v = g.pick(2);
    return s;
}

namespace {

constexpr uint32_t kBase = 0x10000;
// A slot is in bytes and holds 256 words; a random sequence has at most 25. The return address
// lies below kBase, outside all slots.
constexpr uint32_t kSlot = 0x400;
constexpr uint32_t kReturn = 0x8000;

// Each sequence must fit its slot, as the copy below goes by the sequence's own size.
Status run_batch(const std::vector<std::vector<uint32_t>>& seqs, std::vector<GuestState> starts,
                 const std::string& dir, const std::string& name, GuestMemory& mem, RandomRunResult& result) {
    const uint32_t n = (uint32_t)seqs.size();
    SequenceBatch b;
    b.code.assign(n * kSlot, 0);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(b.code.data() + i * kSlot, seqs[i].data(), seqs[i].size() * 4);
    b.code_base = kBase;
    b.slot = kSlot;
    for (const auto& s : seqs) b.sizes.push_back((uint32_t)s.size() * 4);
    b.starts = std::move(starts);
    b.return_address = kReturn;
    // Reads the start from b.starts because the parameter has been moved from. It captures b and
    // seqs by reference, so it may only be called while this function is running.
    b.describe = [&](uint32_t i) { return describe_sequence(seqs[i], b.starts[i], false); };
    if (auto st = run_sequence_batch(b, dir, name, mem, result.mismatches); !st) return st;
    result.sequences += n;
    return ok_status();
}

}  // namespace

Result<RandomRunResult> run_random_sequences(uint32_t seed, uint64_t count, const std::string& dir,
                                             uint64_t batch) {
    RandomRunResult result;
    const auto run_round = [&](std::mt19937& rng, uint32_t n, uint64_t round, GuestMemory& mem) {
        std::vector<std::vector<uint32_t>> seqs;
        std::vector<GuestState> starts;
        for (uint32_t i = 0; i < n; ++i) {
            // 1 to 24 body words, plus the return that is appended.
            seqs.push_back(random_arm_sequence(rng, 1 + (int)(rng() % 24)));
            starts.push_back(random_start_state(rng, kReturn));
        }
        // Seed and round go into the name, so each batch of a run has its own.
        return run_batch(seqs, std::move(starts), dir, fmt::format("random_{}_{}", seed, round), mem, result);
    };
    if (auto st = run_in_batches(seed, count, batch, dir, run_round); !st) return make_error(st.error());
    return result;
}

Result<RandomRunResult> run_given_sequences(const std::vector<GivenSequence>& given, const std::string& dir) {
    RandomRunResult result;
    std::vector<std::vector<uint32_t>> seqs;
    std::vector<GuestState> starts;
    for (const auto& g : given) {
        seqs.push_back(g.words);
        starts.push_back(g.start);
        // Replaces whatever lr the given start had, so that a bx lr reaches the address the batch
        // stops at.
        starts.back().r[14] = kReturn;
    }
    // A count and batch of 1 ask for a single round, which takes the whole list whatever number it
    // is passed. starts is moved inside the lambda, so a second round would find it empty.
    auto st = run_in_batches(0, 1, 1, dir, [&](std::mt19937&, uint32_t, uint64_t, GuestMemory& mem) {
        return run_batch(seqs, std::move(starts), dir, "given", mem, result);
    });
    if (!st) return make_error(st.error());
    return result;
}

}  // namespace qvx::difftest
