// The guest heap on a real machine: size classes, last-in-first-out reuse,
// the bump pointer and its limit, and frees of anything the heap did not
// hand out (ignored, so no block gets two owners).
#include <gtest/gtest.h>

#include <set>

#include "guest_memory.h"
#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/guest_heap.h"

namespace {

using namespace qvx;

class Heap : public ::testing::Test {
protected:
    void SetUp() override {
        mem = platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = machine_new(mem, {});
    }
    GuestHeap& heap() { return machine.heap; }
    uint32_t alloc(uint32_t len) { return heap_alloc_raw(heap(), mem, len); }
    void free(uint32_t addr) { heap_free(heap(), mem, addr); }

    uint8_t* mem = nullptr;
    Machine machine;
};

TEST_F(Heap, SizeClasses) {
    struct Case {
        uint32_t len, cls;
    };
    const Case cases[] = {{0, 4},        {1, 4},           {8, 4},           {9, 5},          {24, 5},
                          {25, 6},       {56, 6},          {57, 7},          {120, 7},        {121, 8},
                          {1u << 20, 21}, {0x7FFFFFF8u, 31}, {0x7FFFFFF9u, 32}, {0xFFFFFFFFu, 33}};
    for (const Case& c : cases) {
        EXPECT_EQ(heap_size_class(c.len), c.cls) << c.len;
        EXPECT_EQ(heap_has_class(c.len), c.cls < 32) << c.len;
    }
}

TEST_F(Heap, FirstBlocksComeFromTheBumpPointer) {
    for (uint32_t len : {0u, 1u, 8u}) {
        SetUp();
        EXPECT_EQ(alloc(len), HEAP_BASE + 8);
        EXPECT_EQ(heap().bump, HEAP_BASE + 16);
        EXPECT_EQ(heap().bytes_in_use, 16u);
        EXPECT_EQ(read_guest_u32(mem, HEAP_BASE), 4u);
        EXPECT_EQ(read_guest_u32(mem, HEAP_BASE + 4), len);  // as asked, not rounded
    }
    // 0 bytes still get a block of their own; 9 bytes need 32.
    EXPECT_EQ(alloc(0), HEAP_BASE + 16 + 8);
    EXPECT_EQ(alloc(9), HEAP_BASE + 32 + 8);
    EXPECT_EQ(heap().bump, HEAP_BASE + 64);
    EXPECT_EQ(heap().bytes_in_use, 64u);
}

TEST_F(Heap, FreedBlocksComeBackLastInFirstOut) {
    const uint32_t a = alloc(20), b = alloc(20);
    free(a);
    free(b);
    EXPECT_EQ(heap().bytes_in_use, 0u);
    EXPECT_EQ(alloc(17), b);
    EXPECT_EQ(alloc(24), a);
    EXPECT_EQ(read_guest_u32(mem, a - 4), 24u);  // the header has the new length
    EXPECT_EQ(alloc(20), HEAP_BASE + 64 + 8);    // then the bump pointer again
    free(0);
    EXPECT_EQ(heap().bytes_in_use, 96u);
}

TEST_F(Heap, HeapAllocClearsExactlyTheRequestedBytes) {
    const uint32_t a = alloc(8);
    write_guest_u32(mem, a, 0x11111111u);
    write_guest_u32(mem, a + 4, 0x22222222u);
    free(a);
    EXPECT_EQ(heap_alloc(machine, 4), a);
    EXPECT_EQ(read_guest_u32(mem, a), 0u);
    EXPECT_EQ(read_guest_u32(mem, a + 4), 0x22222222u);
}

TEST_F(Heap, ABlockThatExactlyFillsTheRestFits) {
    heap().bump = HEAP_LIMIT - 64;
    EXPECT_EQ(alloc(56), HEAP_LIMIT - 64 + 8);
    EXPECT_EQ(heap().bump, HEAP_LIMIT);
}

using HeapDeathTest = Heap;

TEST_F(HeapDeathTest, FullWhenTheBlockDoesNotFit) {
    // Free blocks of other classes are no help.
    free(alloc(100));
    free(alloc(1000));
    heap().bump = HEAP_LIMIT - 32;
    EXPECT_EXIT(alloc(40), ::testing::ExitedWithCode(1), "guest heap full");
    EXPECT_EXIT(heap_alloc(machine, 0x7FFFFFF9u), ::testing::ExitedWithCode(1), "guest heap full");
    EXPECT_EXIT(heap_alloc(machine, 0xFFFFFFFFu), ::testing::ExitedWithCode(1), "guest heap full");
}

// Frees the heap never asked for: a second free, an interior pointer, a
// pointer outside the heap, past the bump pointer, a header whose class was
// overwritten. None changes the heap; later blocks stay distinct.
TEST_F(Heap, FreesOfBlocksNotHandedOutAreIgnored) {
    const uint32_t a = alloc(10), b = alloc(10), c = alloc(100);
    free(a);
    const GuestHeap before = heap();
    write_guest_u32(mem, c - 8, 40);  // class 40 in a live block's header
    const uint32_t bad[] = {
        a,                     // twice
        b + 16,                // interior, 8 past a multiple of 16
        b + 4,                 // interior
        c - 8,                 // the header itself
        0xE0000000u,           // a data symbol block
        HEAP_BASE - 8,         // just below the heap
        heap().bump + 8,       // never handed out
        c,                     // class 40
        0x4u,                  // its header wraps below address 0
    };
    for (uint32_t addr : bad) {
        free(addr);
        EXPECT_EQ(heap().bytes_in_use, before.bytes_in_use) << std::hex << addr;
        EXPECT_EQ(heap().free_lists, before.free_lists) << std::hex << addr;
    }
    EXPECT_TRUE(heap_block_in_use(heap(), b));
    EXPECT_FALSE(heap_block_in_use(heap(), a));
    EXPECT_TRUE(heap_block_in_use(heap(), c));
    std::set<uint32_t> blocks = {b, c};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(blocks.insert(alloc(10)).second);
    // b, c and the four new ones of 32 bytes.
    EXPECT_EQ(heap().bytes_in_use, 32u + 128 + 4 * 32);
    free(b);
    EXPECT_EQ(heap().bytes_in_use, 128u + 4 * 32);
}

}  // namespace
