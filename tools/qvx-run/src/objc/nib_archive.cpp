/*
 * Reads the two file forms of a NIB into one shape, a list of objects with a class name and
 * key-value pairs, where a reference is an index into that list. parse_nib_archive takes the
 * binary form: it reads four tables through a bounds-checked Reader, then resolves their indexes
 * into names and values. keyed_archive_objects takes an already parsed property list and rewrites
 * it under the keys and data layouts of the binary form, so that later code need not know which
 * file it came from. Damaged input ends in an error.
 */
#include "objc/nib_archive.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstring>

#include <fmt/format.h>

#include "ipa/property_list.h"

namespace qvx {
namespace {

constexpr std::string_view kMagic = "NIBArchive";
constexpr size_t kHeaderSize = 50;  // magic, two format words, four (count, offset) pairs

Error damaged(std::string text) { return make_error("damaged NIB archive: " + text); }

// Reads forward from an offset, never past the end of the file.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;

    // at must not exceed the file size, or the subtraction would wrap and accept anything.
    // Comparing against what is left, rather than adding n to at, keeps a huge n from overflowing.
    bool has(size_t n) const { return n <= bytes.size() - at; }
    // Does not check the bounds itself; the caller must know that 4 bytes are there. The bytes are
    // taken in host order, which fits the file's little-endian numbers on a little-endian host.
    uint32_t u32() {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    }
    // Seven bits a byte, low bits first; the high bit marks the last byte.
    Result<uint32_t> varint(std::string_view what) {
        // The bytes 0x2C 0x82 read as 44 + (2 << 7) = 300. Five bytes carry up to 35 bits, so the
        // sum is kept in 64 bits and checked against the 32-bit limit at the last byte; five bytes
        // without an end mark are refused too.
        uint64_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (!has(1)) return damaged(fmt::format("{} runs past the end of the file", what));
            const uint8_t b = bytes[at++];
            v |= uint64_t{b & 0x7Fu} << shift;
            if (b & 0x80) {
                if (v > UINT32_MAX) break;
                return static_cast<uint32_t>(v);
            }
        }
        return damaged(fmt::format("{} is not a 32-bit number", what));
    }
    Result<std::string> text(uint32_t length, std::string_view what) {
        if (!has(length)) return damaged(fmt::format("{} runs past the end of the file", what));
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return s;
    }
};

struct Table {
    uint32_t count = 0, offset = 0;
};

// An object as stored: an index into the class names and a run of entries in the value table. The
// indexes are checked only once all tables have been read.
struct RawObject {
    uint32_t class_index = 0, first_value = 0, value_count = 0;
};

struct RawValue {
    uint32_t key = 0;
    NibValue value;
};

// The caller must have checked that sizeof(T) bytes are left; memcpy allows any alignment.
template <class T>
T read_le(Reader& r) {
    T v{};
    std::memcpy(&v, r.bytes.data() + r.at, sizeof v);
    r.at += sizeof v;
    return v;
}

// Reads one type byte and then the payload that type calls for. The reader ends up just behind the
// value, where the next entry starts, so every type must take exactly its own bytes.
Result<NibValue> read_value(Reader& r, uint32_t index) {
    if (!r.has(1)) return damaged(fmt::format("value {} runs past the end of the file", index));
    const uint8_t type = r.bytes[r.at++];
    // Payload bytes by type, checked before the switch so that its fixed-size reads need no checks
    // of their own. A 0 stands for no payload, or for type 8, whose length is read and checked in
    // its own case.
    static constexpr size_t kPayload[] = {1, 2, 4, 8, 0, 0, 4, 8, 0, 0, 4};
    if (type > 10) return damaged(fmt::format("value {} has the unknown type {}", index, type));
    if (!r.has(kPayload[type])) return damaged(fmt::format("value {} runs past the end of the file", index));
    switch (type) {
        case 0: return NibValue{read_le<int8_t>(r)};
        case 1: return NibValue{read_le<int16_t>(r)};
        case 2: return NibValue{read_le<int32_t>(r)};
        case 3: return NibValue{read_le<int64_t>(r)};
        // Types 4 and 5 are the boolean itself and have no bytes after the type.
        case 4: return NibValue{true};
        case 5: return NibValue{false};
        case 6: return NibValue{read_le<float>(r)};
        case 7: return NibValue{read_le<double>(r)};
        case 8: {
            auto length = r.varint(fmt::format("the length of value {}", index));
            if (!length.ok()) return std::move(length).take_error();
            if (!r.has(*length)) return damaged(fmt::format("the data of value {} runs past the end of the file", index));
            NibData data(r.bytes.begin() + r.at, r.bytes.begin() + r.at + *length);
            r.at += *length;
            return NibValue{std::move(data)};
        }
        case 9: return NibValue{NibNil{}};
        // Only type 10 gets here, as larger types were refused above.
        default: return NibValue{NibObjectRef{read_le<uint32_t>(r)}};
    }
}

// An empty table may carry any offset within the file, while one with entries must start behind
// the header. Holding the count to the bytes left also limits the vectors sized from it, so a
// damaged count cannot ask for memory far beyond the file's size.
Result<Reader> table_reader(std::span<const uint8_t> bytes, const Table& t, std::string_view name) {
    if (t.offset > bytes.size() || (t.count > 0 && t.offset < kHeaderSize))
        return damaged(fmt::format("the {} table starts outside the file", name));
    // Every entry takes at least one byte.
    if (t.count > bytes.size() - t.offset) return damaged(fmt::format("the {} table runs past the end of the file", name));
    return Reader{bytes, t.offset};
}

// A rectangle, point or size written as text, "{{0, 0}, {320, 480}}": the
// numbers as the binary form's float data (a marker byte 6, then each
// little-endian). None when a number does not read.
std::optional<NibData> floats_from_text(const std::string& text) {
    if (text.empty() || text[0] != '{') return std::nullopt;
    // The rectangle "{{0, 0}, {320, 480}}" becomes 17 bytes, the marker and four floats, which is
    // the length the decoder's four-float reads need.
    NibData data{6};
    auto number_char = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e'; };
    for (size_t i = 0; i < text.size();) {
        // Braces, commas and spaces only separate the numbers; the nesting is not checked.
        if (!number_char(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && number_char(text[j])) ++j;
        float value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + j, value);
        // The whole run of number characters must form one number. "1-2" stops at the minus sign,
        // and the text then stays an ordinary string.
        if (ec != std::errc() || end != text.data() + j) return std::nullopt;
        uint8_t le[4];
        std::memcpy(le, &value, 4);
        data.insert(data.end(), le, le + 4);
        i = j;
    }
    return data;
}

NibData utf8_bytes(const std::string& s) { return NibData(s.begin(), s.end()); }

// Turns one property-list value into what the binary form would hold. The table keeps its order in
// the result, so a UID serves unchanged as the index of a NibObjectRef.
NibValue keyed_value(const PlistValue& v, const std::vector<PlistValue>& table) {
    using Kind = PlistValue::Kind;
    switch (v.kind) {
        case Kind::Boolean: return v.boolean;
        // An integer outside the int64_t range becomes 0.
        case Kind::Integer: return int64_t{v.fits_int64 ? v.integer : 0};
        case Kind::Real: return v.real;
        case Kind::String: return utf8_bytes(v.text);
        case Kind::Data: return v.data;
        case Kind::Uid: {
            // In a keyed archive entry 0 is the null object, so a UID of 0 is nil. That also frees
            // index 0 of the result for the top-level object.
            if (v.uid == 0) return NibNil{};
            // Text that reads as a rectangle, point or size is put in place of the reference,
            // because the struct and float decoders look for data under the key itself.
            if (v.uid < table.size() && table[v.uid].kind == Kind::String)
                if (auto floats = floats_from_text(table[v.uid].text)) return std::move(*floats);
            // A reference past the table stays one; it answers nothing later.
            return NibObjectRef{static_cast<uint32_t>(std::min<uint64_t>(v.uid, UINT32_MAX))};
        }
        default: return NibNil{};
    }
}

// An object's $class is a UID of a table entry whose $classname holds the name. If a link is
// missing or of another kind the name is empty.
std::string keyed_class_name(const PlistValue& object, const std::vector<PlistValue>& table) {
    const PlistValue* cls = plist_find(object, "$class");
    if (!cls || cls->kind != PlistValue::Kind::Uid || cls->uid >= table.size()) return {};
    const PlistValue* name = plist_find(table[cls->uid], "$classname");
    return name && name->kind == PlistValue::Kind::String ? name->text : std::string();
}

}  // namespace

Result<std::vector<NibObject>> parse_nib_archive(std::span<const uint8_t> bytes) {
    // This error tells another kind of file from a damaged archive; the checks after it report
    // damage.
    if (bytes.size() < kMagic.size() || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return make_error("not a NIB archive");
    if (bytes.size() < kHeaderSize) return damaged("the header is cut short");
    // The counts start behind the magic and two format words, at 10 + 8 = 18. Eight 4-byte numbers
    // end at 50, the header size checked just above, so u32 needs no check.
    Reader header{bytes, kMagic.size() + 8};
    // The order matters: braces evaluate from left to right, so each count is read before its
    // offset and the pairs are taken in file order.
    Table objects_t{header.u32(), header.u32()}, keys_t{header.u32(), header.u32()};
    Table values_t{header.u32(), header.u32()}, classes_t{header.u32(), header.u32()};

    auto obj_r = table_reader(bytes, objects_t, "object");
    if (!obj_r.ok()) return std::move(obj_r).take_error();
    std::vector<RawObject> raw_objects(objects_t.count);
    for (uint32_t i = 0; i < objects_t.count; ++i) {
        const std::string what = fmt::format("object {}", i);
        // The three numbers are read in file order, and all three before any is checked. A failed
        // read gives an error value and does not move past the end, so the reads after it do no
        // harm.
        auto c = obj_r->varint(what), f = obj_r->varint(what), n = obj_r->varint(what);
        if (!c.ok()) return std::move(c).take_error();
        if (!f.ok()) return std::move(f).take_error();
        if (!n.ok()) return std::move(n).take_error();
        raw_objects[i] = {*c, *f, *n};
    }

    auto key_r = table_reader(bytes, keys_t, "key");
    if (!key_r.ok()) return std::move(key_r).take_error();
    std::vector<std::string> keys(keys_t.count);
    for (uint32_t i = 0; i < keys_t.count; ++i) {
        const std::string what = fmt::format("key {}", i);
        auto length = key_r->varint(what);
        if (!length.ok()) return std::move(length).take_error();
        auto text = key_r->text(*length, what);
        if (!text.ok()) return std::move(text).take_error();
        keys[i] = std::move(*text);
    }

    auto val_r = table_reader(bytes, values_t, "value");
    if (!val_r.ok()) return std::move(val_r).take_error();
    std::vector<RawValue> values;
    values.reserve(values_t.count);
    for (uint32_t i = 0; i < values_t.count; ++i) {
        auto key = val_r->varint(fmt::format("value {}", i));
        if (!key.ok()) return std::move(key).take_error();
        // Checked while reading, so that the lookup of keys by this index at the end needs no
        // check.
        if (*key >= keys.size()) return damaged(fmt::format("value {} names key {} of {}", i, *key, keys.size()));
        auto value = read_value(*val_r, i);
        if (!value.ok()) return std::move(value).take_error();
        values.push_back({*key, std::move(*value)});
    }

    auto cls_r = table_reader(bytes, classes_t, "class name");
    if (!cls_r.ok()) return std::move(cls_r).take_error();
    std::vector<std::string> classes(classes_t.count);
    for (uint32_t i = 0; i < classes_t.count; ++i) {
        const std::string what = fmt::format("class name {}", i);
        auto length = cls_r->varint(what);
        if (!length.ok()) return std::move(length).take_error();
        auto extra = cls_r->varint(what);
        if (!extra.ok()) return std::move(extra).take_error();
        // The extra 4-byte words between the lengths and the name are skipped unread. Dividing the
        // space left, rather than multiplying the count, keeps the comparison from overflowing.
        if (*extra > (bytes.size() - cls_r->at) / 4) return damaged(fmt::format("{} runs past the end of the file", what));
        cls_r->at += size_t{*extra} * 4;
        // The stored length can take in closing zero bytes; they are removed below, since class
        // names are compared whole later on.
        auto name = cls_r->text(*length, what);
        if (!name.ok()) return std::move(name).take_error();
        while (!name->empty() && name->back() == '\0') name->pop_back();
        classes[i] = std::move(*name);
    }

    // Joined last because objects point into the value and class tables, which had not been read
    // when the objects were.
    std::vector<NibObject> objects(raw_objects.size());
    for (uint32_t i = 0; i < raw_objects.size(); ++i) {
        const RawObject& o = raw_objects[i];
        if (o.class_index >= classes.size())
            return damaged(fmt::format("object {} names class {} of {}", i, o.class_index, classes.size()));
        // With 10 values, a run of 2 from 8 passes and a run of 3 is refused. Subtracting avoids a
        // wrapped sum here, and once this has passed, the sum in the loop below cannot wrap
        // either.
        if (o.first_value > values.size() || o.value_count > values.size() - o.first_value)
            return damaged(fmt::format("object {} takes values {} to {} of {}", i, o.first_value,
                                       uint64_t{o.first_value} + o.value_count, values.size()));
        objects[i].class_name = classes[o.class_index];
        for (uint32_t v = o.first_value; v < o.first_value + o.value_count; ++v)
            objects[i].values.emplace_back(keys[values[v].key], values[v].value);
    }
    return objects;
}

Result<std::vector<NibObject>> keyed_archive_objects(const PlistValue& root) {
    using Kind = PlistValue::Kind;
    if (root.kind != Kind::Dictionary) return make_error("not a dictionary");
    const PlistValue* table_value = plist_find(root, "$objects");
    if (!table_value || table_value->kind != Kind::Array) return make_error("no $objects");
    const PlistValue* top = plist_find(root, "$top");
    if (!top || top->kind != Kind::Dictionary) return make_error("no $top");
    const std::vector<PlistValue>& table = table_value->items;

    // At least one entry, so that index 0 can hold the $top pairs even if the table is empty. It
    // takes the place of the null object, which nothing refers to by index.
    std::vector<NibObject> objects(std::max<size_t>(table.size(), 1));
    objects[0].class_name = "NSObject";
    for (size_t i = 0; i < top->keys.size(); ++i)
        objects[0].values.emplace_back(top->keys[i], keyed_value(top->items[i], table));
    for (size_t k = 1; k < table.size(); ++k) {
        const PlistValue& element = table[k];
        NibObject& object = objects[k];
        if (element.kind == Kind::String) {
            object.class_name = "NSString";
            // Stored under the key nib_object_text reads, so a string looks the same from either
            // form.
            object.values.emplace_back("NS.bytes", utf8_bytes(element.text));
        } else if (element.kind == Kind::Dictionary) {
            object.class_name = keyed_class_name(element, table);
            for (size_t i = 0; i < element.keys.size(); ++i) {
                const std::string& key = element.keys[i];
                const PlistValue& value = element.items[i];
                if (key == "$class") continue;
                // An array's items are spread out into one pair per item under a repeated key, the
                // layout of arrays in the binary form: items 5 and 7 give two pairs, in order.
                // Whoever wants them must walk all pairs, as a lookup by key finds only the first.
                if (key == "NS.objects" && value.kind == Kind::Array) {
                    for (const PlistValue& item : value.items)
                        object.values.emplace_back("UINibEncoderEmptyKey", keyed_value(item, table));
                } else {
                    object.values.emplace_back(key, keyed_value(value, table));
                }
            }
        } else {
            // Numbers, data and other bare entries keep their place as an object without values;
            // dropping one would shift every later index.
            object.class_name = "NSObject";
        }
    }
    return objects;
}

}  // namespace qvx
