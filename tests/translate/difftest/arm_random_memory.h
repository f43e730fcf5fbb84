// Random ARM load/store sequences and random VFP/NEON sequences for the
// differential run, with the runner that executes them translated and under
// Unicorn over one shared data region and compares registers, VFP registers,
// FPSCR's condition flags and every byte of the data region.
//
// Register roles (both generators): r0-r7 data, r8 a small multiple of 4,
// r9 a small index, r10-r12 and sp bases inside the data region, r14 the
// return address. Bases only move by multiples of 4, so the forms that must
// be word aligned stay aligned.
//
// Left out by design, and nowhere else:
//  - FPSCR's cumulative exception bits: the helpers never see the Cpu; a
//    full VMRS is always followed by clearing those bits;
//  - VMSR of control bits (rounding mode, flush to zero, default NaN, trap
//    enables): the helpers act as with those bits 0, so VMSR only writes
//    N, Z, C, V;
//  - a store-exclusive that fails: STREX follows its LDREX at once.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "arm_random.h"

namespace qvx::difftest {

namespace memory_layout {
constexpr uint32_t kCodeBase = 0x10000;
constexpr uint32_t kSlot = 0x400;          // bytes of code per sequence
constexpr uint32_t kPoolWord = 192;        // words 192..255 of a slot: literal data
constexpr uint32_t kData = 0x200000;       // the data region
constexpr uint32_t kDataSize = 0x10000;
constexpr uint32_t kBaseMid = kData + 0x8000;
constexpr uint32_t kStack = kData + 0xE000;
constexpr uint32_t kReturn = 0x8000;
}  // namespace memory_layout

// Loads and stores of every kind; starts with a push of lr in some
// sequences, which then end by popping pc (ldr pc or ldm with pc).
std::vector<uint32_t> random_memory_sequence(std::mt19937& rng, int length);
// VFP data processing, compares, conversions, transfers, loads and stores,
// and the three NEON F32 operations on D registers.
std::vector<uint32_t> random_vfp_sequence(std::mt19937& rng, int length);

// Bases, indexes and data registers as above; flags random.
GuestState random_memory_start_state(std::mt19937& rng);
// The same with the VFP registers filled with edge values and fpscr's flags.
GuestState random_vfp_start_state(std::mt19937& rng);

enum class SequenceKind { Memory, Vfp };

Result<RandomRunResult> run_random_memory_sequences(SequenceKind kind, uint32_t seed, uint64_t count,
                                                    const std::string& dir, uint64_t batch = 1000);

}  // namespace qvx::difftest
