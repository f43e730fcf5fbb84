// The C library handler on a real machine: the string functions against the
// host's C library on the same bytes, ranges over the top of guest memory,
// the heap entry points, the C++ runtime and SjLj registration, threads,
// characters, time and the process answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "callbacks.h"
#include "host/os_dispatch.h"
#include "libc/compiler_rt.h"
#include "libc/guest_heap.h"
#include "libc_fixture.h"

namespace {

using libc_test::LibcTest;
using namespace qvx;

// Calls guest C library functions by name through call() and checks r0, guest memory and, in
// places, the registers that must survive. The string test is a table: host_run() works a case on
// a host buffer while call() works it on the same bytes at G, then the result and the whole buffer
// are compared. The other tests mostly state their expected values outright and use G and offsets
// from it as scratch space. The calls inside a test build on each other: heap addresses, key
// numbers and the SjLj chain depend on what ran before, so inserting or reordering calls changes
// the values expected later.
constexpr uint32_t G = 0x01000000;  // where each string case's bytes lie in guest memory
// Size of the host array and of the window compared at G. A case's initial bytes and all that it
// writes must fit; the furthest write in the table is wmemcpy's, 12 bytes at offset 32, which ends
// at 44.
constexpr size_t kBuf = 64;

// An argument that holds for both sides: with ptr set, v is added to G for the guest and to the
// host buffer for the host; otherwise it goes through unchanged.
struct Arg {
    bool ptr;
    uint32_t v;  // offset into the case's bytes, or a plain number
};
Arg P(uint32_t off) { return {true, off}; }
Arg N(uint32_t v) { return {false, v}; }

// One row of the string table. Arguments a function does not take are given as N(0), and they are
// still loaded into the guest's registers.
struct StrCase {
    std::string name;
    std::string init;  // the first bytes of the buffer; the rest is zero
    Arg a0, a1, a2;
};

// How a result is compared: a pointer by its offset in the buffer, a length exactly, an order by
// its sign alone, since C fixes no more than the sign.
enum class Kind { Pointer, Length, Order };

// Names not listed here count as Pointer. That takes in bzero, which returns nothing and gets its
// own branch in the test.
Kind kind_of(const std::string& name) {
    if (name == "strlen" || name == "wcslen") return Kind::Length;
    if (name == "memcmp" || name == "strcmp" || name == "strncmp") return Kind::Order;
    return Kind::Pointer;
}

// The host C library on its copy of the bytes: a pointer result as an offset
// (-1 for null), a length, or an order as the host gives it.
int64_t host_run(const StrCase& c, uint8_t* b) {
    // Does not look at a.ptr, so it must be used just for arguments made with P().
    auto p = [&](Arg a) { return reinterpret_cast<char*>(b) + a.v; };
    // Offsets make the two sides comparable, as the buffers lie at unrelated addresses. -1 can
    // stand for null because a hit inside the buffer is never negative.
    auto off = [&](const void* r) { return r ? static_cast<const char*>(r) - reinterpret_cast<char*>(b) : -1; };
    const std::string& n = c.name;
    // memcpy with overlap is a move, as the guest's is.
    if (n == "memcpy" || n == "memmove") return off(std::memmove(p(c.a0), p(c.a1), c.a2.v));
    // The count is in wide characters: 3 of them are 12 bytes on a host whose wchar_t has 4 bytes,
    // the width wide() lays down.
    if (n == "wmemcpy")
        return off(std::wmemcpy(reinterpret_cast<wchar_t*>(p(c.a0)), reinterpret_cast<wchar_t*>(p(c.a1)), c.a2.v));
    // The mask mirrors the conversion to a byte: 0x1241 fills with 0x41.
    if (n == "memset") return off(std::memset(p(c.a0), int(c.a1.v & 0xFF), c.a2.v));
    // The length is the second argument here, not the third. The comma expression yields -1 as a
    // filler, which the test does not compare for bzero.
    if (n == "bzero") return std::memset(p(c.a0), 0, c.a1.v), -1;
    if (n == "memcmp") return std::memcmp(p(c.a0), p(c.a1), c.a2.v);
    if (n == "strlen") return std::strlen(p(c.a0));
    if (n == "wcslen") return std::wcslen(reinterpret_cast<wchar_t*>(p(c.a0)));
    if (n == "strcmp") return std::strcmp(p(c.a0), p(c.a1));
    if (n == "strncmp") return std::strncmp(p(c.a0), p(c.a1), c.a2.v);
    if (n == "strcpy") return off(std::strcpy(p(c.a0), p(c.a1)));
    if (n == "strncpy") return off(std::strncpy(p(c.a0), p(c.a1), c.a2.v));
    if (n == "strcat") return off(std::strcat(p(c.a0), p(c.a1)));
    // 0x100 masks to 0, so the search finds the terminator: offset 6 in "banana".
    if (n == "strchr") return off(std::strchr(p(c.a0), int(c.a1.v & 0xFF)));
    if (n == "strrchr") return off(std::strrchr(p(c.a0), int(c.a1.v & 0xFF)));
    if (n == "strstr") return off(std::strstr(p(c.a0), p(c.a1)));
    if (n == "memchr") return off(std::memchr(p(c.a0), int(c.a1.v & 0xFF), c.a2.v));
    // A table row with a name missing above fails the test here instead of being compared with a
    // made-up result.
    ADD_FAILURE() << "no host function for " << n;
    return 0;
}

// Gives the raw bytes, 4 per character, without a terminator. The wcslen case relies on the zeroed
// rest of the buffer to end the text.
std::string wide(std::u32string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 4);
}

// Reduces an order to -1, 0 or 1, so that results of different size but the same direction compare
// equal.
int sign(int64_t v) { return (v > 0) - (v < 0); }

TEST_F(LibcTest, StringFunctionsMatchTheHostLibrary) {
    // The explicit length keeps the embedded zero; built from the bare literal, the string would
    // stop before it. The rows with two texts in one buffer need their lengths for the same
    // reason, and the second P() offset counts that zero: in "haystack\0st" the needle starts at
    // 9.
    const std::string abc = std::string("abcdefghij\0", 11);
    const std::vector<StrCase> cases = {
        {"memcpy", abc, P(2), P(0), N(8)},  // overlapping, destination ahead
        {"memcpy", abc, P(0), P(2), N(8)},
        {"memmove", abc, P(3), P(0), N(7)},
        {"memmove", abc, P(0), P(0), N(7)},
        {"memcpy", abc, P(20), P(0), N(0)},
        {"wmemcpy", wide(U"wxyz"), P(32), P(0), N(3)},
        {"memset", abc, P(1), N(0x1241), N(5)},  // the low byte only
        {"bzero", abc, P(2), N(3), N(0)},
        {"memcmp", "abcXabcY", P(0), P(4), N(4)},
        {"memcmp", "abcXabcY", P(0), P(4), N(3)},
        {"memcmp", "\x80zz\x01zz", P(0), P(3), N(3)},  // bytes are unsigned
        {"memcmp", "ab", P(0), P(1), N(0)},
        {"strlen", "hello", P(0), N(0), N(0)},
        {"strlen", "", P(0), N(0), N(0)},
        {"wcslen", wide(U"abc"), P(0), N(0), N(0)},
        {"strcmp", std::string("abc\0abd", 7), P(0), P(4), N(0)},
        {"strcmp", std::string("abc\0ab", 6), P(0), P(4), N(0)},
        {"strcmp", std::string("ab\0abc", 6), P(0), P(3), N(0)},
        {"strcmp", std::string("same\0same", 9), P(0), P(5), N(0)},
        {"strcmp", std::string("\xff\0a", 3), P(0), P(2), N(0)},
        {"strncmp", std::string("abX\0abY", 7), P(0), P(4), N(2)},
        {"strncmp", std::string("abX\0abY", 7), P(0), P(4), N(5)},
        {"strncmp", std::string("a\0b", 3), P(0), P(2), N(0)},
        {"strcpy", std::string("hi\0zzzzzz", 9), P(3), P(0), N(0)},
        {"strcpy", "", P(10), P(0), N(0)},
        {"strncpy", std::string("ab\0zzzzzzzz", 11), P(3), P(0), N(6)},  // zero-filled to 6
        {"strncpy", std::string("abcdef\0zzzzzzzz", 15), P(7), P(0), N(3)},  // no terminator
        {"strcat", std::string("one\0two", 7), P(0), P(4), N(0)},
        {"strchr", "banana", P(0), N('n'), N(0)},
        {"strchr", "banana", P(0), N(0x100), N(0)},  // byte 0: the terminator
        {"strchr", "banana", P(0), N('z'), N(0)},
        {"strrchr", "banana", P(0), N('a'), N(0)},
        {"strrchr", "banana", P(0), N(0), N(0)},
        {"strrchr", "banana", P(0), N('z'), N(0)},
        {"strstr", std::string("haystack\0st", 11), P(0), P(9), N(0)},
        {"strstr", std::string("haystack\0ck", 11), P(0), P(9), N(0)},
        {"strstr", std::string("haystack\0", 9), P(0), P(8), N(0)},  // empty needle
        {"strstr", std::string("hay\0haystack", 12), P(0), P(4), N(0)},  // longer needle
        {"strstr", std::string("haystack\0sx", 11), P(0), P(9), N(0)},
        {"memchr", std::string("ab\0cd", 5), P(0), N('d'), N(5)},
        {"memchr", std::string("ab\0cd", 5), P(0), N('d'), N(4)},
    };
    for (const StrCase& c : cases) {
        SCOPED_TRACE(c.name + " on \"" + c.init + "\"");
        uint8_t host[kBuf] = {};
        std::memcpy(host, c.init.data(), c.init.size());
        // The window still holds what the previous case wrote, so it is cleared to match the fresh
        // host array before the new bytes go in.
        std::memset(mem + G, 0, kBuf);
        put(G, c.init);
        const int64_t expected = host_run(c, host);
        // The guest counterpart of p in host_run(): offsets become addresses from G, numbers stay
        // as they are.
        auto reg = [](Arg a) { return a.ptr ? G + a.v : a.v; };
        const uint32_t r0 = call(c.name, {reg(c.a0), reg(c.a1), reg(c.a2), 0});
        switch (kind_of(c.name)) {
            case Kind::Pointer:
                // The guest answers 0 for bzero while host_run() gives -1, so this one is checked
                // apart. For the rest a guest 0 is turned into -1 to line up with the host's null.
                if (c.name == "bzero")
                    EXPECT_EQ(r0, 0u);
                else
                    EXPECT_EQ(r0 == 0 ? -1 : int64_t(r0) - G, expected);
                break;
            case Kind::Length:
                EXPECT_EQ(r0, uint32_t(expected));
                break;
            case Kind::Order:
                EXPECT_EQ(sign(int32_t(r0)), sign(expected));
                break;
        }
        // Compares all 64 bytes, not just the destination, so a write too far, a missing zero fill
        // or a changed source shows up as well.
        EXPECT_EQ(bytes(G, kBuf), std::string(reinterpret_cast<char*>(host), kBuf));
        EXPECT_EQ(cpu.r[1], reg(c.a1));  // r0 only
    }
}

TEST_F(LibcTest, OrdersAreTheFirstByteDifference) {
    // Three texts in one buffer: "abc" at G, "abe" at G + 4 and the byte 0xf0 at G + 8.
    put(G, std::string("abc\0abe\0\xf0", 9));
    // Stricter than the sign check of the table: the guest's answer is the difference itself, here
    // 99 - 101 = -2.
    EXPECT_EQ(int32_t(call("strcmp", {G, G + 4})), 'c' - 'e');
    EXPECT_EQ(int32_t(call("strncmp", {G + 4, G, 3})), 'e' - 'c');
    // Bytes compare as unsigned: 240 - 97 = 143. Taken as signed, 0xf0 would be -16 and the order
    // would turn round.
    EXPECT_EQ(int32_t(call("memcmp", {G + 8, G, 1})), 0xf0 - 'a');
    EXPECT_EQ(int32_t(call("strcmp", {G, G + 8})), 'a' - 0xf0);
}

TEST_F(LibcTest, RangesOverTheTopGoOnAtZeroAndStayInTheBlock) {
    // 0x1000 bytes reach the top of the address space and the other 0xF000 go on from address 0,
    // so 0xEFFF is the last byte set and 0xF000 stays clear.
    call("memset", {0xFFFFF000u, 0x5A, 0x10000});
    EXPECT_EQ(mem[0xFFFFFFFFu], 0x5A);
    EXPECT_EQ(mem[0xEFFFu], 0x5A);
    EXPECT_EQ(mem[0xF000u], 0);
    for (size_t i = 0; i < platform::kGuestMemoryTail; ++i)
        ASSERT_EQ(mem[platform::kGuestAddressSpace + i], 0) << i;

    // 16 bytes up to the top and 16 from address 0: 0xF is cleared, and 0x10 keeps the fill from
    // the memset above.
    call("bzero", {0xFFFFFFF0u, 0x20});
    EXPECT_EQ(mem[0xFu], 0);
    EXPECT_EQ(mem[0x10u], 0x5A);

    // "abc" takes the last three addresses and "def" with its terminator starts at 0, so the guest
    // sees the single string "abcdef" across the wrap.
    put(0xFFFFFFFDu, "abc");
    put_cstr(0, "def");
    EXPECT_EQ(call("strlen", {0xFFFFFFFDu}), 6u);
    // Results wrap too: 'e' is four bytes on from 0xFFFFFFFD, which is address 1.
    EXPECT_EQ(call("strchr", {0xFFFFFFFDu, 'e'}), 1u);
    EXPECT_EQ(call("strrchr", {0xFFFFFFFDu, 'a'}), 0xFFFFFFFDu);
    EXPECT_EQ(call("strstr", {0xFFFFFFFDu, G}), 0xFFFFFFFDu);  // empty needle
    put_cstr(G, "cde");
    // The match starts on the last address, with "de" read from 0 and 1.
    EXPECT_EQ(call("strstr", {0xFFFFFFFDu, G}), 0xFFFFFFFFu);
    EXPECT_EQ(call("strcpy", {G + 0x100, 0xFFFFFFFDu}), G + 0x100);
    EXPECT_EQ(bytes(G + 0x100, 7), std::string("abcdef\0", 7));
    // "ab" goes to the last two addresses and "cd" to 0 and 1. The loop below checks that nothing
    // ran on into the host bytes kept behind the guest's address space.
    EXPECT_EQ(call("memcpy", {0xFFFFFFFEu, G + 0x100, 4}), 0xFFFFFFFEu);
    EXPECT_EQ(bytes(0, 2), "cd");
    for (size_t i = 0; i < platform::kGuestMemoryTail; ++i)
        ASSERT_EQ(mem[platform::kGuestAddressSpace + i], 0) << i;
}

TEST_F(LibcTest, HeapEntryPoints) {
    const uint32_t a = call("malloc", {10});
    // A block has 8 bytes ahead of the pointer handed out and is rounded up to a power of two: 10
    // + 8 gives 32, 1 + 8 gives 16. Hence the next two blocks start at 32 and 48 from HEAP_BASE.
    EXPECT_EQ(a, HEAP_BASE + 8);
    EXPECT_EQ(call("_Znwm", {1}), HEAP_BASE + 32 + 8);
    EXPECT_EQ(call("_Znam", {1}), HEAP_BASE + 48 + 8);
    // No size class: 0 for the guest, nothing taken.
    for (const char* name : {"malloc", "_Znwm", "_Znam"}) EXPECT_EQ(call(name, {0x7FFFFFF9u}), 0u) << name;
    // The product is 2 to the power 32, which is 0 in 32 bits; without an overflow check it would
    // pass for a request of no bytes.
    EXPECT_EQ(call("calloc", {0x10000, 0x10000}), 0u);  // the product overflows
    // Here the product fits in 32 bits, but adding the 8 bytes of header does not.
    EXPECT_EQ(call("calloc", {1, 0xFFFFFFFFu}), 0u);
    // Just the three blocks that succeeded are counted; the refused requests left the total alone.
    EXPECT_EQ(machine.heap.bytes_in_use, 32u + 16 + 16);

    // calloc of 0 elements: a block of its own; of some: cleared.
    const uint32_t none = call("calloc", {0, 4});
    EXPECT_NE(none, 0u);
    // The empty block still takes 16 bytes, so a second one follows directly and has an address of
    // its own.
    EXPECT_EQ(call("calloc", {0, 4}), none + 16);
    call("free", {a});
    // Dirties the freed block so that the next calloc has something to clear. 3 * 3 + 8 = 17 also
    // rounds to 32, so the same block comes back; nine bytes are zeroed and the tenth keeps 0xEE.
    std::memset(mem + a, 0xEE, 10);
    EXPECT_EQ(call("calloc", {3, 3}), a);
    EXPECT_EQ(bytes(a, 10), std::string(9, '\0') + "\xEE");

    // realloc always moves: 10 bytes to 4 copy 4 into a new 16-byte block,
    // and the old 32-byte block goes to its free list.
    const uint32_t big = call("malloc", {10});
    put(big, "0123456789");
    const uint64_t in_use = machine.heap.bytes_in_use;
    const uint32_t small = call("realloc", {big, 4});
    EXPECT_NE(small, big);
    EXPECT_EQ(read_guest_u32(mem, small - 8), 4u);
    EXPECT_EQ(bytes(small, 4), "0123");
    // The old block of 32 is given back and one of 16 taken for 4 + 8 bytes.
    EXPECT_EQ(machine.heap.bytes_in_use, in_use - 32 + 16);
    // The list index is the power of two, 5 for 32 bytes, and the entries are block starts, 8
    // below the guest's pointer.
    EXPECT_EQ(machine.heap.free_lists[5].back(), big - 8);
    // Growing copies the old length only; the same class still moves.
    const uint32_t grown = call("realloc", {small, 100});
    EXPECT_EQ(bytes(grown, 4), "0123");
    // 100 + 8 and 101 + 8 both round to 128, yet the block is replaced.
    EXPECT_NE(call("realloc", {grown, 101}), grown);
    EXPECT_EQ(call("realloc", {0, 5}), small);  // as malloc: the freed 16-byte block
    // A length with no size class answers 0 and keeps the old block.
    const uint32_t kept = call("malloc", {8});
    // Guest code that ignores the 0 still holds a live block, which the next check confirms.
    EXPECT_EQ(call("realloc", {kept, 0x80000000u}), 0u);
    EXPECT_TRUE(heap_block_in_use(machine.heap, kept));
    EXPECT_EQ(call("free", {0}), 0u);
}

TEST_F(LibcTest, FreesOfPointersTheHeapNeverGaveAreIgnored) {
    const uint32_t a = call("malloc", {20});
    const uint32_t b = call("_Znwm", {20});
    call("free", {a});
    call("_ZdlPv", {a});             // twice
    call("_ZdaPv", {b + 16});        // interior
    call("free", {0xE0000000u});     // a data symbol block
    // After this the header no longer describes a block the heap gave out, so the free below must
    // leave b in use rather than file it under a wrong class.
    write_guest_u32(mem, b - 8, 40);  // a live header overwritten with class 40
    call("free", {b});
    // One block of 32 remains, which is b: of the frees above, just the first took effect.
    EXPECT_EQ(machine.heap.bytes_in_use, 32u);
    const uint32_t c = call("malloc", {20}), d = call("malloc", {20});
    EXPECT_EQ(c, a);
    // Had the second free of a been accepted, a would be on its free list twice and d would get
    // the same block as c. The total of 96 below is b, c and d at 32 each.
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_EQ(machine.heap.bytes_in_use, 96u);
}

TEST_F(LibcTest, CxxRuntimeAndSjljRegistration) {
    // Pairs are kept in the order of registration with function and argument; nothing is run at
    // this point.
    EXPECT_EQ(call("__cxa_atexit", {0x1234, 0x5678, 0x9ABC}), 0u);
    call("__cxa_atexit", {0x1111, 0});
    ASSERT_EQ(machine.atexit_pairs.size(), 2u);
    EXPECT_EQ(machine.atexit_pairs[0].function, 0x1234u);
    EXPECT_EQ(machine.atexit_pairs[0].argument, 0x5678u);
    EXPECT_EQ(machine.atexit_pairs[1].function, 0x1111u);

    const uint32_t guard = G;
    set_word(guard, 0);
    // 1 tells the guest to run the initialiser. An abort leaves the guard unset, so the next
    // acquire answers 1 again; a release sets the first byte to 1, and from then on acquire
    // answers 0.
    EXPECT_EQ(call("__cxa_guard_acquire", {guard}), 1u);
    EXPECT_EQ(call("__cxa_guard_abort", {guard}), 0u);
    EXPECT_EQ(call("__cxa_guard_acquire", {guard}), 1u);
    EXPECT_EQ(call("__cxa_guard_release", {guard}), 0u);
    EXPECT_EQ(mem[guard], 1);
    EXPECT_EQ(call("__cxa_guard_acquire", {guard}), 0u);

    // Contexts chain through their first words; unregistering restores the previous head.
    set_word(G + 0x100, 0xDDDDDDDDu);
    EXPECT_EQ(call("_Unwind_SjLj_Register", {G + 0x100}), 0u);
    // The filler word is overwritten with the previous head, 0 for an empty chain, so a context
    // need not be cleared before it is registered.
    EXPECT_EQ(word(G + 0x100), 0u);
    call("_Unwind_SjLj_Register", {G + 0x200});
    EXPECT_EQ(word(G + 0x200), G + 0x100);
    EXPECT_EQ(machine.sjlj_context_chain, G + 0x200);
    EXPECT_EQ(call("_Unwind_SjLj_Unregister", {G + 0x200}), 0u);
    EXPECT_EQ(machine.sjlj_context_chain, G + 0x100);
    call("_Unwind_SjLj_Unregister", {G + 0x100});
    EXPECT_EQ(machine.sjlj_context_chain, 0u);
}

TEST_F(LibcTest, PthreadOnceRunsItsRoutineOnceAlsoWhenReentered) {
    const uint32_t control = G;
    set_word(control, 0x30B1BCBAu);  // the signature of a static initialiser
    // Hands the callback the guest address of pthread_once and the control block, so that the
    // routine can call pthread_once again from inside its own run.
    set_word(CB_ONCE_ADDRESS, os_function_address(os_function_id(machine, "pthread_once")));
    set_word(CB_ONCE_CONTROL, control);
    // Marker values: the routine runs guest code in the middle of the call, and r1 to r3, r12 and
    // r14 must come back as they were.
    cpu.r[12] = 0x1212;
    cpu.r[14] = 0x1414;
    EXPECT_EQ(call("pthread_once", {control, CB_ONCE_ROUTINE, 0x2222, 0x3333}), 0u);
    EXPECT_EQ(cpu.halt, 0u);
    // The count stays at 1 because the control block is marked before the routine starts; marked
    // afterwards, the inner call would start the routine again.
    EXPECT_EQ(word(CB_ONCE_RUNS), 1u);  // the routine's own call did nothing
    // The second word of the control block is the done flag; the signature in the first word is
    // left as it was.
    EXPECT_EQ(word(control + 4), 1u);
    EXPECT_EQ(word(control), 0x30B1BCBAu);
    EXPECT_EQ(cpu.r[1], CB_ONCE_ROUTINE);
    EXPECT_EQ(cpu.r[2], 0x2222u);
    EXPECT_EQ(cpu.r[3], 0x3333u);
    EXPECT_EQ(cpu.r[12], 0x1212u);
    EXPECT_EQ(cpu.r[14], 0x1414u);
    call("pthread_once", {control, CB_ONCE_ROUTINE});
    EXPECT_EQ(word(CB_ONCE_RUNS), 1u);

    // A routine without a translation stops the guest; the flag is set all the same.
    call("pthread_once", {G + 0x40, 0x7777});
    // The halt state names the address that could not be run, which tells this stop from a normal
    // return.
    EXPECT_EQ(cpu.halt, 2u);
    EXPECT_EQ(cpu.halt_addr, 0x7777u);
}

TEST_F(LibcTest, ThreadKeysAndLocks) {
    // Reading or setting a key that does not exist answers 0 and must not create it; the empty key
    // list below proves that.
    EXPECT_EQ(call("pthread_getspecific", {0}), 0u);  // never created
    EXPECT_EQ(call("pthread_setspecific", {0, 5}), 0u);
    EXPECT_TRUE(machine.pthread_keys.empty());
    call("pthread_key_create", {G, 0x1234});
    call("pthread_key_create", {G + 4, 0});
    // Keys are numbered from 0 in order of creation, and the number is stored through the first
    // argument.
    EXPECT_EQ(word(G), 0u);
    EXPECT_EQ(word(G + 4), 1u);
    EXPECT_EQ(call("pthread_getspecific", {1}), 0u);
    call("pthread_setspecific", {1, 0xCAFE});
    EXPECT_EQ(call("pthread_getspecific", {1}), 0xCAFEu);
    EXPECT_EQ(call("pthread_getspecific", {0}), 0u);
    EXPECT_EQ(call("pthread_getspecific", {2}), 0u);

    // A pattern over the lock objects shows that these calls answer 0 without touching guest
    // memory, so guest code cannot expect lock state to be kept there.
    std::memset(mem + G + 0x100, 0x77, 64);
    for (const char* name : {"pthread_mutex_init", "pthread_mutex_destroy", "pthread_mutex_lock",
                             "pthread_mutex_unlock", "pthread_mutex_trylock", "pthread_cond_init",
                             "pthread_cond_destroy", "pthread_cond_signal", "pthread_cond_broadcast",
                             "pthread_mutexattr_init", "pthread_mutexattr_settype", "pthread_mutexattr_destroy"})
        EXPECT_EQ(call(name, {G + 0x100, G + 0x120, 1, 0}), 0u) << name;
    EXPECT_EQ(bytes(G + 0x100, 64), std::string(64, '\x77'));
    EXPECT_EQ(call("pthread_self"), 1u);
}

TEST_F(LibcTest, CharactersAndNumbers) {
    struct Case {
        const char* name;
        uint32_t in, out;
    };
    // '@' and '{' sit just outside the letter ranges. 0x141 and 0x161 have a letter in the low
    // byte but come back whole, while btowc does cut to the low byte, 0x1E9 to 0xE9, except for
    // the end-of-file value.
    const Case cases[] = {
        {"__tolower", 'A', 'a'},   {"__tolower", 'Z', 'z'},       {"__tolower", '@', '@'},
        {"__tolower", 'a', 'a'},   {"__tolower", 0x141, 0x141},    {"__tolower", 0xC0, 0xC0},
        {"__toupper", 'a', 'A'},   {"__toupper", 'z', 'Z'},       {"__toupper", '{', '{'},
        {"__toupper", 0x161, 0x161}, {"btowc", 0xFFFFFFFFu, 0xFFFFFFFFu}, {"btowc", 0x1E9, 0xE9},
        {"btowc", 'x', 'x'},       {"wctob", 0xFF, 0xFF},          {"wctob", 0x100, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.name, {c.in}), c.out) << c.name << " " << c.in;

    struct Atoi {
        std::string text;
        int32_t value;
    };
    // Overflow wraps to the low 32 bits instead of being clamped: 4294967297 is 2 to the power 32
    // plus 1 and gives 1. A single sign is taken, so "+-3" is 0. Some literals are split so that
    // the digit is not read as part of the hex escape.
    const Atoi numbers[] = {
        {"  -12abc", -12},         {"+", 0},
        {"-", 0},                  {"", 0},
        {"abc", 0},                {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1}, {"-2147483648", -2147483647 - 1},
        {"4294967297", 1},         {"\t\n\v\f\r 42", 42},
        {"\xE3\x80\x80" "7", 7},   // U+3000, ideographic space
        {"\xC2\xA0-8", -8},        // U+00A0
        {"\xFF" "9", 0},           // an invalid byte is no space
        {"+-3", 0},                {"0x1A", 0},
        {"00012", 12},             {"12 34", 12},
    };
    for (const Atoi& a : numbers) {
        put_cstr(G, a.text);
        EXPECT_EQ(int32_t(call("atoi", {G})), a.value) << a.text;
    }
}

TEST_F(LibcTest, UtcCalendarMatchesTheHostsGmtime) {
    // Both ends of the 32-bit range, the seconds on either side of a day boundary before and after
    // 1970, and leap days, where rounding of negative times or the leap rule would go wrong.
    const int32_t times[] = {0,          -1,          951782400 /* 2000-02-29 */, 2147483647,
                             -2147483647 - 1, 86399,   86400,       -86400,     -86401,
                             68169600 /* 1972-02-29 */, 951868800, 978220800 /* 2000-12-31 */,
                             1709164800 /* 2024-02-29 */};
    for (int32_t t : times) {
        set_word(G, uint32_t(t));
        // Fills 48 bytes, 4 more than the guest's structure of eleven words, so that a write past
        // its end can be seen.
        std::memset(mem + G + 0x40, 0xEE, 48);
        // Both names must agree with the host's gmtime_r: local time for the guest is UTC,
        // whatever zone the host is set to.
        for (const char* name : {"localtime_r", "gmtime_r"}) {
            EXPECT_EQ(call(name, {G, G + 0x40}), G + 0x40);
            std::time_t host_t = t;
            std::tm host{};
            ASSERT_NE(gmtime_r(&host_t, &host), nullptr);
            // The guest fields in order, one word each. The last three, from the daylight saving
            // flag on, are 0.
            const int32_t expected[11] = {host.tm_sec,  host.tm_min,  host.tm_hour, host.tm_mday,
                                          host.tm_mon,  host.tm_year, host.tm_wday, host.tm_yday,
                                          0,            0,            0};
            for (int f = 0; f < 11; ++f)
                EXPECT_EQ(int32_t(word(G + 0x40 + 4 * f)), expected[f]) << name << " " << t << " field " << f;
            EXPECT_EQ(word(G + 0x40 + 44), 0xEEEEEEEEu);  // 44 bytes exactly
        }
    }
    // The Part's own figures for 2000-02-29.
    set_word(G, 951782400);
    call("localtime_r", {G, G + 0x40});
    // Byte offsets into the structure: month 1 counted from 0, day 29, day of the year 59 (31 +
    // 28, from 0) and weekday 2, a Tuesday.
    EXPECT_EQ(word(G + 0x40 + 16), 1u);
    EXPECT_EQ(word(G + 0x40 + 12), 29u);
    EXPECT_EQ(word(G + 0x40 + 28), 59u);
    EXPECT_EQ(word(G + 0x40 + 24), 2u);
}

TEST_F(LibcTest, Clocks) {
    // mach_absolute_time counts nanoseconds: its value in r0 and r1.
    call("mach_timebase_info", {G});
    EXPECT_EQ(word(G), 1u);
    EXPECT_EQ(word(G + 4), 1u);
    // If the call failed to write the high half, this value would stay in r1 and the upper bound
    // below would fail.
    cpu.r[1] = 0xFFFFFFFFu;
    call("mach_absolute_time");
    uint64_t last = uint64_t{cpu.r[1]} << 32 | cpu.r[0];
    EXPECT_LT(last, uint64_t{1000000000});  // about 0 at the first call of the process
    for (int i = 0; i < 1000; ++i) {
        call("mach_absolute_time");
        const uint64_t now = uint64_t{cpu.r[1]} << 32 | cpu.r[0];
        // Equal readings are allowed, as two calls may fall on the same tick; going backwards is
        // not.
        ASSERT_GE(now, last);
        last = now;
    }

    const uint32_t before = uint32_t(std::time(nullptr));
    const uint32_t seconds = call("time", {G, 0x5151});
    EXPECT_EQ(cpu.r[1], 0x5151u);
    EXPECT_GE(seconds, before);
    // Two seconds of slack for a second that turns over, or a slow host, between the two clock
    // readings.
    EXPECT_LE(seconds, before + 2);
    EXPECT_EQ(word(G), seconds);
    EXPECT_LE(call("time", {0}) - seconds, 2u);

    // Seconds go to the first word and microseconds to the second; a null pointer is accepted too,
    // as the last call shows.
    EXPECT_EQ(call("gettimeofday", {G + 8, 0}), 0u);
    EXPECT_GE(word(G + 8), seconds);
    EXPECT_LT(word(G + 12), 1000000u);
    EXPECT_EQ(call("gettimeofday", {0, 0}), 0u);
}

TEST_F(LibcTest, ProcessAndCoreFoundationAnswers) {
    ::setenv("HOME", "/home/someone", 1);
    put_cstr(G, "HOME");
    // The variable is set in the host's environment just above, and still the guest gets null:
    // host settings do not reach it.
    EXPECT_EQ(call("getenv", {G}), 0u);
    EXPECT_EQ(call("getpid"), 1u);
    EXPECT_EQ(call("getuid"), 501u);
    EXPECT_EQ(call("geteuid"), 501u);
    // Retain must hand back its argument, since callers use the result as the object.
    EXPECT_EQ(call("CFRetain", {0x4000ABC8u}), 0x4000ABC8u);
    EXPECT_EQ(call("CFRelease", {0x4000ABC8u}), 0u);
}

// Every name of both lists is answered, none else; the C library functions
// leave r1 alone (but mach_absolute_time), the helpers always write it.
TEST_F(LibcTest, AnswersExactlyItsNames) {
    for (std::string_view name : LIBC_FUNCTION_NAMES) {
        // A call can leave halt set, as pthread_once does for a routine without a translation, so
        // it is cleared before the next name.
        cpu.halt = 0;
        call(name, {G, 0x12345, 16, 0});
        if (name != "mach_absolute_time") {
            EXPECT_EQ(cpu.r[1], 0x12345u) << name;
        }
    }
    for (std::string_view name : COMPILER_RT_FUNCTION_NAMES) call(name, {G, 0xABCDEF01u, 16, 0});
    // Near misses on purpose: a change of case, an added underscore, a trailing space and the
    // empty name must all be refused, so names have to match in full.
    for (std::string_view other : {"printf", "fopen", "objc_msgSend", "memcpy_", "_memcpy", "Memcpy", "", "qsort "}) {
        cpu.r[0] = 0x1234;
        EXPECT_FALSE(os_call(machine, cpu, other)) << other;
        // A refused call leaves r0 alone, so it still holds the caller's argument.
        EXPECT_EQ(cpu.r[0], 0x1234u);
    }
}

}  // namespace
