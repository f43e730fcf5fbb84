// The guest qsort with guest comparators that log what they see: the
// insertion order of calls up to 20 elements, stability above, whole
// elements of any size, the registers around each call, nested sorts and a
// comparator without a translation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "callbacks.h"
#include "host/os_dispatch.h"
#include "libc_fixture.h"

namespace {

using libc_test::LibcTest;
using namespace qvx;

// Sorts arrays in guest memory through the qsort OS function, with comparators that run as guest
// code, and checks the memory, registers and halt state left behind. A test lays out an array,
// usually at A, calls sort() and reads the elements back. Comparators report the four registers
// they were called with to a log in guest memory, which log() turns into Call values. The log
// grows from one sort to the next, so the looping tests that inspect it set its count to 0 before
// sorting.
constexpr uint32_t A = 0x01000000;  // the array

struct Call {
    uint32_t r0, r1, r2, r3;
    bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << std::hex << "(" << c.r0 << ", " << c.r1 << ", " << c.r2 << ", " << c.r3 << ")";
}

class Qsort : public LibcTest {
protected:
    // The base SetUp must come first, since it makes the memory and the machine used here. The
    // address of qsort is then left in guest memory, where a comparator can find it to start a
    // sort of its own.
    void SetUp() override {
        LibcTest::SetUp();
        set_word(CB_QSORT_ADDRESS, os_function_address(os_function_id(machine, "qsort")));
    }

    std::vector<Call> log() const {
        std::vector<Call> calls;
        for (uint32_t i = 0; i < word(CB_LOG_COUNT); ++i) {
            const uint32_t at = CB_LOG_ENTRIES + 16 * i;
            calls.push_back({word(at), word(at + 4), word(at + 8), word(at + 12)});
        }
        return calls;
    }

    void put_ints(uint32_t addr, const std::vector<int32_t>& values) {
        for (size_t i = 0; i < values.size(); ++i) set_word(addr + 4 * uint32_t(i), uint32_t(values[i]));
    }
    std::vector<int32_t> ints(uint32_t addr, size_t n) const {
        std::vector<int32_t> values;
        for (size_t i = 0; i < n; ++i) values.push_back(int32_t(word(addr + 4 * uint32_t(i))));
        return values;
    }

    // qsort with lr and r12 set, checking what it must leave alone.
    void sort(uint32_t base, uint32_t count, uint32_t size, uint32_t comparator) {
        // Marks to recognise afterwards. The checks below must also hold when qsort makes no calls
        // or the guest halts for want of a comparator.
        cpu.r[12] = 0x1212;
        cpu.r[14] = 0x1414;
        EXPECT_EQ(call("qsort", {base, count, size, comparator}), 0u);
        EXPECT_EQ(cpu.r[1], count);
        EXPECT_EQ(cpu.r[2], size);
        EXPECT_EQ(cpu.r[3], comparator);
        EXPECT_EQ(cpu.r[12], 0x1212u);
        EXPECT_EQ(cpu.r[14], 0x1414u);
    }
};

// The calls insertion sort makes: the element being inserted first, then
// each earlier one nearest first until one is not greater.
std::vector<Call> insertion_calls(const std::vector<int32_t>& values, uint32_t comparator) {
    // Works on indexes into the unsorted array, because the expected addresses are those where the
    // elements lay at the start. For {3, 1, 2} it gives (A+4, A), (A+8, A), (A+8, A+4): by the
    // third call 1 is first in order, yet its address is still A+4.
    std::vector<Call> calls;
    std::vector<uint32_t> idx(values.size());
    std::iota(idx.begin(), idx.end(), 0u);
    for (size_t k = 1; k < idx.size(); ++k) {
        const uint32_t x = idx[k];
        size_t j = k;
        while (j > 0) {
            calls.push_back({A + 4 * x, A + 4 * idx[j - 1], 4, comparator});
            // The call is recorded before this test, as the comparison that ends the scan is a
            // call too. Stopping at an equal element keeps equal ones in their first order.
            if (!(values[x] < values[idx[j - 1]])) break;
            idx[j] = idx[j - 1];
            --j;
        }
        idx[j] = x;
    }
    return calls;
}

TEST_F(Qsort, ThreeOneTwo) {
    put_ints(A, {3, 1, 2});
    sort(A, 3, 4, CB_COMPARE_I32);
    EXPECT_THAT(log(), ::testing::ElementsAre(Call{A + 4, A, 4, CB_COMPARE_I32}, Call{A + 8, A, 4, CB_COMPARE_I32},
                                              Call{A + 8, A + 4, 4, CB_COMPARE_I32}));
    EXPECT_EQ(ints(A, 3), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(Qsort, UpToTwentyByInsertionInItsCallOrder) {
    for (size_t n : {2u, 7u, 20u}) {
        std::vector<int32_t> values;
        // 7919 leaves 2 modulo 13, so the values run -6, -4, -2 and on, within -6 to 6. They first
        // repeat at i = 13, which gives the run of 20 some ties.
        for (size_t i = 0; i < n; ++i) values.push_back(int32_t((i * 7919) % 13) - 6);
        set_word(CB_LOG_COUNT, 0);
        put_ints(A, values);
        sort(A, uint32_t(n), 4, CB_COMPARE_I32);
        EXPECT_EQ(log(), insertion_calls(values, CB_COMPARE_I32)) << n;
        std::vector<int32_t> sorted = values;
        std::stable_sort(sorted.begin(), sorted.end());
        EXPECT_EQ(ints(A, n), sorted);
    }
}

// Elements of `size` bytes: a key byte, the element's original index in the
// next two bytes, then a filler that depends on the index; a sentinel after
// the array.
struct Elements {
    uint32_t size;
    std::vector<uint8_t> bytes;
};
Elements make_elements(size_t count, uint32_t size, int keys) {
    Elements e{size, std::vector<uint8_t>(count * size)};
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &e.bytes[i * size];
        // With 3 keys the first elements get 0, 1, 2, 1. A count above the number of keys forces
        // ties, which the stability check needs.
        p[0] = uint8_t((i * 37 + i / 3) % keys);
        if (size > 1) p[1] = uint8_t(i);
        if (size > 2) p[2] = uint8_t(i >> 8);
        for (uint32_t b = 3; b < size; ++b) p[b] = uint8_t(i * 31 + b);
    }
    return e;
}
std::vector<uint8_t> stable_by_key(const Elements& e) {
    const size_t count = e.bytes.size() / e.size;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return e.bytes[x * e.size] < e.bytes[y * e.size]; });
    std::vector<uint8_t> out;
    for (size_t i : order) out.insert(out.end(), e.bytes.begin() + i * e.size, e.bytes.begin() + (i + 1) * e.size);
    return out;
}

TEST_F(Qsort, StableAndWholeForAnyElementSize) {
    struct Case {
        size_t count;
        uint32_t size;
        int keys;
    };
    // 21 is the smallest count past the insertion sort limit, 3 and 100 are sizes other than a
    // word, and a single key makes the last five elements tie.
    const Case cases[] = {{21, 4, 3}, {1000, 4, 5}, {1000, 3, 7}, {21, 3, 2}, {7, 100, 3}, {60, 100, 4}, {5, 12, 1}};
    const std::string sentinel(16, '\xA5');
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " x " << c.size);
        const Elements e = make_elements(c.count, c.size, c.keys);
        put(A, std::string(e.bytes.begin(), e.bytes.end()));
        put(A + uint32_t(e.bytes.size()), sentinel);
        set_word(CB_LOG_COUNT, 0);
        sort(A, uint32_t(c.count), c.size, CB_COMPARE_FIRST_BYTE);
        const std::vector<uint8_t> expected = stable_by_key(e);
        EXPECT_EQ(bytes(A, e.bytes.size()), std::string(expected.begin(), expected.end()));
        EXPECT_EQ(bytes(A + uint32_t(e.bytes.size()), 16), sentinel);
        // Every call saw two element addresses, the size and the comparator.
        for (const Call& call : log()) {
            // The subtraction is unsigned, so an address below A becomes a huge offset and fails
            // the range check that follows.
            ASSERT_EQ((call.r0 - A) % c.size, 0u);
            ASSERT_LT((call.r0 - A) / c.size, c.count);
            ASSERT_LT((call.r1 - A) / c.size, c.count);
            ASSERT_EQ(call.r2, c.size);
            ASSERT_EQ(call.r3, CB_COMPARE_FIRST_BYTE);
        }
    }
}

TEST_F(Qsort, AComparatorThatFindsAllEqualChangesNothing) {
    for (uint32_t count : {5u, 50u}) {
        const Elements e = make_elements(count, 12, 9);
        put(A, std::string(e.bytes.begin(), e.bytes.end()));
        sort(A, count, 12, CB_COMPARE_EQUAL);
        EXPECT_EQ(bytes(A, e.bytes.size()), std::string(e.bytes.begin(), e.bytes.end())) << count;
    }
}

TEST_F(Qsort, NoCallsForFewerThanTwoElementsOrMoreThan4GiB) {
    put_ints(A, {9, 3, 1});
    sort(A, 0, 4, CB_COMPARE_I32);
    sort(A, 1, 4, CB_COMPARE_I32);
    // The product is 0x100010000; cut to 32 bits it would pass for 0x10000 bytes.
    sort(A, 0x10000, 0x10001, CB_COMPARE_I32);  // the bytes do not fit in 32 bits
    EXPECT_EQ(word(CB_LOG_COUNT), 0u);
    EXPECT_EQ(ints(A, 3), (std::vector<int32_t>{9, 3, 1}));
    EXPECT_EQ(cpu.halt, 0u);
}

TEST_F(Qsort, AnArrayOverTheTopOfGuestMemory) {
    const uint32_t base = 0xFFFFFFF8u;  // elements 2 and 3 wrap to address 0
    put_ints(base, {4, 3});
    put_ints(0, {2, 1});
    sort(base, 4, 4, CB_COMPARE_I32);
    EXPECT_EQ(ints(base, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ints(0, 2), (std::vector<int32_t>{3, 4}));
    // A host copy that ran on past 4 GiB instead of wrapping would land in these bytes.
    for (size_t i = 0; i < platform::kGuestMemoryTail; ++i) ASSERT_EQ(mem[platform::kGuestAddressSpace + i], 0) << i;
}

TEST_F(Qsort, AComparatorMaySortAnotherArray) {
    std::vector<int32_t> outer;
    // 11 and 25 share no factor, so this is 0 to 24 in mixed order without ties, and long enough
    // to pass the insertion sort limit.
    for (int i = 0; i < 25; ++i) outer.push_back((i * 11) % 25);
    put_ints(A, outer);
    put_ints(CB_INNER_ARRAY, {5, -1, 3, 0, 2});
    set_word(CB_INNER_COUNT, 5);
    set_word(CB_INNER_PENDING, 1);
    sort(A, 25, 4, CB_COMPARE_NESTED);
    EXPECT_EQ(cpu.halt, 0u);
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(ints(A, 25), outer);
    EXPECT_EQ(ints(CB_INNER_ARRAY, 5), (std::vector<int32_t>{-1, 0, 2, 3, 5}));
    // The inner sort's calls had its own size and comparator in r2 and r3.
    const std::vector<Call> calls = log();
    // Guards the indexing below. The log must open with an outer call, go on with the inner sort
    // and end with an outer call again.
    ASSERT_GT(calls.size(), 2u);
    EXPECT_EQ(calls[0].r3, CB_COMPARE_NESTED);
    EXPECT_EQ(calls[1].r3, CB_COMPARE_I32);
    EXPECT_EQ(calls.back().r3, CB_COMPARE_NESTED);
}

TEST_F(Qsort, AnInconsistentComparatorStillGivesAPermutation) {
    for (uint32_t count : {15u, 1000u}) {
        std::vector<int32_t> values(count);
        // Distinct rising values: sorting the result again gives this same list just when no
        // element was lost or doubled.
        std::iota(values.begin(), values.end(), 100);
        put_ints(A, values);
        sort(A, count, 4, CB_COMPARE_INCONSISTENT);
        std::vector<int32_t> after = ints(A, count);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, values) << count;
    }
}

TEST_F(Qsort, AComparatorWithoutATranslationStopsTheGuest) {
    put_ints(A, {3, 1, 2, 5, 4});
    sort(A, 5, 4, 0x9999);
    // The halt address names the comparator that could not be run, and r0 must still go from the
    // array address to 0.
    EXPECT_EQ(cpu.halt, 2u);
    EXPECT_EQ(cpu.halt_addr, 0x9999u);
    EXPECT_EQ(cpu.r[0], 0u);
}

}  // namespace
