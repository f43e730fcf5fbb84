// Guest ranges: every operation wraps at 2^32 to address 0, as guest address
// arithmetic does, and never touches the host bytes past the 4 GiB block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest_memory.h"
#include "libc/guest_range.h"

namespace {

using namespace qvx;

constexpr uint32_t kWindow = 0x10000;  // bytes watched on each side of 2^32

class GuestRange : public ::testing::Test {
protected:
    void SetUp() override {
        mem = platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        pattern();
    }

    // A pattern on both sides of the top, so moved and kept bytes differ.
    void pattern() {
        for (uint32_t i = 0; i < 2 * kWindow; ++i) at(0u - kWindow + i) = uint8_t(i * 7 + 3);
    }

    uint8_t& at(uint32_t addr) { return mem[addr]; }

    // The watched bytes, top side first, then the bytes from address 0.
    std::vector<uint8_t> window() {
        std::vector<uint8_t> w;
        for (uint32_t i = 0; i < 2 * kWindow; ++i) w.push_back(at(0u - kWindow + i));
        return w;
    }

    // The bytes past the top of the guest space, on the host.
    bool tail_untouched() {
        for (size_t i = 0; i < platform::kGuestMemoryTail; ++i)
            if (mem[platform::kGuestAddressSpace + i] != 0) return false;
        return true;
    }

    uint8_t* mem = nullptr;
};

TEST_F(GuestRange, MovesAsThroughABufferAcrossTheTop) {
    struct Case {
        uint32_t dst, src, len;
    };
    const std::vector<Case> cases = {
        {0xFFFFFF00u, 0x100u, 0x200},        // destination wraps
        {0x100u, 0xFFFFFF00u, 0x200},        // source wraps
        {0xFFFFFF80u, 0xFFFFFF00u, 0x200},   // both wrap, destination ahead: backward
        {0xFFFFFF00u, 0xFFFFFF80u, 0x200},   // both wrap, source ahead: forward
        {0x10u, 0xFFFFFFF0u, 0x400},         // the destination starts inside the wrapped source
        {0xFFFFFFF0u, 0x10u, 0x400},
        {0xFFFFF000u, 0xFFFFF001u, 0x2000},  // one byte apart
        {0xFFFFF001u, 0xFFFFF000u, 0x2000},
        {0x20u, 0x10u, 0x40},                // no wrap at all
        {0xFFFFFF00u, 0xFFFFFF00u, 0x300},   // onto itself
        {0xFFFFFF00u, 0x100u, 0},
    };
    for (const Case& c : cases) {
        pattern();
        std::vector<uint8_t> expected = window();
        std::vector<uint8_t> through(c.len);
        for (uint32_t i = 0; i < c.len; ++i) through[i] = at(c.src + i);
        for (uint32_t i = 0; i < c.len; ++i) expected[uint32_t(c.dst + i + kWindow)] = through[i];
        move_guest_range(mem, c.dst, c.src, c.len);
        EXPECT_EQ(window(), expected) << std::hex << c.dst << " <- " << c.src << " x " << c.len;
        EXPECT_TRUE(tail_untouched());
    }
}

TEST_F(GuestRange, FillOverTheTopGoesOnAtZero) {
    const uint8_t after = at(0xF000);
    fill_guest_range(mem, 0xFFFFF000u, 0xAB, 0x10000);  // 4 KiB below the top, 60 KiB from 0
    EXPECT_EQ(at(0xFFFFEFFFu), uint8_t((kWindow - 0x1001) * 7 + 3));
    for (uint32_t a : {0xFFFFF000u, 0xFFFFFFFFu, 0u, 0xEFFFu}) EXPECT_EQ(at(a), 0xAB) << std::hex << a;
    EXPECT_EQ(at(0xF000), after);
    EXPECT_TRUE(tail_untouched());
}

TEST_F(GuestRange, CopiesInAndOutWrap) {
    const std::string text = "across the top";
    write_guest_range(mem, 0xFFFFFFFAu, text.data(), text.size());
    EXPECT_EQ(at(0xFFFFFFFFu), 's');
    EXPECT_EQ(at(0u), ' ');
    std::string back(text.size(), '\0');
    read_guest_range(mem, 0xFFFFFFFAu, back.data(), back.size());
    EXPECT_EQ(back, text);
    EXPECT_EQ(guest_range_bytes(mem, 0xFFFFFFFAu, 6), std::vector<uint8_t>(text.begin(), text.begin() + 6));
    write_guest_word(mem, 0xFFFFFFFEu, 0x44332211u);
    EXPECT_EQ(at(0xFFFFFFFFu), 0x22);
    EXPECT_EQ(at(1u), 0x44);
    EXPECT_EQ(read_guest_word(mem, 0xFFFFFFFEu), 0x44332211u);
    EXPECT_TRUE(tail_untouched());
}

TEST_F(GuestRange, ScansAndComparesWrap) {
    std::memcpy(mem + 0xFFFFFFFDu, "abc", 3);
    std::memcpy(mem, "de\0", 3);
    EXPECT_EQ(guest_strlen(mem, 0xFFFFFFFDu), 5u);
    EXPECT_EQ(find_guest_byte(mem, 0xFFFFFFFDu, 'e', 10), 4u);
    EXPECT_EQ(find_guest_byte(mem, 0xFFFFFFFDu, 'e', 4), std::nullopt);  // the limit counts from addr
    EXPECT_EQ(find_guest_byte(mem, 0xFFFFFFFDu, 'z', 0), std::nullopt);

    std::memcpy(mem + 0x5000, "abcdX", 5);
    EXPECT_EQ(compare_guest_ranges(mem, 0xFFFFFFFDu, 0x5000, 4), 0);
    EXPECT_EQ(compare_guest_ranges(mem, 0xFFFFFFFDu, 0x5000, 5), 'e' - 'X');
    EXPECT_EQ(compare_guest_ranges(mem, 0x5000, 0xFFFFFFFDu, 5), 'X' - 'e');
    EXPECT_EQ(compare_guest_ranges(mem, 0x5000, 0xFFFFFFFDu, 0), 0);
    EXPECT_TRUE(tail_untouched());
}

}  // namespace
