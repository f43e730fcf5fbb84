// The property-list reader: every kind of value from binary and XML lists
// that libplist writes, keyed-archive references in both forms, and lists
// built here byte by byte that nest too deeply, expand too far or are
// damaged, each refused with its cause and without a crash.
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ipa/property_list.h"

namespace {

using qvx::PlistValue;
using Kind = qvx::PlistValue::Kind;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// libplist allocates the output and leaves it to the caller, so the bytes are copied into the
// vector before the buffer is freed. The tree itself is untouched and can be written again in the
// other form.
std::vector<uint8_t> written(plist_t root, bool binary) {
    char* out = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    return bytes;
}

// A binary list of the given objects (each already encoded, references one
// byte wide), the top object first unless said otherwise.
std::vector<uint8_t> binary_list(const std::vector<std::vector<uint8_t>>& objects, uint64_t top = 0,
                                 uint64_t count_override = 0) {
    // The signature takes 8 bytes, so the first object lies at offset 8. For the single object
    // {0x10, 1} the table starts at 10, the trailer at 14, and the list is 46 bytes long.
    std::vector<uint8_t> out = bytes_of("bplist00");
    std::vector<uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    const uint64_t table = out.size();
    // Offsets are big-endian, so the shifts run 24, 16, 8, 0.
    for (uint32_t off : offsets)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(off >> s));
    std::vector<uint8_t> trailer(32, 0);
    // Both sizes must agree with the bytes written: the loop above emits 4-byte offsets and
    // array_of emits 4-byte references. Changing one side alone makes each list here unreadable.
    trailer[6] = 4;  // offset size
    trailer[7] = 4;  // reference size
    auto put64 = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) trailer[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    };
    // Zero stands for the real count, so a caller can claim too many objects but cannot claim
    // none.
    put64(8, count_override ? count_override : objects.size());
    put64(16, top);
    put64(24, table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// An array of the given references (fewer than 15), references 4 bytes wide.
std::vector<uint8_t> array_of(const std::vector<uint32_t>& refs) {
    // The low four bits of the marker hold the count. The value 15 there means that the count
    // follows as an integer object, which is why this helper stops at 14.
    std::vector<uint8_t> o{static_cast<uint8_t>(0xA0 | refs.size())};
    for (uint32_t r : refs)
        for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(r >> s));
    return o;
}

// n arrays, each holding the next; the last holds the integer 7.
std::vector<uint8_t> nested_binary(uint32_t n) {
    std::vector<std::vector<uint8_t>> objects;
    // References are object indices, so array i points at i + 1. For n = 2 the objects are [1],
    // [2] and the integer 7.
    for (uint32_t i = 0; i < n; ++i) objects.push_back(array_of({i + 1}));
    // 0x10 marks an integer of one byte, and 7 is that byte.
    objects.push_back({0x10, 7});
    return binary_list(objects);
}

// Each odd level puts an empty array before the one it opens, so a self-closed tag must not add to
// the depth. For n = 2 the body is an array holding an empty array and then an array holding 7. A
// depth count that took in the tag inside the comment would come out one too high and refuse the
// list at the limit.
std::string nested_xml(uint32_t n) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n<!-- <array> in a comment counts for nothing -->\n<plist version=\"1.0\">";
    for (uint32_t i = 0; i < n; ++i) xml += i % 2 ? "<array/><array>" : "<array>";
    xml += "<integer>7</integer>";
    for (uint32_t i = 0; i < n; ++i) xml += "</array>";
    return xml + "</plist>\n";
}

// Follows the last item because nested_xml puts the deeper array after the empty one. For n = 2 it
// counts the outer array, then the inner one, and stops at the integer with 2. The loop needs no
// recursion, and an empty array ends it uncounted.
uint32_t depth_of(const PlistValue& v) {
    uint32_t d = 0;
    for (const PlistValue* p = &v; p->kind == Kind::Array && !p->items.empty(); p = &p->items.back()) ++d;
    return d;
}

TEST(PropertyList, EveryKindFromBothForms) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "name", plist_new_string("Tarn"));
    // libplist takes the value as unsigned, so -5 goes in as its 64-bit two's complement pattern
    // and must come back signed.
    plist_dict_set_item(root, "negative", plist_new_uint(static_cast<uint64_t>(-5)));
    plist_dict_set_item(root, "real", plist_new_real(1.5));
    plist_dict_set_item(root, "yes", plist_new_bool(1));
    // The zero byte in the middle shows that data is carried by its length and doesn't end at a
    // NUL.
    plist_dict_set_item(root, "bytes", plist_new_data("\x01\x00\x02", 3));
    plist_dict_set_item(root, "when", plist_new_date(100, 0));
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("a"));
    plist_array_append_item(list, plist_new_dict());
    // The dictionary takes over each node set in it, and the array each node appended, so freeing
    // the root releases the whole tree.
    plist_dict_set_item(root, "list", list);
    // A plain value after a nested container shows that the reader returns to the outer dictionary
    // and carries on with the next key.
    plist_dict_set_item(root, "after", plist_new_string("last"));

    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        auto parsed = qvx::parse_property_list(written(root, binary));
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const PlistValue& v = *parsed;
        ASSERT_EQ(v.kind, Kind::Dictionary);
        // Keys keep the order in which they were set, in both forms.
        EXPECT_EQ(v.keys, (std::vector<std::string>{"name", "negative", "real", "yes", "bytes", "when", "list", "after"}));
        EXPECT_EQ(qvx::plist_find(v, "name")->text, "Tarn");
        const PlistValue* negative = qvx::plist_find(v, "negative");
        EXPECT_EQ(negative->kind, Kind::Integer);
        EXPECT_TRUE(negative->fits_int64);
        EXPECT_EQ(negative->integer, -5);
        EXPECT_EQ(qvx::plist_find(v, "real")->real, 1.5);
        EXPECT_TRUE(qvx::plist_find(v, "yes")->boolean);
        EXPECT_EQ(qvx::plist_find(v, "bytes")->data, (std::vector<uint8_t>{1, 0, 2}));
        EXPECT_EQ(qvx::plist_find(v, "when")->kind, Kind::Date);
        EXPECT_EQ(qvx::plist_find(v, "when")->real, 100.0);  // XML keeps whole seconds
        const PlistValue* items = qvx::plist_find(v, "list");
        ASSERT_EQ(items->items.size(), 2u);
        EXPECT_EQ(items->items[1].kind, Kind::Dictionary);
        EXPECT_EQ(qvx::plist_find(v, "missing"), nullptr);
        EXPECT_EQ(qvx::plist_find(*items, "a"), nullptr);  // not a dictionary
    }
    plist_free(root);
}

TEST(PropertyList, KeyedArchiveReferencesInBothForms) {
    // Binary: a UID. XML: the one-key CF$UID dictionary; a dictionary with
    // more keys stays a dictionary.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "ref", plist_new_uid(3));
    auto binary = qvx::parse_property_list(written(root, true));
    ASSERT_TRUE(binary.ok()) << binary.error();
    EXPECT_EQ(qvx::plist_find(*binary, "ref")->kind, Kind::Uid);
    EXPECT_EQ(qvx::plist_find(*binary, "ref")->uid, 3u);
    plist_free(root);

    auto xml = qvx::parse_property_list(bytes_of(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>ref</key><dict><key>CF$UID</key><integer>12</integer></dict>
<key>two</key><dict><key>CF$UID</key><integer>1</integer><key>x</key><true/></dict>
</dict></plist>)"));
    ASSERT_TRUE(xml.ok()) << xml.error();
    EXPECT_EQ(qvx::plist_find(*xml, "ref")->kind, Kind::Uid);
    EXPECT_EQ(qvx::plist_find(*xml, "ref")->uid, 12u);
    EXPECT_EQ(qvx::plist_find(*xml, "two")->kind, Kind::Dictionary);
}

TEST(PropertyList, IntegersAboveTheSignedRangeAreMarked) {
    auto xml = qvx::parse_property_list(bytes_of(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><integer>18446744073709551615</integer><integer>-1</integer></array></plist>)"));
    ASSERT_TRUE(xml.ok()) << xml.error();
    // 18446744073709551615 is 2^64 - 1, whose 64 bits are the same as those of -1. The flag alone
    // tells the two apart, and the integer stays 0 when it is false.
    EXPECT_FALSE(xml->items[0].fits_int64);
    EXPECT_EQ(xml->items[0].integer, 0);
    EXPECT_TRUE(xml->items[1].fits_int64);
    EXPECT_EQ(xml->items[1].integer, -1);
}

TEST(PropertyList, NestingIsBoundedBeforeLibplistParses) {
    // The message spells the limit out while the cases use kPlistMaxDepth, so a new limit needs
    // this text changed too.
    const std::string too_deep = "property list nested deeper than 128";
    struct Case {
        uint32_t levels;
        bool accepted;
    };
    // Depth counts containers: at the limit the innermost array still holds an integer, and that
    // is accepted. One more array is refused. With 100000 levels, a recursive parser could exhaust
    // the stack, so the refusal has to come before such a parse.
    for (Case c : {Case{1, true}, Case{qvx::kPlistMaxDepth, true}, Case{qvx::kPlistMaxDepth + 1, false},
                   Case{100000, false}}) {
        SCOPED_TRACE(c.levels);
        auto binary = qvx::parse_property_list(nested_binary(c.levels));
        auto xml = qvx::parse_property_list(bytes_of(nested_xml(c.levels)));
        if (c.accepted) {
            ASSERT_TRUE(binary.ok()) << binary.error();
            ASSERT_TRUE(xml.ok()) << xml.error();
            EXPECT_EQ(depth_of(*binary), c.levels);
            EXPECT_EQ(depth_of(*xml), c.levels);
        } else {
            ASSERT_FALSE(binary.ok());
            EXPECT_EQ(binary.error(), too_deep);
            ASSERT_FALSE(xml.ok());
            EXPECT_EQ(xml.error(), too_deep);
        }
    }
}

TEST(PropertyList, SharedReferencesAreWalkedOnceAndBounded) {
    // Each array holds the next one twice: libplist copies a shared object
    // out for every reference, so 40 levels would be 2^40 values.
    std::vector<std::vector<uint8_t>> objects;
    const uint32_t n = 40;
    for (uint32_t i = 0; i < n; ++i) objects.push_back(array_of({i + 1, i + 1}));
    objects.push_back({0x10, 7});
    // The list is only 566 bytes, its 40 levels are below the depth limit and nothing refers back,
    // so the number of values after expansion is the sole reason to refuse it.
    auto wide = qvx::parse_property_list(binary_list(objects));
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(), "damaged binary property list (expands to too many values)");

    // A few levels of the same shape are fine.
    objects.erase(objects.begin(), objects.begin() + (n - 5));
    // Erasing 35 of the 41 objects leaves five arrays and the integer, but the arrays still hold
    // their old indices, from 36 up. They are rebuilt to point at the new places; the list now
    // expands to 2^5 = 32 copies of the 7.
    for (uint32_t i = 0; i < 5; ++i) objects[i] = array_of({i + 1, i + 1});
    auto narrow = qvx::parse_property_list(binary_list(objects));
    ASSERT_TRUE(narrow.ok()) << narrow.error();
    EXPECT_EQ(narrow->items.size(), 2u);
}

TEST(PropertyList, DamagedListsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    std::vector<uint8_t> truncated = nested_binary(3);
    // The signature survives, so the bytes still pass for a binary list, but 20 is less than the
    // 40 that signature and trailer need together.
    truncated.resize(20);
    std::vector<uint8_t> bad_sizes = nested_binary(2);
    // The trailer is the last 32 bytes, so 26 from the end is its byte 6, the offset size.
    bad_sizes[bad_sizes.size() - 26] = 0;  // offset size 0
    // The marker 0xAF says an integer with the count follows, and 0x13 announces 2^3 = 8 bytes for
    // it. The object ends there, so those bytes would come from the offset table and trailer.
    std::vector<uint8_t> long_array{0xAF, 0x13};  // a count whose 8 bytes run off
    // Each binary case breaks one thing, so that its own check is the one to answer. One object
    // allows only index 0, which rules out a top of 5 and a reference to 9. A count of 1000 needs
    // 4000 table bytes where 4 exist. Two arrays holding each other form a loop from 0 to 1 and
    // back. The marker 0xA5 promises five references, 20 bytes, where the object has two.
    const std::vector<Case> cases = {
        {"not a list", bytes_of("hello"), "not a property list"},
        {"empty", {}, "not a property list"},
        {"truncated", truncated, "damaged binary property list (too short)"},
        {"trailer sizes", bad_sizes, "damaged binary property list (bad trailer)"},
        {"top past the table", binary_list({{0x10, 1}}, 5), "damaged binary property list (bad trailer)"},
        {"more objects than the table holds", binary_list({{0x10, 1}}, 0, 1000),
         "damaged binary property list (bad trailer)"},
        {"reference past the table", binary_list({array_of({9})}),
         "damaged binary property list (a reference past the object table)"},
        {"holds itself", binary_list({array_of({1}), array_of({0})}),
         "damaged binary property list (a container holds itself)"},
        {"count past the end", binary_list({long_array}), "damaged binary property list (a bad element count)"},
        {"elements past the end", binary_list({{0xA5, 0, 0}}),
         "damaged binary property list (elements run past the object table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = qvx::parse_property_list(c.bytes);
        ASSERT_FALSE(parsed.ok());
        // The exact text is compared because a list refused for another cause would otherwise pass
        // unnoticed.
        EXPECT_EQ(parsed.error(), c.error);
    }
}

}  // namespace
