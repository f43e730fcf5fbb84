// Guest memory: one block that backs every 32-bit guest address, so host code
// reads and writes guest address a at base + a without range checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::platform {

inline constexpr uint64_t kGuestAddressSpace = uint64_t{1} << 32;

// Bytes mapped past the top of the guest space: a word or a short copy at an
// address just below 2^32 runs on into this tail instead of off the mapping.
inline constexpr size_t kGuestMemoryTail = 4096;

// Reserves 4 GiB plus the tail, readable, writable and zero-filled; pages are
// committed only when first touched. Null when the system refuses. The block
// is never released: it lives until the process ends.
uint8_t* reserve_guest_memory();

}  // namespace qvx::platform
