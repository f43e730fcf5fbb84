// The guest heap: the only allocator of guest memory, between HEAP_BASE and
// HEAP_LIMIT, with one last-in-first-out free list per power-of-two size
// class and a bump pointer behind them. Blocks are never split, merged or
// given back.
//
// A block in guest memory: u32 size class at +0, u32 requested length at +4,
// the payload from +8 (its address is what callers get). Every block starts
// at a multiple of 16, so every payload address is 8 past one.
//
//   heap_alloc(machine, len)            zero-filled payload: for host makers of guest objects
//   heap_alloc_raw(heap, mem, len)      the payload keeps what the block held
//   heap_free(heap, mem, addr)          0 and anything not handed out are ignored
//
// Both allocators stop the program with "guest heap full" when the block
// does not fit below the limit, and for a request with no size class
// (HEAP_MAX_REQUEST bytes and more); guest entry points that must answer 0
// instead check heap_has_class first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qvx {

struct Machine;

inline constexpr uint32_t HEAP_BASE = 0x40000000u;
inline constexpr uint32_t HEAP_LIMIT = 0xD0000000u;
inline constexpr uint32_t HEAP_CLASS_COUNT = 32;
// The smallest request without a size class: 2^31 - 7 bytes (with the header
// it needs a block of 2^32).
inline constexpr uint32_t HEAP_MAX_REQUEST = 0x7FFFFFF9u;

struct GuestHeap {
    // Block addresses (the header, not the payload) of free blocks, by class.
    std::array<std::vector<uint32_t>, HEAP_CLASS_COUNT> free_lists;
    uint64_t bytes_in_use = 0;  // block sizes, headers included, of blocks handed out
    uint32_t bump = HEAP_BASE;  // the lowest address never handed out
    uint32_t limit = HEAP_LIMIT;
    // One bit per 16 bytes from HEAP_BASE up to bump: set while a block
    // starting there is handed out. Frees of anything else are ignored, so a
    // block freed twice or a pointer the heap never gave cannot hand one
    // block to two owners.
    std::vector<uint64_t> in_use;
};

// The class of a request: the index of the highest set bit of max(len, 1) + 7,
// plus 1; HEAP_CLASS_COUNT or more when the request has none.
uint32_t heap_size_class(uint32_t len);
inline bool heap_has_class(uint32_t len) { return len < HEAP_MAX_REQUEST; }

uint32_t heap_alloc_raw(GuestHeap& heap, uint8_t* mem, uint32_t len);
// heap_alloc_raw on the machine's heap, then exactly len bytes cleared.
uint32_t heap_alloc(Machine& machine, uint32_t len);
void heap_free(GuestHeap& heap, uint8_t* mem, uint32_t addr);

// True while the block whose payload is at addr is handed out.
bool heap_block_in_use(const GuestHeap& heap, uint32_t addr);

// One registration of __cxa_atexit.
struct AtexitPair {
    uint32_t function = 0;
    uint32_t argument = 0;
};

}  // namespace qvx
