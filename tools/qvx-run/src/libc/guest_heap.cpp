/*
 * Hands out and takes back guest blocks, with the free lists, bump pointer and in-use bits kept on
 * the host and only the header in guest memory. An allocation turns the length into a class, takes
 * the newest free block of that class or else advances bump, then writes the header and sets the
 * bit. A free reads the header only after the bit has shown that the address was handed out.
 */
#include "libc/guest_heap.h"

#include <bit>

#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/guest_range.h"
#include "support/stop.h"

namespace qvx {
namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kGrain = 16;  // every block start is a multiple of it

uint32_t grain_index(uint32_t block) { return (block - HEAP_BASE) / kGrain; }

bool bit_set(const GuestHeap& heap, uint32_t block) {
    const uint32_t i = grain_index(block);
    return i / 64 < heap.in_use.size() && (heap.in_use[i / 64] >> (i % 64) & 1u);
}

void set_bit(GuestHeap& heap, uint32_t block, bool on) {
    const uint32_t i = grain_index(block);
    if (i / 64 >= heap.in_use.size()) heap.in_use.resize(i / 64 + 1);
    const uint64_t mask = uint64_t{1} << (i % 64);
    heap.in_use[i / 64] = on ? heap.in_use[i / 64] | mask : heap.in_use[i / 64] & ~mask;
}

// The block whose payload is at addr, when it is one the heap handed out.
bool handed_out(const GuestHeap& heap, uint32_t addr, uint32_t& block) {
    // An addr below 8 wraps to a block near 2^32, which the bump test rejects. The base test has
    // to come before bit_set, whose grain index would wrap for a lower block.
    block = addr - kHeaderSize;
    return block >= HEAP_BASE && block < heap.bump && block % kGrain == 0 && bit_set(heap, block);
}

}  // namespace

uint32_t heap_size_class(uint32_t len) {
    // Adding 7 keeps exact fits in their class: 24 gives 31, class 5, a 32-byte block with its
    // header, while 25 gives 32 and class 6. The sum is 64-bit so that lengths near 2^32 do not
    // wrap.
    const uint64_t need = uint64_t{len == 0 ? 1u : len} + 7;
    return static_cast<uint32_t>(std::bit_width(need));
}

uint32_t heap_alloc_raw(GuestHeap& heap, uint8_t* mem, uint32_t len) {
    const uint32_t cls = heap_size_class(len);
    // Must precede the shift, since shifting a 32-bit value by 32 is undefined.
    if (cls >= HEAP_CLASS_COUNT) stop_program("guest heap full");
    const uint32_t size = 1u << cls;
    std::vector<uint32_t>& list = heap.free_lists[cls];
    uint32_t block;
    if (!list.empty()) {
        block = list.back();
        list.pop_back();
    } else {
        if (heap.limit - heap.bump < size) stop_program("guest heap full");
        block = heap.bump;
        heap.bump += size;
    }
    write_guest_u32(mem, block, cls);
    write_guest_u32(mem, block + 4, len);
    set_bit(heap, block, true);
    heap.bytes_in_use += size;
    return block + kHeaderSize;
}

uint32_t heap_alloc(Machine& machine, uint32_t len) {
    const uint32_t addr = heap_alloc_raw(machine.heap, machine.mem, len);
    fill_guest_range(machine.mem, addr, 0, len);
    return addr;
}

void heap_free(GuestHeap& heap, uint8_t* mem, uint32_t addr) {
    if (addr == 0) return;
    uint32_t block;
    if (!handed_out(heap, addr, block)) return;
    // The guest may have written over the header of a live block: a class
    // that no block of this place can have is not taken.
    const uint32_t cls = read_guest_u32(mem, block);
    if (cls < 4 || cls >= HEAP_CLASS_COUNT) return;
    const uint64_t size = uint64_t{1} << cls;
    // Keeps an overwritten class from describing a block that runs past bump, or from taking
    // bytes_in_use below zero.
    if (size > heap.bump - block || size > heap.bytes_in_use) return;
    set_bit(heap, block, false);
    heap.bytes_in_use -= size;
    heap.free_lists[cls].push_back(block);
}

bool heap_block_in_use(const GuestHeap& heap, uint32_t addr) {
    uint32_t block;
    return handed_out(heap, addr, block);
}

}  // namespace qvx
