// The two NIB readers: archives that tests/tools/make-nib writes from a JSON
// description in each form (every value kind, tables past 127 entries whose
// numbers take two bytes), one damaged binary archive per check, and the
// keyed-archive rules on lists built here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "ipa/property_list.h"
#include "objc/nib_archive.h"
#include "test_support.h"

namespace {

using qvx::NibData;
using qvx::NibNil;
using qvx::NibObject;
using qvx::NibObjectRef;
using qvx::NibValue;
using qvx::PlistValue;
using qvx::testing::TempDir;
using Kind = PlistValue::Kind;

// Runs the Python make-nib tool on description and gives back the file it wrote. The checks are
// EXPECT because ASSERT needs a function returning void, so a failed run is reported with the
// tool's output and the caller still goes on with whatever was read.
std::vector<uint8_t> make_nib(const std::string& description, const std::string& form) {
    TempDir dir("make-nib");
    EXPECT_TRUE(qvx::testing::write_file_text(dir / "nib.json", description));
    const auto run = qvx::testing::run_process({QVX_PYTHON3, std::string(QVX_TEST_TOOLS_DIR) + "/make-nib",
                                                (dir / "nib.json").string(), (dir / "out.nib").string(), "--form", form});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return qvx::testing::read_file_bytes((dir / "out.nib").string());
}

// The objects of either form.
qvx::Result<std::vector<NibObject>> read_nib(const std::vector<uint8_t>& bytes) {
    // The binary reader goes first, and its error is dropped when it refuses the bytes: what a
    // caller sees then comes from the property-list or keyed-archive step. Tests that check the
    // binary reader's own messages call parse_nib_archive directly.
    auto binary = qvx::parse_nib_archive(bytes);
    if (binary.ok()) return binary;
    auto plist = qvx::parse_property_list(bytes);
    if (!plist.ok()) return std::move(plist).take_error();
    return qvx::keyed_archive_objects(*plist);
}

// Finds the first value under key, or null when there is none. Keys can repeat within an object
// (UINibEncoderEmptyKey does), so lists are checked by comparing the whole values vector instead.
// The pointer leads into o and lasts only as long as o's values do.
const NibValue* value_of(const NibObject& o, const std::string& key) {
    for (const auto& [k, v] : o.values)
        if (k == key) return &v;
    return nullptr;
}

// Builds the data value expected for a rectangle or point: one byte of value 6, then each float's
// four bytes in host order. The braces in d{6} make one element, not six. Four floats give 1 + 16
// = 17 bytes, two give 9.
NibData floats(std::initializer_list<float> fs) {
    NibData d{6};
    for (float f : fs) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        d.insert(d.end(), b, b + 4);
    }
    return d;
}
// The text's bytes alone, with no terminating zero.
NibData bytes(const std::string& s) { return NibData(s.begin(), s.end()); }

const char* kEveryKind = R"({"objects": [
  {"class": "NSObject", "values": [["UINibObjectsKey", {"ref": 1}]]},
  {"class": "Thing", "values": [
    ["i8", {"int8": -5}], ["i16", {"int16": -300}], ["i32", {"int32": 100000}], ["i64", {"int64": -4294967303}],
    ["yes", true], ["no", false], ["f", {"float": 1.5}], ["d", {"double": 2.75}], ["data", {"hex": "00ff10"}],
    ["nil", null], ["self", {"ref": 1}], ["name", {"ref": 2}], ["frame", {"rect": [0, 0, 320, 480]}],
    ["at", {"point": [-1.5, 2e3]}]]},
  {"class": "NSString", "values": [["NS.bytes", {"data": "caf\u00e9"}]]}
]})";

TEST(NibArchive, EveryValueKindInEachForm) {
    const std::vector<uint8_t> binary_bytes = make_nib(kEveryKind, "binary");
    auto binary = qvx::parse_nib_archive(binary_bytes);
    ASSERT_TRUE(binary.ok()) << binary.error();
    ASSERT_EQ(binary->size(), 3u);
    const NibObject& thing = (*binary)[1];
    EXPECT_EQ(thing.class_name, "Thing");
    // The C++ type of each literal matters as much as its number: int8_t{-5} does not equal an
    // int64_t of -5, so this also checks that the binary form keeps each width, and float apart
    // from double. The order must match the description's.
    const std::vector<std::pair<std::string, NibValue>> expected = {
        {"i8", int8_t{-5}},         {"i16", int16_t{-300}},     {"i32", int32_t{100000}},
        {"i64", int64_t{-4294967303}}, {"yes", true},           {"no", false},
        {"f", 1.5f},                {"d", 2.75},                {"data", NibData{0, 0xff, 0x10}},
        {"nil", NibNil{}},          {"self", NibObjectRef{1}},  {"name", NibObjectRef{2}},
        {"frame", floats({0, 0, 320, 480})}, {"at", floats({-1.5f, 2000})}};
    EXPECT_EQ(thing.values, expected);
    EXPECT_EQ((*binary)[2].class_name, "NSString");
    EXPECT_EQ((*binary)[2].values[0].second, NibValue{bytes("caf\xc3\xa9")});

    // Keyed archives: integers are 64-bit, reals double, and the rectangle
    // and point texts read as the binary form's float data.
    for (const char* form : {"keyed-binary", "keyed-xml"}) {
        // Names the form in any failure below, as both passes run the same checks.
        SCOPED_TRACE(form);
        auto keyed = read_nib(make_nib(kEveryKind, form));
        ASSERT_TRUE(keyed.ok()) << keyed.error();
        const NibObject& k = (*keyed)[1];
        EXPECT_EQ(k.class_name, "Thing");
        EXPECT_EQ(*value_of(k, "i8"), NibValue{int64_t{-5}});
        EXPECT_EQ(*value_of(k, "i64"), NibValue{int64_t{-4294967303}});
        // A boolean has to stay one and not turn into the integer 1.
        EXPECT_EQ(*value_of(k, "yes"), NibValue{true});
        EXPECT_EQ(*value_of(k, "f"), NibValue{1.5});
        EXPECT_EQ(*value_of(k, "data"), NibValue{(NibData{0, 0xff, 0x10})});
        EXPECT_EQ(*value_of(k, "nil"), NibValue{NibNil{}});
        EXPECT_EQ(*value_of(k, "self"), NibValue{NibObjectRef{1}});
        EXPECT_EQ(*value_of(k, "frame"), NibValue{floats({0, 0, 320, 480})});
        EXPECT_EQ(*value_of(k, "at"), NibValue{floats({-1.5f, 2000})});
        // The $class entry is used up in finding class_name and must not show up among the values.
        EXPECT_EQ(value_of(k, "$class"), nullptr);
        EXPECT_EQ((*keyed)[2].class_name, "NSString");
        EXPECT_EQ((*keyed)[2].values[0].second, NibValue{bytes("caf\xc3\xa9")});
        EXPECT_EQ((*keyed)[0].class_name, "NSObject");
        EXPECT_EQ(*value_of((*keyed)[0], "UINibObjectsKey"), NibValue{NibObjectRef{1}});
    }
}

TEST(NibArchive, TablesPastOneByteNumbers) {
    // 200 objects of 200 classes, each with its own key: indices and counts
    // of 128 and more take two bytes.
    std::string description = R"({"objects": [{"class": "NSObject", "values": [)";
    // The root gets 199 values under one repeated key, where entry n refers to object n + 1. The
    // doubled braces are fmt's escape for a literal brace.
    for (int i = 1; i < 200; ++i) description += fmt::format(R"({}["UINibEncoderEmptyKey", {{"ref": {}}}])", i > 1 ? "," : "", i);
    description += "]}";
    // Object i is of class Class{i} and holds i * 1000 under key{i}, so a wrongly decoded index
    // shows up as a mismatched name or number. With the root's 199 values the value table comes to
    // 398 entries.
    for (int i = 1; i < 200; ++i)
        description += fmt::format(R"(, {{"class": "Class{}", "values": [["key{}", {{"int32": {}}}]]}})", i, i, i * 1000);
    description += "]}";
    auto objects = qvx::parse_nib_archive(make_nib(description, "binary"));
    ASSERT_TRUE(objects.ok()) << objects.error();
    ASSERT_EQ(objects->size(), 200u);
    EXPECT_EQ((*objects)[0].values.size(), 199u);
    // References start at 1 while positions start at 0, hence 151 at position 150.
    EXPECT_EQ((*objects)[0].values[150].second, NibValue{NibObjectRef{151}});
    EXPECT_EQ((*objects)[150].class_name, "Class150");
    ASSERT_EQ((*objects)[150].values.size(), 1u);
    EXPECT_EQ((*objects)[150].values[0].first, "key150");
    EXPECT_EQ((*objects)[150].values[0].second, NibValue{int32_t{150000}});
}

TEST(NibArchive, EachDamageIsNamed) {
    // Objects: root (one int32, one data value), class names NSObject.
    const std::vector<uint8_t> good = make_nib(R"({"objects": [
      {"class": "NSObject", "values": [["k", {"int32": 1}], ["d", {"data": "xyz"}]]}]})", "binary");
    // The undamaged archive must parse, or the errors below would prove nothing about the damage.
    ASSERT_TRUE(qvx::parse_nib_archive(good).ok());
    // Copies the word out with memcpy because header offsets such as 30 are not multiples of four.
    // It reads good, never a damaged copy.
    auto word_at = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, good.data() + at, 4);
        return v;
    };
    // From byte 18 the header holds a count and a file offset for each table: objects at 18 and
    // 22, keys at 26 and 30, values at 34 and 38, class names at 42 and 46. The cases below
    // overwrite these words or bytes inside the tables they lead to.
    const uint32_t keys_at = word_at(30), values_at = word_at(38), classes_at = word_at(46);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string error;
    };
    auto set_word = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Count cases shrink a table below what is still referred to: with one value left, the root's
    // range 0 to 2 (end excluded) no longer fits. In the variable-length numbers a set top bit
    // marks the last byte, so 0xFF is 127 and 0xF0 is 112, both longer than the rest of the file,
    // while six bytes of 0x7F never end. Value 0 takes six bytes (key, type, four of int32), which
    // puts value 1's length at values_at + 8.
    const std::vector<Case> cases = {
        {"magic", [](auto& b) { b[0] = 'X'; }, "not a NIB archive"},
        {"header", [](auto& b) { b.resize(40); }, "damaged NIB archive: the header is cut short"},
        {"object table", [&](auto& b) { set_word(b, 22, 100000); },
         "damaged NIB archive: the object table starts outside the file"},
        {"object count", [&](auto& b) { set_word(b, 18, 100000); },
         "damaged NIB archive: the object table runs past the end of the file"},
        {"class index", [&](auto& b) { set_word(b, 42, 0); }, "damaged NIB archive: object 0 names class 0 of 0"},
        {"value range", [&](auto& b) { set_word(b, 34, 1); }, "damaged NIB archive: object 0 takes values 0 to 2 of 1"},
        {"key index", [&](auto& b) { set_word(b, 26, 1); }, "damaged NIB archive: value 1 names key 1 of 1"},
        {"key length", [&](auto& b) { b[keys_at] = 0xFF; b[keys_at + 1] = 0x7F; },
         "damaged NIB archive: key 0 runs past the end of the file"},
        {"value type", [&](auto& b) { b[values_at + 1] = 11; }, "damaged NIB archive: value 0 has the unknown type 11"},
        {"data length", [&](auto& b) { b[values_at + 8] = 0xF0; },
         "damaged NIB archive: the data of value 1 runs past the end of the file"},
        {"endless number", [&](auto& b) { std::memset(b.data() + values_at, 0x7F, 6); },
         "damaged NIB archive: value 0 is not a 32-bit number"},
        {"class name cut", [&](auto& b) { b.resize(classes_at + 3); },
         "damaged NIB archive: class name 0 runs past the end of the file"},
        {"extra words", [&](auto& b) { b[classes_at + 1] = 0xFF; },
         "damaged NIB archive: class name 0 runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a new copy, so damages don't add up and the offsets taken from good
        // still hold.
        std::vector<uint8_t> b = good;
        c.damage(b);
        auto parsed = qvx::parse_nib_archive(b);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// Sets only the text and leaves kind at its default, so these tests depend on a default-made
// PlistValue being a string.
PlistValue str(const std::string& s) {
    PlistValue v;
    v.text = s;
    return v;
}
// A reference by index into the $objects array, as keyed archives use between objects.
PlistValue uid(uint64_t k) {
    PlistValue v;
    v.kind = Kind::Uid;
    v.uid = k;
    return v;
}
// Keys and items are parallel vectors: keys[i] belongs to items[i]. The given order is kept, and
// the expected value lists below depend on it.
PlistValue dict(std::vector<std::pair<std::string, PlistValue>> entries) {
    PlistValue v;
    v.kind = Kind::Dictionary;
    for (auto& [k, e] : entries) {
        v.keys.push_back(k);
        v.items.push_back(std::move(e));
    }
    return v;
}
PlistValue array(std::vector<PlistValue> items) {
    PlistValue v;
    v.kind = Kind::Array;
    v.items = std::move(items);
    return v;
}

TEST(KeyedArchive, ElementsAndReferences) {
    // An integer marked as not fitting 64 signed bits; it is expected back as int64_t 0, not as an
    // error.
    PlistValue big;
    big.kind = Kind::Integer;
    big.fits_int64 = false;
    PlistValue date;
    date.kind = Kind::Date;
    // The list object tries each kind of reference: slot 0, the $null string, reads as nil; slot 6
    // holds a rectangle text and becomes float data; slot 7 looks like a point but has a bad
    // number, so the reference stays; slot 50 is past the table and stays as well. A date, and an
    // array outside NS.objects, read as nil.
    const PlistValue root = dict({
        {"$top", dict({{"UINibObjectsKey", uid(1)}, {"when", date}})},
        {"$objects",
         array({str("$null"),
                dict({{"NS.objects", array({uid(3), uid(0), uid(5), str("text")})},
                      {"$class", uid(2)},
                      {"size", uid(6)},
                      {"bad", uid(7)},
                      {"far", uid(50)},
                      {"big", big},
                      {"list", array({})}}),
                dict({{"$classname", str("NSArray")}}),
                dict({{"$class", uid(9)}, {"NS.objects", str("not an array")}}),
                array({}),
                dict({{"$class", uid(50)}}),
                str("{{0, 0}, {320, 480}}"),
                str("{1, --2}"),
                dict({{"$classname", str("UIView")}}),
                dict({{"$classname", uid(1)}})})},
    });
    auto objects = qvx::keyed_archive_objects(root);
    ASSERT_TRUE(objects.ok()) << objects.error();
    // One object comes out for each $objects slot, strings and arrays included, so a reference's
    // number can be used unchanged as an index into the result. Slot 0 carries the entries of $top
    // in place of $null.
    ASSERT_EQ(objects->size(), 10u);
    EXPECT_EQ((*objects)[0].class_name, "NSObject");
    EXPECT_EQ((*objects)[0].values, (std::vector<std::pair<std::string, NibValue>>{
                                        {"UINibObjectsKey", NibObjectRef{1}}, {"when", NibNil{}}}));
    const NibObject& list = (*objects)[1];
    EXPECT_EQ(list.class_name, "NSArray");
    // The elements of NS.objects are spread out in place, each under UINibEncoderEmptyKey, the
    // same shape the binary form uses for lists. An element written as a string directly becomes
    // its bytes.
    EXPECT_EQ(list.values, (std::vector<std::pair<std::string, NibValue>>{
                               {"UINibEncoderEmptyKey", NibObjectRef{3}},
                               {"UINibEncoderEmptyKey", NibNil{}},
                               {"UINibEncoderEmptyKey", NibObjectRef{5}},
                               {"UINibEncoderEmptyKey", bytes("text")},
                               {"size", floats({0, 0, 320, 480})},
                               {"bad", NibObjectRef{7}},
                               {"far", NibObjectRef{50}},
                               {"big", int64_t{0}},
                               {"list", NibNil{}}}));
    // $class names a dictionary without a string $classname: no class name.
    EXPECT_EQ((*objects)[3].class_name, "");
    // NS.objects is spread out only when it is an array; a string there keeps its own key and
    // becomes data.
    EXPECT_EQ((*objects)[3].values, (std::vector<std::pair<std::string, NibValue>>{{"NS.objects", bytes("not an array")}}));
    // A slot that holds an array rather than a dictionary still takes its place, as an NSObject
    // without values.
    EXPECT_EQ((*objects)[4].class_name, "NSObject");
    EXPECT_TRUE((*objects)[4].values.empty());
    EXPECT_EQ((*objects)[5].class_name, "");  // $class past the table

    struct Failure {
        PlistValue root;
        std::string error;
    };
    // Past the first, each root has just one thing wrong. An entry of the wrong kind gives the
    // same error as a missing one: $objects must be an array and $top a dictionary.
    const std::vector<Failure> failures = {
        {array({}), "not a dictionary"},
        {dict({{"$top", dict({})}}), "no $objects"},
        {dict({{"$objects", dict({})}, {"$top", dict({})}}), "no $objects"},
        {dict({{"$objects", array({})}}), "no $top"},
        {dict({{"$objects", array({})}, {"$top", array({})}}), "no $top"},
    };
    for (const Failure& f : failures) {
        auto failed = qvx::keyed_archive_objects(f.root);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), f.error);
    }
}

}  // namespace
