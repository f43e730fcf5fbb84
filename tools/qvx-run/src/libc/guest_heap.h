// The guest heap: the only allocator of guest memory, between HEAP_BASE and
// HEAP_LIMIT, with one free list per power-of-two size class.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qvx {

inline constexpr uint32_t HEAP_BASE = 0x40000000u;
inline constexpr uint32_t HEAP_LIMIT = 0xD0000000u;

struct GuestHeap {
    // Block addresses (the header, not the payload) of free blocks, by class.
    std::array<std::vector<uint32_t>, 32> free_lists;
    uint64_t bytes_in_use = 0;  // block sizes, headers included, of blocks handed out
    uint32_t bump = HEAP_BASE;  // the lowest address never handed out
    uint32_t limit = HEAP_LIMIT;
};

// One registration of __cxa_atexit.
struct AtexitPair {
    uint32_t function = 0;
    uint32_t argument = 0;
};

}  // namespace qvx
