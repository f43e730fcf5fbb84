// Guest memory from the platform layer: zero-filled everywhere, and accesses
// that cross the top of the 4 GiB space stay inside the mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "guest_memory.h"
#include "host/guest_access.h"

namespace {

TEST(GuestMemory, ZeroFilledAndSafeAtTheTop) {
    uint8_t* mem = qvx::platform::reserve_guest_memory();
    ASSERT_NE(mem, nullptr);
    for (uint32_t addr : {0x0u, 0x40000000u, 0xD0000000u, 0xF07FFF00u, 0xFFFFFFFCu})
        EXPECT_EQ(qvx::read_guest_u32(mem, addr), 0u) << std::hex << addr;
    // A word at 0xFFFFFFFD has its last byte past the top; a copy near 2^32
    // runs past it too. Both stay in the mapping.
    qvx::write_guest_u32(mem, 0xFFFFFFFD, 0x11223344u);
    EXPECT_EQ(qvx::read_guest_u32(mem, 0xFFFFFFFD), 0x11223344u);
    EXPECT_EQ(qvx::read_guest_u8(mem, 0xFFFFFFFF), 0x22u);
    std::memset(qvx::guest_bytes(mem, 0xFFFFFFF0), 0xAB, 16 + 64);
    EXPECT_EQ(qvx::read_guest_u16(mem, 0xFFFFFFFF), 0xABABu);
    EXPECT_EQ(qvx::read_guest_u32(mem, 0), 0u);  // not wrapped onto address 0
}

}  // namespace
