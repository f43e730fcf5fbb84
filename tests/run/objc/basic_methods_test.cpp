// The runtime's own host methods through real sends: NSObject's rows on
// instances and classes, NSString's texts, numbers and C strings, NSArray,
// the application and delegate; the string parses and hash as tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "host/guest_call.h"
#include "objc/dispatch.h"
#include "objc/formatter.h"
#include "objc/string_values.h"
#include "dispatch_fixture.h"

namespace {

using objc_test::kCopyImp;
using objc_test::kSumImp;
using objc_test::kTraceImp;
using Basic = objc_test::DispatchTest;

// White space around the digits is skipped, a leading minus counts but a leading plus gives 0, and
// trailing letters end the number ("-7px" is -7) while a minus after the digits voids it ("12-3"
// is 0). A value outside 32 bits gives 0 instead of the nearest limit, so 2147483647 is kept and
// 2147483648 is not.
TEST(StringValues, IntValue) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"42", 42},          {" \t42 \n", 42},     {"-7px", -7},           {"12-3", 0},
        {"+5", 0},           {"--5", 0},           {"-", 0},               {"", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-2147483649", 0},  {"007", 7},           {"\xC2\xA0" "9\xE3\x80\x80", 9},  // no-break and ideographic spaces
        {"9 9", 9},          {"x1", 0},            {"99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(qvx::string_int_value(text), value) << text;
}

// Unlike the int parse, this one takes a leading plus: "+5" is 5 here and 0 there. A second sign
// still gives 0, and so does a value one past the 64-bit maximum.
TEST(StringValues, LongLongValue) {
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"+5", 5},   {"-12abc", -12}, {" 7", 7}, {"--5", 0}, {"+", 0}, {"", 0}, {"7 ", 7},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()}, {"9223372036854775808", 0},
        {"-9223372036854775807", -std::numeric_limits<int64_t>::max()}, {"-9000000000", -9000000000LL},
        {"\xE2\x80\x83-3", -3},  // an em space
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(qvx::string_long_long_value(text), value) << text;
}

// The longest prefix that reads as a number wins, so an exponent without digits is dropped ("1e+"
// is 1). Infinity is matched in either case and by prefix, which is why "infinite" counts; too
// large a number becomes an infinity of its sign and too small a one becomes 0. The comparison is
// exact, so the long decimal must round to the very double that 0.1 is.
TEST(StringValues, DoubleValue) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"3.5abc", 3.5}, {"1e3x", 1000}, {"1e", 1}, {"1e+", 1}, {".5", 0.5}, {"5.", 5}, {"letters", 0}, {".", 0},
        {"  -2.25", -2.25}, {"+0.1", 0.1}, {"1E-2", 0.01}, {"inF", INFINITY}, {"-Infinity!", -INFINITY},
        {"infinite", INFINITY}, {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0}, {"", 0},
        {"0.1000000000000000055511151231257827", 0.1}, {"4.9e-324", 4.9e-324}, {"3.25 ", 3.25},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(qvx::string_double_value(text), value) << text;
    // NaN equals nothing, itself included, so it can't be a row of the table.
    EXPECT_TRUE(std::isnan(qvx::string_double_value("NaN")));
    // Minus zero compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(qvx::string_double_value("-0")));
}

// The hash starts at 0 and takes h * 31 + byte for each byte. For "abc": 97, then 97 * 31 + 98 =
// 3105, then 3105 * 31 + 99 = 96354.
TEST(StringValues, Hash) {
    EXPECT_EQ(qvx::string_hash("abc"), 96354u);
    EXPECT_EQ(qvx::string_hash(""), 0u);
    // Both bytes are above 0x7F, so the row also fails if they are ever read as signed chars.
    EXPECT_EQ(qvx::string_hash("\xC3\xA9"), 0xC3u * 31 + 0xA9u);  // bytes, not characters
    // Forty letters overflow 32 bits many times over. The expected value is worked out in
    // uint32_t, where wrapping is defined, so the hash must wrap modulo 2^32 in the same way.
    EXPECT_EQ(qvx::string_hash(std::string(40, 'z')), [] {
        uint32_t h = 0;
        for (int i = 0; i < 40; ++i) h = h * 31 + 'z';
        return h;
    }());
}

TEST_F(Basic, StringTextsAndNumbers) {
    // One letter and U+1F600, four bytes in UTF-8. Lengths and indexes count UTF-16 units, so the
    // text has 1 + 2 = 3 of them, and indexes 1 and 2 give the two surrogates: 0x1F600 - 0x10000 =
    // 0xF600, whose top bits make 0xD83D and low ten bits 0xDE00. Index 3 is past the end and
    // answers 0.
    const uint32_t smile = string("a\xF0\x9F\x98\x80");
    EXPECT_EQ(send(smile, "length"), 3u);
    EXPECT_EQ(send(smile, "characterAtIndex:", {1}), 0xD83Du);
    EXPECT_EQ(send(smile, "characterAtIndex:", {2}), 0xDE00u);
    EXPECT_EQ(send(smile, "characterAtIndex:", {3}), 0u);
    EXPECT_EQ(send(string("abc"), "hash"), 96354u);
    // An NSString instance that was never given a text: it has to answer like the empty string.
    const uint32_t textless = instance_of(qvx::class_by_name(machine, "NSString"));
    EXPECT_EQ(send(textless, "hash"), 0u);
    EXPECT_EQ(send(textless, "length"), 0u);
    const uint32_t plain = instance_of(qvx::class_by_name(machine, "NSObject"));
    // A plain object's hash is its own guest address.
    EXPECT_EQ(send(plain, "hash"), plain);

    EXPECT_EQ(send(string(" -12 "), "intValue"), static_cast<uint32_t>(-12));
    // integerValue follows the int parse and refuses the plus; longLongValue on the next line
    // accepts it.
    EXPECT_EQ(send(string("+12"), "integerValue"), 0u);
    EXPECT_EQ(send(string("+12"), "longLongValue"), 12u);
    // A 64-bit answer comes back with its low word in r0, which send returns, and its high word in
    // r1. Check r1 before the next send, which may overwrite it.
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(send(string("-9000000000"), "longLongValue"), static_cast<uint32_t>(-9000000000LL));
    // -9000000000 lies between -3 * 2^32 and -2 * 2^32, so its high word is 0xFFFFFFFD: a parse
    // cut to 32 bits and then widened would fail here.
    EXPECT_EQ(cpu.r[1], static_cast<uint32_t>(static_cast<uint64_t>(-9000000000LL) >> 32));
    EXPECT_EQ(send(string("3.25"), "floatValue"), std::bit_cast<uint32_t>(3.25f));
    const uint64_t d = std::bit_cast<uint64_t>(0.1);
    EXPECT_EQ(send(string("0.1"), "doubleValue"), static_cast<uint32_t>(d));
    // A double is returned as its raw bits over the same register pair, while floatValue fits in
    // r0 alone.
    EXPECT_EQ(cpu.r[1], static_cast<uint32_t>(d >> 32));
    // 0.1 has no exact binary form, so this pins the narrowing of the parsed double to float; 3.25
    // above is exact in both types.
    EXPECT_EQ(send(string("0.1"), "floatValue"), std::bit_cast<uint32_t>(static_cast<float>(0.1)));
}

TEST_F(Basic, StringsAreEqualByTextWhateverTheirKind) {
    const uint32_t constant = qvx::class_by_name(machine, "__NSCFConstantString");
    machine.objc.constant_string_class = constant;
    // A constant string laid out by hand in guest memory: its class at +0, the address of its
    // characters at +8 and their count at +12. The class word is the one just set as the machine's
    // constant_string_class.
    put_word(0x7000, constant);
    put_word(0x7004, 0x7C8);
    put_word(0x7008, put_cstr(0x7100, "same"));
    put_word(0x700C, 4);
    const uint32_t made = string("same");
    // Equality is asked in both directions, since the receiver is a constant string in one send
    // and a made string in the other.
    EXPECT_EQ(send(0x7000, "isEqualToString:", {made}), 1u);
    EXPECT_EQ(send(made, "isEqual:", {0x7000}), 1u);
    EXPECT_EQ(send(made, "isEqualToString:", {string("other")}), 0u);
    // An argument that is no string, or nil, is simply unequal.
    EXPECT_EQ(send(made, "isEqualToString:", {qvx::make_ns_array(machine, {})}), 0u);
    EXPECT_EQ(send(made, "isEqualToString:", {0}), 0u);
    EXPECT_EQ(send(0x7000, "length"), 4u);
    // A constant string is its own copy and its own description: the same address comes back, not
    // a new object.
    EXPECT_EQ(send(0x7000, "copy"), 0x7000u);
    EXPECT_EQ(send(0x7000, "description"), 0x7000u);
}

TEST_F(Basic, CStringCopiesServeTheirObjectForTheRun) {
    const uint32_t s = string("first");
    // The first request makes the C copy. Later requests on the same object, by whichever of the
    // three selectors, answer the same address.
    const uint32_t copy = send(s, "UTF8String");
    EXPECT_EQ(qvx::guest_cstr(machine, copy), "first");
    EXPECT_EQ(send(s, "cStringUsingEncoding:", {4}), copy);
    // A second init changes the object's text but not the copy already handed out. A guest that
    // kept the pointer goes on reading "first", and a new cString answers those old bytes too.
    send(s, "initWithString:", {string("second, longer")});
    EXPECT_EQ(send(s, "cString"), copy);
    EXPECT_EQ(qvx::guest_cstr(machine, copy), "first");
    EXPECT_EQ(qvx::nsstring_to_string(machine, s), "second, longer");
    // A string without a text still answers an address that can be read, with the terminator as
    // its first byte.
    const uint32_t empty = send(instance_of(qvx::class_by_name(machine, "NSString")), "UTF8String");
    EXPECT_EQ(qvx::read_guest_u8(machine.mem, empty), 0u);
}

TEST_F(Basic, MakingStrings) {
    const uint32_t ns_string = qvx::class_by_name(machine, "NSString");
    const uint32_t mutable_string = qvx::class_by_name(machine, "NSMutableString");
    // 0xFF can't occur in UTF-8. Each of the C string constructors below must turn it into U+FFFD,
    // the bytes EF BF BD.
    const uint32_t c_text = put_cstr(0x7000, "from C \xFF");
    auto text = [&](uint32_t obj) { return qvx::nsstring_to_string(machine, obj).value_or("<none>"); };
    EXPECT_EQ(text(send(ns_string, "string")), "");
    EXPECT_EQ(text(send(mutable_string, "stringWithString:", {string("copied")})), "copied");
    // Asking NSMutableString still makes an object of class NSString.
    EXPECT_EQ(qvx::object_class(machine, send(mutable_string, "stringWithString:", {string("x")})), ns_string);
    EXPECT_EQ(text(send(ns_string, "stringWithUTF8String:", {c_text})), "from C \xEF\xBF\xBD");
    EXPECT_EQ(text(send(ns_string, "stringWithCString:encoding:", {c_text, 4})), "from C \xEF\xBF\xBD");
    const uint32_t obj = send(ns_string, "alloc");
    // Init fills the object that alloc made and returns that same address, so a guest may go on
    // using either pointer.
    EXPECT_EQ(send(obj, "initWithCString:", {c_text}), obj);
    EXPECT_EQ(text(obj), "from C \xEF\xBF\xBD");
    EXPECT_EQ(text(send(string("ab"), "stringByAppendingString:", {string("cd")})), "abcd");
    // Appending nil leaves the text as it was.
    EXPECT_EQ(text(send(string("ab"), "stringByAppendingString:", {0})), "ab");

    // Formats take their arguments from the index after the format.
    const uint32_t format = string("%d-%@-%f");
    const double half = 0.5;
    // The double travels as two argument words, low word first.
    const uint64_t bits = std::bit_cast<uint64_t>(half);
    // With the receiver as word 0 and the selector as word 1, the format is word 2 and the double
    // takes words 5 and 6. It starts on an odd word, so the reader must not skip one to align it.
    EXPECT_EQ(text(send(ns_string, "stringWithFormat:",
                        {format, 5, string("mid"), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)})),
              "5-mid-0.500000");
    const uint32_t target = send(ns_string, "alloc");
    send(target, "initWithFormat:", {format, 6, string("x"), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
    // The text is read from the object alloc returned, which shows that the init filled it in
    // place.
    EXPECT_EQ(text(target), "6-x-0.500000");
}

TEST_F(Basic, Arrays) {
    // Both names give an array that can grow, of class NSMutableArray. The element 0x55 is a bare
    // number: the array hands back the word it was given. An index past the end answers 0.
    for (const char* name : {"NSArray", "NSMutableArray"}) {
        const uint32_t array = send(qvx::class_by_name(machine, name), "array");
        EXPECT_EQ(qvx::class_name(machine, qvx::object_class(machine, array)), "NSMutableArray");
        EXPECT_EQ(send(array, "count"), 0u);
        EXPECT_EQ(send(array, "addObject:", {0x55}), 0u);
        EXPECT_EQ(send(array, "count"), 1u);
        EXPECT_EQ(send(array, "objectAtIndex:", {0}), 0x55u);
        EXPECT_EQ(send(array, "objectAtIndex:", {1}), 0u);
        send(array, "removeAllObjects");
        EXPECT_EQ(send(array, "count"), 0u);
    }
    const uint32_t fixed = qvx::make_ns_array(machine, {7, 8});
    EXPECT_EQ(send(fixed, "objectAtIndex:", {1}), 8u);
    // An instance made without its array payload: adding to it does nothing and counts 0, and the
    // last check shows that neither send attached a payload on the way.
    const uint32_t without = instance_of(qvx::class_by_name(machine, "NSArray"));
    EXPECT_EQ(send(without, "addObject:", {1}), 0u);
    EXPECT_EQ(send(without, "count"), 0u);
    EXPECT_EQ(qvx::host_object_as<qvx::HostArray>(machine, without), nullptr);
}

TEST_F(Basic, WhatEveryObjectAndClassAnswers) {
    const uint32_t root = qvx::class_by_name(machine, "NSObject");
    const uint32_t view = qvx::class_by_name(machine, "UIView");
    // A guest class below the host's UIView, so the sends that follow cross from guest classes
    // into host rows.
    const uint32_t game_view = put_game_class(0x20000, "GameView", view, 48);
    put_method(game_view, "sum:and:", kSumImp);
    const uint32_t obj = send(game_view, "allocWithZone:", {0});
    // The host's allocWithZone: must make an instance of the class it was sent to, not of the host
    // class that owns the row.
    EXPECT_EQ(qvx::object_class(machine, obj), game_view);

    EXPECT_EQ(send(game_view, "class"), game_view);
    EXPECT_EQ(send(obj, "class"), game_view);
    EXPECT_EQ(send(game_view, "superclass"), view);
    EXPECT_EQ(send(game_view, "isSubclassOfClass:", {root}), 1u);
    // The relation runs one way: a class is not a subclass of its own child.
    EXPECT_EQ(send(view, "isSubclassOfClass:", {game_view}), 0u);
    EXPECT_EQ(send(game_view, "instancesRespondToSelector:", {sel("sum:and:")}), 1u);
    EXPECT_EQ(send(game_view, "instancesRespondToSelector:", {sel("nothing")}), 0u);
    EXPECT_EQ(send(obj, "isKindOfClass:", {view}), 1u);
    EXPECT_EQ(send(obj, "isKindOfClass:", {qvx::class_by_name(machine, "UIButton")}), 0u);
    // isMemberOfClass: wants the exact class, where isKindOfClass: above accepts a superclass.
    EXPECT_EQ(send(obj, "isMemberOfClass:", {view}), 0u);
    EXPECT_EQ(send(obj, "isMemberOfClass:", {game_view}), 1u);
    EXPECT_EQ(send(obj, "respondsToSelector:", {sel("retain")}), 1u);
    EXPECT_EQ(send(obj, "respondsToSelector:", {sel("fly")}), 0u);
    EXPECT_TRUE(machine.objc.missing.empty());  // asking is not sending
    EXPECT_EQ(send(obj, "isEqual:", {obj}), 1u);
    // Without an override, equality is by address, so even a nearby address is unequal.
    EXPECT_EQ(send(obj, "isEqual:", {obj + 4}), 0u);
    EXPECT_EQ(send(obj, "retain"), obj);
    EXPECT_EQ(send(obj, "autorelease"), obj);
    // No count is kept: after a retain and an autorelease the answer is still 1. The release on
    // the next line frees nothing either, as the object goes on answering sends below.
    EXPECT_EQ(send(obj, "retainCount"), 1u);
    EXPECT_EQ(send(obj, "release"), 0u);
    EXPECT_EQ(send(game_view, "retain"), game_view);  // +[C retain] reaches -[NSObject retain]
    EXPECT_EQ(send(game_view, "load"), 0u);

    // performSelector: with a selector the guest names by its own string.
    const uint32_t guest_name = put_cstr(0x7000, "sum:and:");
    // r2 is the object; r3 keeps what the send had there, the object again.
    EXPECT_EQ(send(obj, "performSelector:withObject:", {guest_name, 23}), 46u);
    put_method(game_view, "traced", kTraceImp);
    EXPECT_EQ(send(obj, "performSelector:", {sel("traced")}), obj);
    // The last traced word is the selector performed, so the method sees its own name and not
    // performSelector:.
    EXPECT_EQ(trace().back(), sel("traced"));

    const uint32_t description = send(obj, "description");
    EXPECT_EQ(qvx::nsstring_to_string(machine, description), qvx::describe_object(machine, obj));
}

TEST_F(Basic, TheApplicationAndThePool) {
    const uint32_t application_class = qvx::class_by_name(machine, "UIApplication");
    // sharedApplication answers what this field holds, so the test fills it before the first send.
    machine.objc.shared_application = instance_of(application_class);
    const uint32_t app = send(application_class, "sharedApplication");
    EXPECT_EQ(app, machine.objc.shared_application);
    EXPECT_EQ(send(app, "delegate"), 0u);
    // The delegate is kept as a plain word in app_delegate. 0x1234 is no object here, so the
    // setter must store it without looking behind it.
    EXPECT_EQ(send(app, "setDelegate:", {0x1234}), 0u);
    EXPECT_EQ(machine.objc.app_delegate, 0x1234u);
    EXPECT_EQ(send(app, "delegate"), 0x1234u);
    const uint32_t pool_class = qvx::class_by_name(machine, "NSAutoreleasePool");
    const uint32_t pool = send(send(pool_class, "alloc"), "init");
    EXPECT_EQ(send(pool, "drain"), 0u);
    // Sent to the class, not to a pool: the class row answers 0 as well.
    EXPECT_EQ(send(pool_class, "addObject:", {pool}), 0u);
    const uint32_t color = instance_of(qvx::class_by_name(machine, "UIColor"));
    // The init returns its receiver even when the coder is nil.
    EXPECT_EQ(send(color, "initWithCoder:", {0}), color);
    // An empty list means that each selector sent in this test found a method.
    EXPECT_TRUE(machine.objc.missing.empty());
}

}  // namespace
