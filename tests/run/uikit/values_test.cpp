// The value classes and the fixed device answers, sent through message
// dispatch on a machine of the test: numbers and their conversions,
// dictionaries, dates on a fixed wall clock, URLs, the device, screen,
// application and run-loop answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "uikit/device_answers.h"
#include "uikit/values.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;

// A double travels through a message as two argument words, low half first, so the sends here pass
// {low_word(x), high_word(x)}. For 1.0, whose bits are 0x3FF0000000000000, the low word is 0 and
// the high word 0x3FF00000.
uint32_t low_word(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d)); }
uint32_t high_word(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32); }
// The bit pattern of the float, not its value converted to an integer: 1.0f gives 0x3F800000.
// Float arguments and answers are compared as these words, so a match is exact.
uint32_t float_word(float f) { return std::bit_cast<uint32_t>(f); }

class Values : public UikitTest {
protected:
    // The f64 a message answered in r0 and r1.
    double send_double(uint32_t receiver, const std::string& name, std::vector<uint32_t> args = {}) {
        // The high half is read from r1 after the send, so r1 first gets a known junk value in
        // place of whatever an earlier call left there.
        cpu.r[1] = 0xDEADBEEF;
        const uint32_t low = send(receiver, name, std::move(args));
        // r[1] is read in a statement after the send because the message writes it. It is widened
        // to 64 bits first, since shifting a 32-bit value by 32 is undefined.
        return std::bit_cast<double>(uint64_t{cpu.r[1]} << 32 | low);
    }
    // An object that is no string gives a marker text, so a comparison with "" still tells an
    // empty string from something that is not a string.
    std::string text(uint32_t obj) { return qvx::nsstring_to_string(machine, obj).value_or("<not a string>"); }
    std::string class_of(uint32_t obj) { return qvx::class_name(machine, qvx::object_class(machine, obj)); }
    // Two calls with the same value must give two different handles; the key tests below depend on
    // that to show that numbers do not match by value.
    uint32_t number(double value) { return send(class_named("NSNumber"), "numberWithDouble:", {low_word(value), high_word(value)}); }
    uint32_t count(uint32_t dictionary) { return send(dictionary, "count"); }
    // Pairs are key first, object second, the reverse of the message argument order. The result is
    // a copy, so later messages cannot change it. Without a dictionary payload it is empty too, so
    // a test that must tell the two apart checks the payload itself.
    std::vector<std::pair<uint32_t, uint32_t>> pairs(uint32_t dictionary) {
        const auto* held = qvx::host_object_as<qvx::HostDictionary>(machine, dictionary);
        return held ? held->pairs : std::vector<std::pair<uint32_t, uint32_t>>{};
    }
};

TEST_F(Values, NumbersStoreTheirArgumentAndConvertBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // args holds the raw argument words, stored the double expected in the payload, and int_value
    // the one word expected from all five integer getters, signed and unsigned alike.
    struct Case {
        const char* selector;
        std::vector<uint32_t> args;
        double stored;
        uint32_t int_value;  // r0 of intValue
        uint32_t bool_value;
    };
    // Integers are truncated toward zero: -2.9 becomes -2, or 0xFFFFFFFE, and 5e9 leaves
    // 5000000000 - 4294967296 = 705032704 in the low word. The truth value comes from the stored
    // double and not from the integer, so 0.1f and -1e20 have integer word 0 but still answer 1,
    // and so does NaN.
    const Case cases[] = {
        {"numberWithInt:", {0xFFFFFFFB}, -5.0, 0xFFFFFFFB, 1},
        {"numberWithInteger:", {0}, 0.0, 0, 0},
        {"numberWithUnsignedInt:", {0xFFFFFFFF}, 4294967295.0, 0xFFFFFFFF, 1},
        {"numberWithUnsignedInteger:", {0x80000000}, 2147483648.0, 0x80000000, 1},
        // Beyond the 64-bit range the conversion saturates: all ones below,
        // the sign bit alone (low word 0) above.
        {"numberWithDouble:", {low_word(1e20), high_word(1e20)}, 1e20, 0xFFFFFFFF, 1},
        {"numberWithDouble:", {low_word(-1e20), high_word(-1e20)}, -1e20, 0, 1},
        // 5e9 fits in 64 bits: r0 holds its low 32.
        {"numberWithDouble:", {low_word(5e9), high_word(5e9)}, 5e9, 705032704, 1},
        {"numberWithDouble:", {low_word(-2.9), high_word(-2.9)}, -2.9, 0xFFFFFFFE, 1},
        {"numberWithDouble:", {low_word(nan), high_word(nan)}, nan, 0, 1},
        {"numberWithFloat:", {float_word(0.1f)}, static_cast<double>(0.1f), 0, 1},
        // The low byte only; char and bool are signed, unsigned char is not.
        {"numberWithChar:", {200}, -56.0, 0xFFFFFFC8, 1},
        {"numberWithUnsignedChar:", {200}, 200.0, 200, 1},
        {"numberWithUnsignedChar:", {0x1FF}, 255.0, 255, 1},
        {"numberWithBool:", {0x100}, 0.0, 0, 0},
        {"numberWithBool:", {1}, 1.0, 1, 1},
        {"numberWithShort:", {0xFFFF8000}, -32768.0, 0xFFFF8000, 1},
        {"numberWithLong:", {7}, 7.0, 7, 1},
    };
    for (const Case& c : cases) {
        // Several cases share a selector, so the first argument word is added to tell them apart
        // in a failure message.
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.args[0]));
        const uint32_t n = send(class_named("NSNumber"), c.selector, c.args);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(class_of(n), "NSNumber");
        // This pointer is borrowed from the machine and read again after the getters below, so
        // they must leave the payload in place.
        const auto* payload = qvx::host_object_as<qvx::HostNumber>(machine, n);
        ASSERT_NE(payload, nullptr);
        // NaN is unequal to itself, so EXPECT_EQ would fail even for a correct payload.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(payload->value));
        else
            EXPECT_EQ(payload->value, c.stored);
        // One expected word serves all five because each answers the low 32 bits of the same
        // 64-bit conversion. 1e20 saturates to 0x7FFFFFFFFFFFFFFF, whose low word is 0xFFFFFFFF;
        // -1e20 saturates to 0x8000000000000000, whose low word is 0.
        for (const char* getter : {"intValue", "longValue", "integerValue", "unsignedIntValue", "unsignedIntegerValue"})
            EXPECT_EQ(send(n, getter), c.int_value) << getter;
        EXPECT_EQ(send(n, "boolValue"), c.bool_value);
        // The answer is the stored double rounded to float, as bits in r0. 4294967295.0 has no
        // exact float and comes back as 4294967296.0f.
        EXPECT_EQ(send(n, "floatValue"), float_word(static_cast<float>(c.stored)));
        const double back = send_double(n, "doubleValue");
        // Comparing bits lets the NaN case pass and requires both words of the answer to be exact.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(payload->value));
    }
    // 0.1f comes back as its own bit pattern.
    EXPECT_EQ(send(send(class_named("NSNumber"), "numberWithFloat:", {float_word(0.1f)}), "floatValue"),
              float_word(0.1f));
    // An object without a number payload answers zeros.
    const uint32_t plain = string("12");
    // A nonzero r1 beforehand makes the last check meaningful: number_double_value has to write
    // the zero high word itself. The functions are called directly, so the string's class plays no
    // part in choosing the method.
    cpu.r[1] = 5;
    EXPECT_EQ(qvx::number_int_value(machine, cpu, {plain, sel("intValue"), 2}), 0u);
    EXPECT_EQ(qvx::number_double_value(machine, cpu, {plain, sel("doubleValue"), 2}), 0u);
    EXPECT_EQ(cpu.r[1], 0u);
}

TEST(NumberConversion, SaturatesTowardTheEnds) {
    // The literal is not representable as a double and rounds to 2^63, one above the largest
    // int64_t, so this is an out-of-range input. A plain cast of it would be undefined.
    EXPECT_EQ(qvx::number_to_int64(9223372036854775807.0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(qvx::number_to_int64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    // This is 2^63 - 1024, the largest double below 2^63, and it must convert exactly and not be
    // saturated.
    EXPECT_EQ(qvx::number_to_int64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(qvx::number_to_int64(-std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::min());
    // Truncation toward zero gives 0, where rounding down would give -1.
    EXPECT_EQ(qvx::number_to_int64(-0.5), 0);
}

TEST_F(Values, DictionaryKeysMatchByHandleOrStringText) {
    // The two "key" strings are separate objects with equal text, so a match between them can come
    // only from comparing text.
    const uint32_t a = string("key"), a_again = string("key"), other = string("kez");
    const uint32_t five = number(5), five_again = number(5);
    struct Case {
        uint32_t x, y;
        bool equal;
    };
    // Only strings get the text comparison. Two numbers of value 5 are different keys unless the
    // handle is the same, and two zero handles match as equal handles.
    const Case cases[] = {
        {a, a, true}, {a, a_again, true}, {a, other, false}, {five, five, true},
        {five, five_again, false}, {a, five, false}, {0, 0, true}, {a, 0, false},
    };
    // Each case runs in both orders because the comparison must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(qvx::dictionary_key_equal(machine, c.x, c.y), c.equal) << std::hex << c.x << " " << c.y;
        EXPECT_EQ(qvx::dictionary_key_equal(machine, c.y, c.x), c.equal) << std::hex << c.y << " " << c.x;
    }
}

TEST_F(Values, DictionaryWithObjectsAndKeysReadsPairsUpToNil) {
    const uint32_t dict_class = class_named("NSDictionary");
    const uint32_t one = number(1), two = number(2), three = number(3);
    // Arguments come as object then key, and a zero in the object position ends the list, so the
    // "d" after it is never taken as a key and the count is 3.
    const uint32_t d = send(dict_class, "dictionaryWithObjectsAndKeys:",
                            {one, string("a"), two, string("b"), three, string("c"), 0, string("d")});
    EXPECT_EQ(class_of(d), "NSDictionary");
    EXPECT_EQ(count(d), 3u);
    // A different string object of the same text finds its entry; a number
    // key of equal value is another key.
    EXPECT_EQ(send(d, "objectForKey:", {string("b")}), two);
    EXPECT_EQ(send(d, "objectForKey:", {string("d")}), 0u);
    // The key and the lookup are separate number objects of value 7, so nothing is found.
    const uint32_t by_number = send(dict_class, "dictionaryWithObjectsAndKeys:", {one, number(7), 0});
    EXPECT_EQ(send(by_number, "objectForKey:", {number(7)}), 0u);

    // A key given twice gives two pairs; the first is found.
    const uint32_t twice = send(dict_class, "dictionaryWithObjectsAndKeys:", {one, string("k"), two, string("k"), 0});
    EXPECT_EQ(count(twice), 2u);
    EXPECT_EQ(send(twice, "objectForKey:", {string("k")}), one);

    // A list without its nil stops after 101 pairs.
    std::vector<uint32_t> words;
    // 120 pairs without a zero word, so only the limit can end the reading. The words are plain
    // numbers and not objects, which is why the result is checked by comparing handles.
    for (uint32_t i = 0; i < 120; ++i) {
        words.push_back(0x10000 + i);  // objects
        words.push_back(0x20000 + i);  // keys
    }
    const uint32_t long_list = send(dict_class, "dictionaryWithObjectsAndKeys:", words);
    const auto kept = pairs(long_list);
    // Pairs 0 to 100 are kept, so the last has key 0x20064 and object 0x10064. The assertion stops
    // the test before front() and back() could read an empty vector.
    ASSERT_EQ(kept.size(), 101u);
    EXPECT_EQ(kept.front(), std::make_pair(0x20000u, 0x10000u));
    EXPECT_EQ(kept.back(), std::make_pair(0x20000u + 100, 0x10000u + 100));

    // No pairs at all.
    EXPECT_EQ(count(send(dict_class, "dictionaryWithObjectsAndKeys:", {0})), 0u);

    const uint32_t single = send(dict_class, "dictionaryWithObject:forKey:", {three, string("only")});
    EXPECT_EQ(class_of(single), "NSDictionary");
    EXPECT_EQ(send(single, "objectForKey:", {string("only")}), three);
    EXPECT_EQ(count(single), 1u);
}

TEST_F(Values, MutableDictionarySetAndRemove) {
    // +dictionary of NSDictionary is mutable, and so is +dictionary through
    // NSMutableDictionary's superclass.
    for (const char* cls : {"NSDictionary", "NSMutableDictionary"}) {
        for (const char* selector : {"dictionary", "dictionaryWithCapacity:"}) {
            // This skips one of the four pairings, leaving +dictionary on both classes and
            // +dictionaryWithCapacity: on NSMutableDictionary.
            if (std::string(cls) == "NSDictionary" && std::string(selector) == "dictionaryWithCapacity:") continue;
            SCOPED_TRACE(std::string(cls) + " " + selector);
            // Both selectors are sent the 16. It is a capacity for one and an unused extra word
            // for the other, and in neither case does it affect the count.
            const uint32_t d = send(class_named(cls), selector, {16});
            EXPECT_EQ(class_of(d), "NSMutableDictionary");
            EXPECT_EQ(count(d), 0u);
            // A send that found no method would be recorded here, so an empty record shows that
            // each selector was resolved.
            EXPECT_TRUE(machine.objc.missing.empty());
        }
    }
    const uint32_t d = send(class_named("NSDictionary"), "dictionary");
    const uint32_t ka = string("a"), kb = string("b"), kc = string("c");
    const uint32_t v1 = number(1), v2 = number(2), v3 = number(3), v4 = number(4);
    EXPECT_EQ(send(d, "setObject:forKey:", {v1, ka}), 0u);
    send(d, "setObject:forKey:", {v2, kb});
    send(d, "setObject:forKey:", {v3, kc});
    // Replacing "a" through another string of that text moves it to the end.
    const uint32_t ka_again = string("a");
    send(d, "setObject:forKey:", {v4, ka_again});
    EXPECT_EQ(count(d), 3u);
    // The old pair is dropped and the new one appended, so the stored key is now ka_again's
    // handle. The lookup with ka below still finds v4, by text.
    EXPECT_EQ(pairs(d), (std::vector<std::pair<uint32_t, uint32_t>>{{kb, v2}, {kc, v3}, {ka_again, v4}}));
    EXPECT_EQ(send(d, "objectForKey:", {ka}), v4);

    EXPECT_EQ(send(d, "removeObjectForKey:", {string("b")}), 0u);
    EXPECT_EQ(pairs(d), (std::vector<std::pair<uint32_t, uint32_t>>{{kc, v3}, {ka_again, v4}}));
    // Removing an absent key changes nothing and leaves both pairs.
    send(d, "removeObjectForKey:", {string("missing")});
    EXPECT_EQ(count(d), 2u);

    // Every pair of a key given twice goes with one remove.
    const uint32_t twice = object(class_named("NSMutableDictionary"));
    // The payload is written directly because setObject:forKey: replaces an equal key and so could
    // not produce the duplicate.
    qvx::store_host_object(machine, twice, qvx::HostDictionary{{{string("k"), v1}, {string("k"), v2}, {kc, v3}}});
    send(twice, "removeObjectForKey:", {string("k")});
    EXPECT_EQ(pairs(twice), (std::vector<std::pair<uint32_t, uint32_t>>{{kc, v3}}));

    // What dictionaryWithObjectsAndKeys: makes is not mutable.
    const uint32_t fixed = send(class_named("NSDictionary"), "dictionaryWithObjectsAndKeys:", {v1, ka, 0});
    // The send does not stop the run: the missing method is recorded under the receiver's class,
    // and the dictionary keeps its pair.
    send(fixed, "removeObjectForKey:", {ka});
    EXPECT_TRUE(machine.objc.missing.contains("-[NSDictionary removeObjectForKey:]"));
    EXPECT_EQ(count(fixed), 1u);
}

TEST_F(Values, DictionaryMethodsOnOtherReceivers) {
    // object() makes an instance that has had no init, so it holds no dictionary until a mutation
    // or an init gives it one.
    const uint32_t dictionary_object = object(class_named("NSMutableDictionary"));
    // No payload yet: nothing counted or found.
    EXPECT_EQ(count(dictionary_object), 0u);
    EXPECT_EQ(send(dictionary_object, "objectForKey:", {string("a")}), 0u);
    // init and initWithCapacity: give an empty dictionary and answer the receiver.
    const uint32_t v = number(1);
    // Storing into the object without a payload creates the dictionary. The entry is needed so
    // that the init messages below have something to empty.
    send(dictionary_object, "setObject:forKey:", {v, string("a")});
    EXPECT_EQ(count(dictionary_object), 1u);
    EXPECT_EQ(send(dictionary_object, "initWithCapacity:", {8}), dictionary_object);
    EXPECT_EQ(count(dictionary_object), 0u);
    send(dictionary_object, "setObject:forKey:", {v, string("a")});
    EXPECT_EQ(send(dictionary_object, "init"), dictionary_object);
    EXPECT_EQ(count(dictionary_object), 0u);

    // A mutation turns a receiver with another payload into a dictionary.
    const uint32_t s = object(class_named("NSMutableDictionary"));
    // A number payload stands where a dictionary is expected. Removing has nothing to remove, yet
    // it still leaves an empty dictionary in its place.
    qvx::store_host_object(machine, s, qvx::HostNumber{3.0});
    send(s, "removeObjectForKey:", {string("x")});
    ASSERT_NE(qvx::host_object_as<qvx::HostDictionary>(machine, s), nullptr);
    EXPECT_EQ(count(s), 0u);
    // Storing the string replaces the dictionary just made, so the set starts from a foreign
    // payload again and ends with exactly one pair.
    qvx::store_host_object(machine, s, qvx::HostString{"text"});
    send(s, "setObject:forKey:", {v, string("x")});
    EXPECT_EQ(pairs(s).size(), 1u);
    EXPECT_EQ(send(s, "objectForKey:", {string("x")}), v);
}

TEST_F(Values, DatesReadTheWallClock) {
    // Nanoseconds since 1970: 1'700'000'000'250'000'000 is 1700000000.25 seconds. The test keeps
    // its own shared pointer so that it can move the clock after handing it to the machine.
    auto wall = std::make_shared<qvx::FixedWallClock>(1'700'000'000'250'000'000);
    machine.app.wall_clock = wall;
    const uint32_t date_class = class_named("NSDate");
    const uint32_t earlier = send(date_class, "date");
    EXPECT_EQ(class_of(earlier), "NSDate");
    EXPECT_DOUBLE_EQ(send_double(earlier, "timeIntervalSince1970"), 1700000000.25);
    // The reference date is the start of 2001, 978307200 seconds after 1970, which makes this
    // 721692800.25. The class method below answers the same because the clock has not moved.
    EXPECT_DOUBLE_EQ(send_double(earlier, "timeIntervalSinceReferenceDate"), 1700000000.25 - 978307200.0);
    EXPECT_DOUBLE_EQ(send_double(date_class, "timeIntervalSinceReferenceDate"), 1700000000.25 - 978307200.0);

    // A date keeps the time of its creation, so moving the clock leaves `earlier` where it was.
    // Differences are receiver minus argument: later - earlier is 1, and earlier - now is -1.
    wall->nanoseconds += 1'000'000'000;
    const uint32_t later = send(date_class, "date");
    EXPECT_DOUBLE_EQ(send_double(later, "timeIntervalSinceDate:", {earlier}), 1.0);
    EXPECT_DOUBLE_EQ(send_double(earlier, "timeIntervalSinceDate:", {later}), -1.0);
    EXPECT_DOUBLE_EQ(send_double(earlier, "timeIntervalSinceNow"), -1.0);
    EXPECT_DOUBLE_EQ(send_double(later, "timeIntervalSinceNow"), 0.0);

    // Without a date payload a receiver or an argument counts as the
    // reference date itself.
    const uint32_t no_date = string("x");
    // A bare date holds 0 relative to 2001, which is 978307200 when counted from 1970.
    EXPECT_DOUBLE_EQ(send_double(object(date_class), "timeIntervalSince1970"), 978307200.0);
    EXPECT_DOUBLE_EQ(send_double(object(date_class), "timeIntervalSinceReferenceDate"), 0.0);
    EXPECT_DOUBLE_EQ(send_double(later, "timeIntervalSinceDate:", {no_date}), 1700000001.25 - 978307200.0);

    // A clock before 1970 counts as 1970.
    wall->nanoseconds = -5'000'000'000;
    // The negative clock is clamped to Unix time 0, and 0 - 978307200 gives this value.
    EXPECT_DOUBLE_EQ(send_double(date_class, "timeIntervalSinceReferenceDate"), -978307200.0);
    EXPECT_DOUBLE_EQ(send_double(send(date_class, "date"), "timeIntervalSince1970"), 0.0);
}

TEST_F(Values, TheSystemWallClockIsUnixTime) {
    // date_now counts from the reference date, so the offset is added back to get Unix time. The
    // system clock is read again for the comparison, hence the tolerance of 5 seconds.
    const double since_1970 = qvx::date_now(machine) + qvx::kReferenceDateSince1970;
    const double expected = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(since_1970, expected, 5.0);
}

TEST_F(Values, UrlsArePlainStrings) {
    const uint32_t url_class = class_named("NSURL");
    for (const char* selector : {"URLWithString:", "fileURLWithPath:"}) {
        SCOPED_TRACE(selector);
        const uint32_t path = string("Movies/intro.m4v");
        const uint32_t url = send(url_class, selector, {path});
        // The URL is a new string object with the path's text, so its handle differs from the
        // argument's even though the text is equal. No scheme is added for fileURLWithPath:
        // either.
        EXPECT_NE(url, path);
        EXPECT_EQ(text(url), "Movies/intro.m4v");
        EXPECT_EQ(class_of(url), "NSString");
        // A number or nil as the argument still gives a string, with empty text, and not nil.
        EXPECT_EQ(text(send(url_class, selector, {number(1)})), "");
        EXPECT_EQ(text(send(url_class, selector, {0})), "");
    }
}

TEST_F(Values, DeviceAnswers) {
    const uint32_t device = send(class_named("UIDevice"), "currentDevice");
    const std::pair<const char*, const char*> strings[] = {
        {"name", "iPhone"},           {"model", "iPhone"},          {"localizedModel", "iPhone"},
        {"systemName", "iPhone OS"}, {"systemVersion", "4.2.1"},
        {"uniqueIdentifier", "0000000000000000000000000000000000000000"},
    };
    for (const auto& [selector, expected] : strings) {
        const uint32_t first = send(device, selector);
        EXPECT_EQ(text(first), expected) << selector;
        // A new string object on every call.
        EXPECT_NE(send(device, selector), first) << selector;
    }
    EXPECT_EQ(text(send(device, "uniqueIdentifier")).size(), 40u);
    // The orientation is derived from the game's package path, so the test checks its range, 1 to
    // 4, and then that the device gives the same answer.
    const uint32_t orientation = qvx::interface_orientation(machine.game_package_path);
    EXPECT_GE(orientation, 1u);
    EXPECT_LE(orientation, 4u);
    EXPECT_EQ(send(device, "orientation"), orientation);
    EXPECT_EQ(send(device, "beginGeneratingDeviceOrientationNotifications"), 0u);
    EXPECT_TRUE(machine.objc.missing.empty());
}

TEST_F(Values, ScreenAnswersWhateverTheWindow) {
    const uint32_t screen = send(class_named("UIScreen"), "mainScreen");
    for (const char* selector : {"bounds", "applicationFrame"}) {
        SCOPED_TRACE(selector);
        const uint32_t result = 0x9000;
        // The four result words start as junk, so a field left unwritten shows up. The word after
        // them is a guard: a rectangle is 16 bytes and must not reach it.
        for (uint32_t i = 0; i < 4; ++i) put_word(result + 4 * i, 0xAAAAAAAA);
        put_word(result + 16, 0x55555555);
        // A structure send shifts the registers by one: r0 is the result address, r1 the receiver
        // and r2 the selector.
        cpu.r[0] = result;
        cpu.r[1] = screen;
        cpu.r[2] = sel(selector);
        qvx::msg_send(machine, cpu, qvx::SendMode::Stret);
        EXPECT_EQ(cpu.r[0], result);
        const float expected[4] = {0, 0, 320, 480};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(result + 4 * i), float_word(expected[i])) << i;
        EXPECT_EQ(word(result + 16), 0x55555555u);
    }
    // A single float is no structure result: it comes back as bits in r0 from an ordinary send.
    EXPECT_EQ(send(screen, "scale"), float_word(1.0f));
}

TEST_F(Values, ApplicationWindowsAndOrientation) {
    const uint32_t app = object(class_named("UIApplication"));
    // The array is asked for on each call because its content follows key_window: empty while that
    // is 0, one element once it is set.
    auto windows_count = [&] {
        const uint32_t array = send(app, "windows");
        EXPECT_EQ(class_of(array), "NSArray");
        return send(array, "count");
    };
    EXPECT_EQ(send(app, "keyWindow"), 0u);
    EXPECT_EQ(windows_count(), 0u);
    const uint32_t window = object(class_named("UIWindow"));
    // Set directly in the application state, so the answers are tested without any window message.
    machine.app.key_window = window;
    EXPECT_EQ(send(app, "keyWindow"), window);
    EXPECT_EQ(windows_count(), 1u);
    EXPECT_EQ(send(send(app, "windows"), "objectAtIndex:", {0}), window);
    EXPECT_EQ(send(app, "statusBarOrientation"), qvx::interface_orientation(machine.game_package_path));
    // 0 is UIKit's active state.
    EXPECT_EQ(send(app, "applicationState"), 0u);
    EXPECT_EQ(send(app, "setStatusBarHidden:animated:", {1, 0}), 0u);
}

TEST_F(Values, CfRunLoopIsTheSharedRunLoop) {
    const uint32_t run_loop_class = class_named("NSRunLoop");
    // Before any shared run loop: the receiver.
    const uint32_t loose = object(run_loop_class);
    EXPECT_EQ(send(loose, "getCFRunLoop"), loose);
    const uint32_t shared = send(run_loop_class, "mainRunLoop");
    EXPECT_EQ(send(run_loop_class, "currentRunLoop"), shared);
    EXPECT_EQ(send(shared, "getCFRunLoop"), shared);
    // Of the receiver and the shared object, the greater address.
    EXPECT_EQ(send(loose, "getCFRunLoop"), std::max(loose, shared));
    // A second loose object, made after the shared one, so the comparison is tried with objects
    // created on either side of it. std::max keeps the check independent of the addresses handed
    // out.
    const uint32_t later = object(run_loop_class);
    EXPECT_EQ(send(later, "getCFRunLoop"), std::max(later, shared));
}

TEST_F(Values, PerformAfterDelayIsNeverPerformed) {
    // Gives the selector a recorder, so a delivery would appear in `received`.
    answer(test_class, "later");
    const uint32_t listener = object(test_class);
    EXPECT_EQ(send(listener, "performSelector:withObject:afterDelay:", {sel("later"), 0, 0}), 0u);
    EXPECT_TRUE(received.empty());
    // No timer is queued, so a later turn of the run loop has nothing to fire for this message.
    EXPECT_TRUE(machine.app.timers.empty());
    // The selector works when sent itself, so the recorder would see it.
    send(listener, "later");
    EXPECT_EQ(received.size(), 1u);
}

}  // namespace
