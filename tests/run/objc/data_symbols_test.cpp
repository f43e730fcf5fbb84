// The slots of imported data symbols: one new NSString per slot, the
// Notification rule by its lengths, the identity transform, the standard
// streams' FILE records, and nothing for names nobody knows.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "objc/host_objects.h"
#include "objc_machine.h"

namespace {

// Gives access to the data symbol slots by id, where an id is a name's position in
// data_symbol_names.
class DataSymbols : public objc_test::MachineTest {
protected:
    uint32_t slot(size_t id) const { return qvx::DATA_SYMBOL_BASE + qvx::DATA_SYMBOL_SIZE * static_cast<uint32_t>(id); }
    // Checks the bytes of a slot from the given offset to its end, so a test can show that nothing
    // was written past the value.
    bool slot_zero_from(size_t id, uint32_t from) const {
        for (uint32_t i = from; i < qvx::DATA_SYMBOL_SIZE; ++i)
            if (machine.mem[slot(id) + i] != 0) return false;
        return true;
    }
    std::string text_at(size_t id) { return qvx::nsstring_to_string(machine, word(slot(id))).value_or("<none>"); }
};

TEST_F(DataSymbols, EachKnownNameFillsItsSlot) {
    struct Case {
        std::string name;
        std::string text;  // "<none>": the first word is no string
    };
    // Some keys hold a text other than their own name. A name that ends in "Notification" or
    // "NotificationName" holds itself, even when it is nothing more than that ending; one letter
    // less at the front or one more at the end leaves the slot empty.
    const std::vector<Case> strings = {
        {"NSFileSize", "NSFileSize"},
        {"NSFileType", "NSFileType"},
        {"NSFileModificationDate", "NSFileModificationDate"},
        {"NSGregorianCalendar", "gregorian"},
        {"NSLocaleCountryCode", "kCFLocaleCountryCodeKey"},
        {"NSDefaultRunLoopMode", "kCFRunLoopDefaultMode"},
        {"NSRunLoopCommonModes", "kCFRunLoopCommonModes"},
        {"kCFRunLoopDefaultMode", "kCFRunLoopDefaultMode"},
        {"kCFRunLoopCommonModes", "kCFRunLoopCommonModes"},
        {"kEAGLColorFormatRGBA8", "EAGLColorFormatRGBA8"},
        {"kEAGLColorFormatRGB565", "EAGLColorFormatRGB565"},
        {"kEAGLDrawablePropertyColorFormat", "EAGLDrawablePropertyColorFormat"},
        {"kEAGLDrawablePropertyRetainedBacking", "EAGLDrawablePropertyRetainedBacking"},
        {"kCAMediaTimingFunctionLinear", "linear"},
        {"kCAMediaTimingFunctionEaseIn", "easeIn"},
        {"kCAMediaTimingFunctionEaseOut", "easeOut"},
        {"UIApplicationDidBecomeActiveNotification", "UIApplicationDidBecomeActiveNotification"},
        {"Notification", "Notification"},                // 12 bytes: the shortest that counts
        {"XNotificationName", "XNotificationName"},
        {"NotificationName", "NotificationName"},        // 16 bytes, and ends in "Name" too
        {"otification", "<none>"},
        {"NSNotificationNames", "<none>"},
        {"nsfilesize", "<none>"},                        // names compare exactly
        {"kCFRunLoopDefaultModeX", "<none>"},
    };
    for (const Case& c : strings) machine.data_symbol_names.push_back(c.name);
    // The ids go on after the strings: the transform is at identity, the three streams at +1 to +3
    // and the unknown "stderrp" at +4.
    const size_t identity = machine.data_symbol_names.size();
    for (const char* name : {"CGAffineTransformIdentity", "__stdinp", "__stdoutp", "__stderrp", "stderrp"})
        machine.data_symbol_names.push_back(name);
    // Binding comes after all the names are in, as it fills the slots from that list.
    qvx::bind_data_symbols(machine);

    std::set<uint32_t> objects;
    for (size_t id = 0; id < strings.size(); ++id) {
        EXPECT_EQ(text_at(id), strings[id].text) << strings[id].name;
        // A known name uses the first 4 bytes for its object's address and leaves the rest zero;
        // an unknown one leaves the whole slot zero.
        EXPECT_TRUE(slot_zero_from(id, strings[id].text == "<none>" ? 0 : 4)) << strings[id].name;
        if (word(slot(id)) != 0) {
            // NSDefaultRunLoopMode and kCFRunLoopDefaultMode hold equal texts, yet each slot must
            // have an object of its own.
            EXPECT_TRUE(objects.insert(word(slot(id))).second) << "one object per slot";
        }
    }
    // The transform lies in the slot itself as six floats, 24 bytes, not behind a pointer like the
    // strings.
    const float expected[6] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(machine.mem + slot(identity), expected, sizeof expected), 0);
    EXPECT_TRUE(slot_zero_from(identity, 24));
    for (uint32_t fd = 0; fd < 3; ++fd) {
        // A stream's slot holds the address of its FILE record. The names were pushed in the order
        // in, out, err, so the offset is also the descriptor expected at +14 of the record.
        const uint32_t file = word(slot(identity + 1 + fd));
        ASSERT_NE(file, 0u) << fd;
        EXPECT_EQ(qvx::read_guest_u16(machine.mem, file + 12), 12u) << fd;
        EXPECT_EQ(qvx::read_guest_u16(machine.mem, file + 14), fd) << fd;
        EXPECT_EQ(word(file - 4), 88u) << fd;  // the length asked of the heap
        EXPECT_TRUE(slot_zero_from(identity + 1 + fd, 4));
    }
    EXPECT_TRUE(slot_zero_from(identity + 4, 0));  // "stderrp" is no stream
}

}  // namespace
