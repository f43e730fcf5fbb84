// One shared object per class name, and new objects with host payloads.
#include <gtest/gtest.h>

#include "objc/host_objects.h"
#include "objc/method_matchers.h"
#include "objc_machine.h"
#include "uikit/shared_instances.h"

namespace {

using objc_test::MachineTest;

// Checks the two ways the host makes guest objects: shared_instance keeps one object for each
// class name, while new_host_object makes a new one at every call and attaches a payload. Shared
// objects are found through machine.app.singletons and payloads through machine.objc.objects,
// keyed by the object's address. The tests call these functions directly, read the result out of
// guest memory with word, and finally run the native class methods that must answer the shared
// objects.
class SharedObjects : public MachineTest {
protected:
    // The length the heap was asked for when it handed out the block of obj.
    uint32_t requested_length(uint32_t obj) const { return word(obj - 4); }
};

TEST_F(SharedObjects, OneObjectPerClassNameMadeOnFirstUse) {
    // Nothing is made in advance, so the counts below cover only what this test asks for.
    EXPECT_TRUE(machine.app.singletons.empty());
    const uint32_t manager = qvx::shared_instance(machine, "NSFileManager");
    ASSERT_NE(manager, 0u);
    // The first word of an object is the address of its class, which is how dispatch and
    // class_name know what it is.
    EXPECT_EQ(word(manager), qvx::class_by_name(machine, "NSFileManager"));
    EXPECT_EQ(qvx::shared_instance(machine, "NSFileManager"), manager);
    const uint32_t screen = qvx::shared_instance(machine, "UIScreen");
    EXPECT_NE(screen, manager);
    EXPECT_EQ(qvx::class_name(machine, word(screen)), "UIScreen");
    EXPECT_EQ(machine.app.singletons.size(), 2u);
    EXPECT_EQ(machine.app.singletons.at("NSFileManager"), manager);
    // No payload: the shared object is never initialised.
    EXPECT_EQ(machine.objc.objects.count(manager), 0u);
}

TEST_F(SharedObjects, InstancesTakeTheClassSizeAndAtLeastFourBytes) {
    // The last argument is the instance size: 40 bytes here and none for TinyThing.
    const uint32_t big = put_game_class(0x10000, "GameThing", 0, 40);
    const uint32_t tiny = put_game_class(0x10100, "TinyThing", 0, 0);
    const uint32_t thing = qvx::shared_instance(machine, "GameThing");
    EXPECT_EQ(word(thing), big);
    EXPECT_EQ(requested_length(thing), 40u);
    // The loop starts at 4, past the class word; the remaining 36 bytes must be zero because
    // Objective-C code counts on cleared instance variables.
    for (uint32_t off = 4; off < 40; off += 4) EXPECT_EQ(word(thing + off), 0u) << off;
    const uint32_t small = qvx::new_host_object(machine, "TinyThing", qvx::HostNumber{2.5});
    EXPECT_EQ(word(small), tiny);
    // Even a class that declares no size needs four bytes, or its class word would not fit in the
    // block.
    EXPECT_EQ(requested_length(small), 4u);
}

TEST_F(SharedObjects, NewHostObjectsAreFreshAndCarryTheirPayload) {
    const uint32_t a = qvx::new_host_object(machine, "NSMutableArray", qvx::HostArray{});
    const uint32_t b = qvx::new_host_object(machine, "NSMutableArray", qvx::HostArray{{7, 8}});
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(qvx::class_name(machine, word(a)), "NSMutableArray");
    ASSERT_NE(qvx::host_object_as<qvx::HostArray>(machine, b), nullptr);
    EXPECT_EQ(qvx::host_object_as<qvx::HostArray>(machine, b)->items, (std::vector<uint32_t>{7, 8}));
    EXPECT_TRUE(machine.app.singletons.empty());
    // A payload stored again under the same address replaces the old one.
    qvx::store_host_object(machine, a, qvx::HostData{0x1234, 3});
    // Asking for a payload of another kind gives null, so a caller has to test the result before
    // using it.
    EXPECT_EQ(qvx::host_object_as<qvx::HostArray>(machine, a), nullptr);
    EXPECT_EQ(qvx::host_object_as<qvx::HostData>(machine, a)->length, 3u);
}

TEST_F(SharedObjects, TheSharedInstanceRowsAnswerOneObjectPerClass) {
    struct Row {
        const char* cls;
        const char* selector;
    };
    // Twelve rows name seven classes: both run loop selectors share one object, and so do the five
    // colour selectors. The colour asked for therefore makes no difference to the object answered.
    const Row rows[] = {
        {"NSFileManager", "defaultManager"},     {"NSRunLoop", "mainRunLoop"},
        {"NSRunLoop", "currentRunLoop"},         {"NSNotificationCenter", "defaultCenter"},
        {"UIDevice", "currentDevice"},           {"UIScreen", "mainScreen"},
        {"UIColor", "blackColor"},               {"UIColor", "clearColor"},
        {"UIColor", "whiteColor"},               {"UIColor", "colorWithWhite:alpha:"},
        {"UIColor", "colorWithRed:green:blue:alpha:"}, {"UIAccelerometer", "sharedAccelerometer"},
    };
    // Made before any class method asks, the object is the one they answer.
    const uint32_t device = qvx::shared_instance(machine, "UIDevice");
    Cpu cpu{};
    for (const Row& row : rows) {
        const qvx::NativeMethod body = qvx::native_method(row.cls, true, row.selector);
        ASSERT_NE(body, nullptr) << row.cls << " " << row.selector;
        // The same selector must be found only on the class side; the flag chooses between class
        // and instance methods.
        EXPECT_EQ(qvx::native_method(row.cls, false, row.selector), nullptr) << row.cls << " " << row.selector;
        const uint32_t cls = qvx::class_by_name(machine, row.cls);
        const uint32_t obj = body(machine, cpu, {cls, 0, 2});
        // The body runs first. Had it answered an object of its own without keeping it as the
        // shared one, this call would make another and the two would differ.
        EXPECT_EQ(obj, qvx::shared_instance(machine, row.cls)) << row.cls << " " << row.selector;
        EXPECT_EQ(word(obj), cls) << row.cls;
    }
    EXPECT_EQ(qvx::shared_instance(machine, "UIDevice"), device);
    EXPECT_EQ(machine.app.singletons.size(), 7u);
}

}  // namespace
