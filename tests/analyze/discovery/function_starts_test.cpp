// Whether a code pointer starts a function: the entry and previous-end looks,
// the ARM end tests that step over literal pools and switch case tables.
#include <gtest/gtest.h>

#include "code_image.h"
#include "discover/function_starts.h"

namespace qvx {
namespace {

using test::code_image;
using test::halves;

// ARM code from 0x1000, then two Thumb halfword pairs.
const std::vector<uint32_t> kCode = {
    0xE59F0008,  // 1000 ldr r0, [pc, #8]   -> pool word 1010
    0xE59F1008,  // 1004 ldr r1, [pc, #8]   -> pool word 1014
    0xE0800001,  // 1008 add r0, r0, r1
    0xE12FFF1E,  // 100c bx lr
    0x12345678,  // 1010 pool
    0x00000005,  // 1014 pool
    0xE3A00000,  // 1018 mov r0, #0         <- after the pool
    0xE12FFF1E,  // 101c bx lr
    0xE1A00000,  // 1020 nop (mov r0, r0)
    0x0A000002,  // 1024 beq 1034
    0xE12FFF1E,  // 1028 bx lr
    0xE3500002,  // 102c cmp r0, #2
    0xE12FFF1E,  // 1030 bx lr
    0xE3A00001,  // 1034 mov r0, #1         <- a branch target
    0xE08FF100,  // 1038 add pc, pc, r0, lsl #2
    0xEA000001,  // 103c b (case table)
    0xEA000001,  // 1040 b
    0xEA000001,  // 1044 b
    0xE3A00002,  // 1048 mov r0, #2         <- right after the case table
    0xE5910000,  // 104c ldr r0, [r1]
    0xEA000010,  // 1050 b (far away)
    0xEA000010,  // 1054 b
    0xE3A00003,  // 1058 mov r0, #3         <- after plain branches
    0xE12FFF1E,  // 105c bx lr
    0xE92D4010,  // 1060 push {r4, lr}
    0xE8BD8010,  // 1064 pop {r4, pc}
    halves(0x4770, 0xB5F0),  // 1068 bx lr; 106a push {r4-r7, lr}
    halves(0x2000, 0xBDF0),  // 106c movs r0, #0; pop {r4-r7, pc}
};

TEST(FunctionStarts, ArmEndsBefore) {
    MachoImage image = code_image(0x1000, kCode);
    struct Case {
        uint32_t start, addr;
        bool thumb, want;
        const char* what;
    };
    const Case cases[] = {
        {0x1000, 0x1018, false, true, "the pool is stepped over back to bx lr"},
        {0x1000, 0x1010, false, false, "a pool word is no code"},
        {0x1000, 0x1020, false, true, "after bx lr"},
        {0x1000, 0x1048, false, false, "after add pc, pc and three b: the switch goes on"},
        {0x1000, 0x1058, false, true, "after an ldr and two b"},
        {0x1000, 0x1064, false, false, "after a push"},
        {0x1000, 0x1018, true, false, "Thumb never"},
        {0x0, 0x2, false, false, "below 4"},
        {0x1000, 0x1070, false, false, "the word at addr is not in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(arm_ends_before(image, c.start, c.addr, c.thumb), c.want);
    }
}

TEST(FunctionStarts, ArmFunctionEndsAt) {
    MachoImage image = code_image(0x1000, kCode);
    EXPECT_TRUE(arm_function_ends_at(image, 0x1000, 0x1070, 0x1018, false));
    EXPECT_FALSE(arm_function_ends_at(image, 0x1000, 0x1070, 0x1020, false)) << "a nop after bx lr";
    EXPECT_FALSE(arm_function_ends_at(image, 0x1000, 0x1070, 0x1034, false)) << "a beq lands there";
    EXPECT_TRUE(arm_function_ends_at(image, 0x1028, 0x1070, 0x1034, false))
        << "a branch before the extent does not count";
    EXPECT_FALSE(arm_function_ends_at(image, 0x104c, 0x1070, 0x1058, false))
        << "a plain branch before it is not a return";
    EXPECT_FALSE(arm_function_ends_at(image, 0x1000, 0x1070, 0x1018, true));
}

TEST(FunctionStarts, PointerStartsFunction) {
    MachoImage image = code_image(0x1000, kCode);
    FunctionMap arm_at_1000;
    add_seed(arm_at_1000, 0x1000, false, Source::symbol);
    FunctionMap thumb_at_1068;
    add_seed(thumb_at_1068, 0x1068, true, Source::symbol);
    const FunctionMap none;
    const AddressSet empty;
    const AddressSet only_1018 = {0x1018};

    struct Case {
        const char* what;
        CodePointerEntry p;
        const FunctionMap& map;
        const AddressSet& switch_cases;
        const AddressSet& pic;
        bool want;
    };
    const Case cases[] = {
        {"data after a skipped pool", {"data", 0x5000, 0x1018, false}, arm_at_1000, empty, empty, true},
        {"literal after a skipped pool", {"literal", 0, 0x1018, false}, arm_at_1000, empty, empty, true},
        {"literal that is also computed", {"literal", 0, 0x1018, false}, arm_at_1000, empty, only_1018, false},
        {"literal that is a switch case", {"literal", 0, 0x1018, false}, arm_at_1000, only_1018, empty, false},
        {"data that is a switch case", {"data", 0x5000, 0x1018, false}, arm_at_1000, only_1018, empty, false},
        {"Thumb literal", {"literal", 0, 0x1018, true}, arm_at_1000, empty, empty, false},
        {"literal on a nop", {"literal", 0, 0x1020, false}, arm_at_1000, empty, empty, false},
        {"data on a nop after bx lr", {"data", 0x5000, 0x1020, false}, arm_at_1000, empty, empty, true},
        {"literal on a branch target", {"literal", 0, 0x1034, false}, arm_at_1000, empty, empty, false},
        {"data after a case table", {"data", 0x5000, 0x1048, false}, arm_at_1000, empty, empty, false},
        {"data after plain branches", {"data", 0x5000, 0x1058, false}, arm_at_1000, empty, empty, true},
        {"ARM entry after a return, no container", {"data", 0x5000, 0x1060, false}, none, empty, empty, true},
        {"literal without a container", {"literal", 0, 0x1060, false}, none, empty, empty, false},
        {"Thumb push after bx lr, no container", {"data", 0x5000, 0x106a, true}, none, empty, empty, true},
        {"Thumb push inside an ARM function", {"data", 0x5000, 0x106a, true}, arm_at_1000, empty, empty, false},
        {"Thumb push inside a Thumb function", {"data", 0x5000, 0x106a, true}, thumb_at_1068, empty, empty, true},
        {"a known start", {"data", 0x5000, 0x1000, false}, arm_at_1000, empty, empty, false},
        {"vtable pointers never", {"vtable", 0x5000, 0x1018, false}, arm_at_1000, empty, empty, false},
        {"pic pointers never", {"pic", 0x1004, 0x1018, false}, arm_at_1000, empty, empty, false},
        {"outside the file, ARM", {"data", 0x5000, 0x1070, false}, none, empty, empty, false},
        {"outside the file, Thumb", {"data", 0x5000, 0x9000, true}, none, empty, empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto extents = function_extents(c.map, 0x1070);
        EXPECT_EQ(pointer_starts_function(image, c.p, c.map, extents, c.switch_cases, c.pic), c.want);
    }
    // A Thumb push as the very first halfword: the halfword before it is not in the file.
    MachoImage first = code_image(0x2000, {halves(0xB5F0, 0xBDF0)});
    EXPECT_FALSE(pointer_starts_function(first, {"data", 0x5000, 0x2000, true}, none, {}, empty, empty));
}

}  // namespace
}  // namespace qvx
