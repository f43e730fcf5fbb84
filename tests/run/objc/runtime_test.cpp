// Classes made in the runtime area at their exact addresses, selectors, the
// area's limit, and the host objects and strings of the side table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/guest_call.h"
#include "objc/host_objects.h"
#include "objc/objc_runtime.h"
#include "objc_machine.h"

namespace {

using ::testing::ElementsAre;
using objc_test::MachineTest;
using qvx::class_by_name;
using qvx::OBJC_AREA_BASE;

using RuntimeTest = MachineTest;

TEST_F(RuntimeTest, TheRootClassTakesFiveBlocksInOrder) {
    const uint32_t c = class_by_name(machine, "NSObject");
    const uint32_t m = c + 24, r = c + 48, mr = c + 88, n = c + 128;
    EXPECT_EQ(c, OBJC_AREA_BASE);
    EXPECT_EQ(machine.objc.area_next, OBJC_AREA_BASE + 144);
    // Class: isa, superclass, cache, vtable, data.
    EXPECT_THAT((std::vector<uint32_t>{word(c), word(c + 4), word(c + 8), word(c + 12), word(c + 16)}),
                ElementsAre(m, 0u, 0u, 0u, r));
    // The root metaclass is its own isa and has the root class above it.
    EXPECT_THAT((std::vector<uint32_t>{word(m), word(m + 4), word(m + 8), word(m + 12), word(m + 16)}),
                ElementsAre(m, c, 0u, 0u, mr));
    EXPECT_THAT((std::vector<uint32_t>{word(r), word(r + 4), word(r + 8), word(r + 16), word(r + 20), word(r + 28)}),
                ElementsAre(0u, 4u, 16u, n, 0u, 0u));
    EXPECT_THAT((std::vector<uint32_t>{word(mr), word(mr + 4), word(mr + 8), word(mr + 16), word(mr + 20)}),
                ElementsAre(1u, 20u, 20u, n, 0u));
    EXPECT_EQ(qvx::guest_cstr(machine, n), "NSObject");
    EXPECT_EQ(machine.objc.class_info.at(c).name, "NSObject");
    EXPECT_FALSE(machine.objc.class_info.at(c).is_meta);
    EXPECT_TRUE(machine.objc.class_info.at(m).is_meta);
    EXPECT_EQ(qvx::class_name(machine, m), "NSObject");
    EXPECT_TRUE(qvx::class_is_meta(machine, m));
    EXPECT_FALSE(qvx::class_is_meta(machine, c));
}

TEST_F(RuntimeTest, SuperclassesAreMadeFirstAndLinked) {
    const uint32_t button = class_by_name(machine, "UIButton");
    std::vector<std::string> names;
    std::vector<uint32_t> chain;
    for (uint32_t cls = button; cls != 0; cls = qvx::class_superclass(machine, cls)) {
        chain.insert(chain.begin(), cls);
        names.insert(names.begin(), qvx::class_name(machine, cls));
    }
    EXPECT_THAT(names, ElementsAre("NSObject", "UIResponder", "UIView", "UIControl", "UIButton"));
    EXPECT_EQ(chain[0], OBJC_AREA_BASE);
    for (size_t i = 1; i < chain.size(); ++i) {
        EXPECT_GT(chain[i], chain[i - 1]);
        const uint32_t meta = word(chain[i]);
        EXPECT_EQ(word(meta), word(chain[0])) << names[i];          // isa: the root metaclass
        EXPECT_EQ(word(meta + 4), word(chain[i - 1])) << names[i];  // the superclass's metaclass
    }
    EXPECT_EQ(machine.objc.class_info.size(), 10u);

    // A name made before writes nothing more.
    const uint32_t next = machine.objc.area_next;
    EXPECT_EQ(class_by_name(machine, "UIView"), chain[2]);
    EXPECT_EQ(machine.objc.area_next, next);
}

TEST_F(RuntimeTest, UnknownAndGameNames) {
    const uint32_t made = class_by_name(machine, "GameThing");
    EXPECT_EQ(qvx::class_superclass(machine, made), class_by_name(machine, "NSObject"));
    EXPECT_EQ(qvx::class_instance_size(machine, made), 16u);
    const uint32_t empty = class_by_name(machine, "");
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(qvx::class_name(machine, empty), "");

    machine.objc.classes["Hero"] = 0x5000;  // a game class
    const uint32_t next = machine.objc.area_next;
    EXPECT_EQ(class_by_name(machine, "Hero"), 0x5000u);
    EXPECT_EQ(machine.objc.area_next, next);
}

TEST_F(RuntimeTest, TheAreaStopsWhenABlockWouldReachItsEnd) {
    // p + n + 7 at 0xE0000000 or more stops; one byte less fits.
    machine.objc.area_next = 0xDFFFFFF0;
    EXPECT_EQ(qvx::sel_register_name(machine, "1234567"), 0xDFFFFFF0u);  // ends at 0xDFFFFFFF
    EXPECT_EXIT(
        {
            machine.objc.area_next = 0xDFFFFFF0;
            qvx::sel_register_name(machine, "12345678");
        },
        ::testing::ExitedWithCode(1), "^ObjC runtime area full\n$");
    EXPECT_EXIT(
        {
            machine.objc.area_next = 0xDFFFFF00;
            class_by_name(machine, "UIButton");
        },
        ::testing::ExitedWithCode(1), "^ObjC runtime area full\n$");
}

TEST_F(RuntimeTest, SelectorsTakeAlignedBlocksOnce) {
    const uint32_t a = qvx::sel_register_name(machine, "1234567");  // 7 bytes and a NUL: 8
    const uint32_t b = qvx::sel_register_name(machine, "12345678");  // 8 and a NUL: 16
    const uint32_t c = qvx::sel_register_name(machine, "init");
    EXPECT_EQ(b - a, 8u);
    EXPECT_EQ(c - b, 16u);
    EXPECT_EQ(qvx::sel_register_name(machine, "init"), c);
    EXPECT_EQ(qvx::guest_cstr(machine, c), "init");
    EXPECT_EQ(machine.objc.name_by_sel.at(c), "init");
    EXPECT_EQ(qvx::selector_name(machine, c), "init");
    EXPECT_EQ(machine.objc.sel_by_name.size(), machine.objc.name_by_sel.size());
}

TEST_F(RuntimeTest, AGameStringRegisteredFirstIsTheSelector) {
    const uint32_t game = put_cstr(0x3000, "init");
    EXPECT_EQ(qvx::intern_guest_selector(machine, game), game);
    EXPECT_EQ(qvx::sel_register_name(machine, "init"), game);
    // A second game string of the same name maps to the first.
    EXPECT_EQ(qvx::intern_guest_selector(machine, put_cstr(0x3100, "init")), game);
    // A host name registered first wins over a later game string.
    const uint32_t host = qvx::sel_register_name(machine, "draw");
    EXPECT_EQ(qvx::intern_guest_selector(machine, put_cstr(0x3200, "draw")), host);
    EXPECT_EQ(machine.objc.area_next, host + 8);
    EXPECT_EQ(qvx::selector_name(machine, put_cstr(0x3300, "unknown:")), "unknown:");
}

// Constant-string records as the game's image holds them.
class Strings : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        constant = class_by_name(machine, "__NSCFConstantString");
        machine.objc.constant_string_class = constant;
    }
    uint32_t constant_string(uint32_t at, uint32_t flags, uint32_t chars, uint32_t length) {
        put_word(at, constant);
        put_word(at + 4, flags);
        put_word(at + 8, chars);
        put_word(at + 12, length);
        return at;
    }
    uint32_t constant = 0;
};

TEST_F(Strings, ConstantStringsReadWhereTheyLie) {
    put_cstr(0x2000, "hello world");
    put_cstr(0x2100, "caf\xC3\xA9!");
    put_cstr(0x2200, "a\xFF" "b");
    const char16_t units[] = {u'x', 0xD83D, 0xDE00, u'y', 0xD800, u'z', 0xDC00};
    std::memcpy(machine.mem + 0x2300, units, sizeof units);
    struct Case {
        uint32_t flags, chars, length;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0x7C8, 0x2000, 5, "hello"},                      // UTF-8, cut at the length
        {0x7C8, 0x2100, 6, "caf\xC3\xA9!"},               // two bytes for one character
        {0x7C8, 0x2200, 3, "a\xEF\xBF\xBD" "b"},          // a bad byte becomes U+FFFD
        {0x7D0, 0x2300, 4, "x\xF0\x9F\x98\x80y"},         // UTF-16 with a pair
        {0x7D0, 0x2300, 2, "x\xEF\xBF\xBD"},              // the pair cut in two
        {0x7D0, 0x2308, 3, "\xEF\xBF\xBDz\xEF\xBF\xBD"},  // lone high and low surrogates
        {0x7C8, 0x2000, 0, ""},
    };
    for (const Case& c : cases) {
        const uint32_t obj = constant_string(0x1000, c.flags, c.chars, c.length);
        EXPECT_EQ(qvx::nsstring_to_string(machine, obj), c.text) << std::hex << c.flags << " " << c.chars;
    }
}

TEST_F(Strings, TheSideTableComesFirst) {
    EXPECT_EQ(qvx::nsstring_to_string(machine, 0), std::nullopt);
    const uint32_t literal = constant_string(0x1000, 0x7C8, put_cstr(0x2000, "literal"), 7);
    qvx::store_host_object(machine, literal, qvx::HostString{"given by init"});
    EXPECT_EQ(qvx::nsstring_to_string(machine, literal), "given by init");

    const uint32_t empty = qvx::make_ns_string(machine, "");
    EXPECT_EQ(word(empty), class_by_name(machine, "NSString"));
    EXPECT_EQ(qvx::nsstring_to_string(machine, empty), "");
    EXPECT_EQ(machine.heap.bytes_in_use, 32u);  // 16 bytes of object and the heap's header

    const uint32_t array = qvx::make_ns_array(machine, {empty, literal});
    EXPECT_EQ(word(array), class_by_name(machine, "NSArray"));
    EXPECT_EQ(qvx::nsstring_to_string(machine, array), std::nullopt);
    ASSERT_NE(qvx::host_object_as<qvx::HostArray>(machine, array), nullptr);
    EXPECT_THAT(qvx::host_object_as<qvx::HostArray>(machine, array)->items, ElementsAre(empty, literal));

    // A store replaces an entry of another kind.
    qvx::store_host_object(machine, array, qvx::HostString{"now a string"});
    EXPECT_EQ(qvx::host_object_as<qvx::HostArray>(machine, array), nullptr);
    EXPECT_EQ(qvx::nsstring_to_string(machine, array), "now a string");
    // An object of another class without an entry holds no text.
    put_word(0x1100, class_by_name(machine, "NSString"));
    EXPECT_EQ(qvx::nsstring_to_string(machine, 0x1100), std::nullopt);
}

}  // namespace
