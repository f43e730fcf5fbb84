/*
 * Turns property list bytes into a tree of PlistValue through libplist. The input is first walked
 * by check_binary or check_xml, because the conversion recurses and because a binary list may
 * refer to one object many times, so that a small file can expand hugely. Next the library parses
 * the bytes, and convert copies its tree into values that own their data. The order matters:
 * convert has no depth limit itself and relies on the checks. plist_find looks up keys in the
 * result.
 */
#include "ipa/property_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <plist/plist.h>

namespace qvx {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

Error nested_too_deep() { return make_error(fmt::format("property list nested deeper than {}", kPlistMaxDepth)); }
Error damaged_binary(std::string_view what) { return make_error(fmt::format("damaged binary property list ({})", what)); }

// Big-endian: the bytes 01 2C give 300. The caller has to make sure that at + n lies within bytes
// and that n is at most 8.
uint64_t read_be(std::span<const uint8_t> bytes, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | bytes[at + i];
    return v;
}

// The object table of a binary list, as far as the walk needs it.
struct BinaryList {
    std::span<const uint8_t> bytes;
    size_t body_end = 0;  // where the trailer starts
    uint32_t offset_size = 0, ref_size = 0;
    // Number of objects, index of the root object, and position of the offset table.
    uint64_t count = 0, top = 0, table = 0;
};

// Needs index below count; the trailer checks then keep the table entry inside the body. With the
// table at 100 and two-byte offsets, object 3 has its offset read at 106.
Result<size_t> object_offset(const BinaryList& list, uint64_t index) {
    const uint64_t at = list.table + index * list.offset_size;
    const uint64_t offset = read_be(list.bytes, at, list.offset_size);
    if (offset < kBinaryMagic.size() || offset >= list.body_end) return damaged_binary("an object lies outside the file");
    return static_cast<size_t>(offset);
}

// A container's element count and where its references start.
struct Container {
    bool is_container = false;
    bool is_dict = false;
    uint64_t count = 0;  // elements; a dictionary has twice as many references
    size_t refs = 0;
};

// The marker's high half is the kind (A array, C set, D dictionary) and its low half the count,
// where F means that an integer object with the real count follows. DF 11 01 2C is a dictionary of
// 300 pairs: 11 announces two bytes, 01 2C is the count, and 600 references start four bytes after
// the marker.
Result<Container> read_container(const BinaryList& list, size_t at) {
    const uint8_t marker = list.bytes[at];
    const uint8_t kind = marker >> 4;
    Container c;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return c;
    c.is_container = true;
    c.is_dict = kind == 0xD;
    c.count = marker & 0xF;
    size_t refs = at + 1;
    if (c.count == 0xF) {
        if (refs >= list.body_end || list.bytes[refs] >> 4 != 0x1 || (list.bytes[refs] & 0xF) > 3)
            return damaged_binary("a bad element count");
        const size_t n = size_t{1} << (list.bytes[refs] & 0xF);
        if (refs + 1 + n > list.body_end) return damaged_binary("a bad element count");
        c.count = read_be(list.bytes, refs + 1, n);
        refs += 1 + n;
    }
    // This product may wrap for a huge count, but the count is compared with body_end first, and
    // within that bound neither product overflows, given the 32-bit size limit in
    // parse_property_list.
    const uint64_t total = c.count * (c.is_dict ? 2 : 1);
    if (c.count > list.body_end || refs + total * list.ref_size > list.body_end)
        return damaged_binary("elements run past the object table");
    c.refs = refs;
    return c;
}

// Nesting and expanded size of every container reachable from the top,
// each object walked once (its figures kept), on a stack of our own.
Status check_binary(std::span<const uint8_t> bytes) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return damaged_binary("too short");
    BinaryList list;
    list.bytes = bytes;
    list.body_end = bytes.size() - kTrailerSize;
    const size_t t = list.body_end;
    list.offset_size = bytes[t + 6];
    list.ref_size = bytes[t + 7];
    list.count = read_be(bytes, t + 8, 8);
    list.top = read_be(bytes, t + 16, 8);
    list.table = read_be(bytes, t + 24, 8);
    if (list.offset_size < 1 || list.offset_size > 8 || list.ref_size < 1 || list.ref_size > 8)
        return damaged_binary("bad trailer");
    // Dividing avoids the overflow that count * offset_size could have. It also bounds the arrays
    // below by the file's size: 40 bytes of table with two-byte offsets allow 20 objects.
    if (list.count == 0 || list.top >= list.count || list.table < kBinaryMagic.size() || list.table > list.body_end ||
        list.count > (list.body_end - list.table) / list.offset_size)
        return damaged_binary("bad trailer");

    // Open means on the stack now, so a reference to an Open object is a cycle; Done means its
    // depth and size are final.
    enum : uint8_t { Unseen, Open, Done };
    std::vector<uint8_t> state(list.count, Unseen);
    std::vector<uint32_t> depth(list.count, 0);  // containers nested at and below the object
    std::vector<uint64_t> size(list.count, 0);   // values once expanded
    struct Frame {
        uint64_t index;
        Container c;
        uint64_t next = 0;
        uint32_t deepest_child = 0;
        uint64_t values = 1;
    };
    std::vector<Frame> stack;

    // A plain value is finished at once with depth 0 and size 1; a container is pushed, and the
    // loop finishes it.
    auto open = [&](uint64_t index) -> Result<bool> {  // true when it was pushed
        auto at = object_offset(list, index);
        if (!at.ok()) return std::move(at).take_error();
        auto c = read_container(list, *at);
        if (!c.ok()) return std::move(c).take_error();
        if (!c->is_container) {
            state[index] = Done;
            depth[index] = 0;
            size[index] = 1;
            return false;
        }
        // The stack height is the nesting of the current path, so the limit is applied before
        // anything deeper is pushed.
        if (stack.size() + 1 > kPlistMaxDepth) return nested_too_deep();
        state[index] = Open;
        stack.push_back({index, *c});
        return true;
    };
    if (auto pushed = open(list.top); !pushed.ok()) return std::move(pushed).take_error();

    while (!stack.empty()) {
        Frame& f = stack.back();
        const uint64_t refs = f.c.count * (f.c.is_dict ? 2 : 1);
        if (f.next == refs) {
            state[f.index] = Done;
            depth[f.index] = f.deepest_child + 1;
            size[f.index] = f.values;
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.deepest_child = std::max(parent.deepest_child, depth[f.index]);
                parent.values += size[f.index];
                if (parent.values > kPlistMaxValues) return damaged_binary("expands to too many values");
            }
            continue;
        }
        const uint64_t child = read_be(bytes, f.c.refs + f.next * list.ref_size, list.ref_size);
        // Advanced before the call to open, which may grow the stack and leave f dangling.
        ++f.next;
        if (child >= list.count) return damaged_binary("a reference past the object table");
        if (state[child] == Open) return damaged_binary("a container holds itself");
        // Each object is opened once. A Done child adds its stored depth to the stack height
        // instead: depth 2 met under three open containers makes five levels.
        if (state[child] == Unseen) {
            auto pushed = open(child);
            if (!pushed.ok()) return std::move(pushed).take_error();
            // A pushed child adds its figures to the parent when it finishes; going on here would
            // count it twice.
            if (*pushed) continue;
        }
        // A child walked already, through this path or another one.
        if (stack.size() + depth[child] > kPlistMaxDepth) return nested_too_deep();
        Frame& parent = stack.back();
        parent.deepest_child = std::max(parent.deepest_child, depth[child]);
        // Counted per reference: an array that refers twice to one array of ten plain values has 1
        // + 11 + 11 = 23 values, though the inner array is stored once.
        parent.values += size[child];
        if (parent.values > kPlistMaxValues) return damaged_binary("expands to too many values");
    }
    return ok_status();
}

// at must not exceed bytes.size(), or the subtraction wraps.
bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
    return bytes.size() - at >= text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Gives the position just after the text, or the end of the bytes when it is missing, so an
// unclosed comment ends the scan.
size_t find_text(std::span<const uint8_t> bytes, size_t from, std::string_view text) {
    for (size_t i = from; i + text.size() <= bytes.size(); ++i)
        if (starts_with(bytes, i, text)) return i + text.size();
    return bytes.size();
}

bool name_char(uint8_t c) { return std::isalnum(c) || c == '_' || c == '-' || c == ':' || c == '.'; }

// Nesting of array and dict elements in an XML list.
Status check_xml(std::span<const uint8_t> bytes) {
    uint32_t level = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA are jumped over whole, since tags written inside them open nothing.
        if (starts_with(bytes, i, "<!--")) {
            i = find_text(bytes, i + 4, "-->");
            continue;
        }
        if (starts_with(bytes, i, "<![CDATA[")) {
            i = find_text(bytes, i + 9, "]]>");
            continue;
        }
        const bool closing = starts_with(bytes, i, "</");
        size_t j = i + (closing ? 2 : 1);
        const size_t name = j;
        while (j < bytes.size() && name_char(bytes[j])) ++j;
        const std::string_view tag(reinterpret_cast<const char*>(bytes.data() + name), j - name);
        const size_t end = find_text(bytes, j, ">");
        if (tag == "array" || tag == "dict") {
            // end is one past the '>', so end - 2 is the byte before it; a slash there marks a
            // self-closed element, which adds no level.
            const bool empty = end >= 2 && end <= bytes.size() && bytes[end - 2] == '/';
            if (closing) {
                if (level > 0) --level;
            } else if (!empty && ++level > kPlistMaxDepth) {
                return nested_too_deep();
            }
        }
        i = std::max(end, i + 1);
    }
    return ok_status();
}

// plist_free releases a node with all its children, so a PlistPtr has to hold a root, not a node
// inside another tree.
struct FreePlist {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, FreePlist>;

// The XML text libplist writes for a copy of a single node: the only way to
// a key's text and an integer's sign that cannot abort (plist_get_key_val
// asserts on a key holding a NUL byte; the copy ends the key there).
std::string node_xml(plist_t node) {
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    if (copy) plist_to_xml(copy.get(), &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    std::free(xml);
    return text;
}

// The text between <tag> and </tag>, with XML's entities read back.
std::string element_text(const std::string& xml, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
    const size_t from = xml.find(open);
    if (from == std::string::npos) return {};
    const size_t start = from + open.size();
    const size_t end = xml.find(close, start);
    std::string_view raw(xml.data() + start, (end == std::string::npos ? xml.size() : end) - start);
    // One pass over the text, so &amp;lt; becomes &lt; and isn't decoded again. An ampersand that
    // starts none of the five entities is kept.
    std::string out;
    while (!raw.empty()) {
        if (raw[0] != '&') {
            out += raw[0];
            raw.remove_prefix(1);
            continue;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (auto [entity, ch] : kEntities)
            if (raw.starts_with(entity)) {
                out += ch;
                raw.remove_prefix(entity.size());
                done = true;
                break;
            }
        if (!done) {
            out += '&';
            raw.remove_prefix(1);
        }
    }
    return out;
}

// Recursion here is bounded by the checks made before parsing.
PlistValue convert(plist_t node) {
    PlistValue v;
    switch (plist_get_node_type(node)) {
        // No kind is set here, so the default of a fresh PlistValue stands. The explicit length
        // keeps NUL bytes inside the text.
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (text) v.text.assign(text, length);
            break;
        }
        case PLIST_ARRAY:
            v.kind = PlistValue::Kind::Array;
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
                v.items.push_back(convert(plist_array_get_item(node, i)));
            break;
        case PLIST_DICT: {
            v.kind = PlistValue::Kind::Dictionary;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            while (it) {
                plist_t value = nullptr;
                // The key slot is null because the key is read through its node below. A null
                // value marks the end.
                plist_dict_next_item(node, it, nullptr, &value);
                if (value == nullptr) break;
                // keys and items grow together, so equal indexes belong together; plist_find
                // relies on it.
                v.keys.push_back(element_text(node_xml(plist_dict_item_get_key(value)), "key"));
                v.items.push_back(convert(value));
            }
            std::free(it);
            // An XML keyed archive's reference.
            if (v.keys.size() == 1 && v.keys[0] == "CF$UID" && v.items[0].kind == PlistValue::Kind::Integer &&
                v.items[0].fits_int64 && v.items[0].integer >= 0) {
                // Saved first, as the reset drops items. A lone key CF$UID with the integer 5
                // becomes Uid 5.
                const uint64_t uid = static_cast<uint64_t>(v.items[0].integer);
                v = PlistValue{};
                v.kind = PlistValue::Kind::Uid;
                v.uid = uid;
            }
            break;
        }
        case PLIST_BOOLEAN: {
            v.kind = PlistValue::Kind::Boolean;
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            v.boolean = b != 0;
            break;
        }
        case PLIST_UINT: {
            v.kind = PlistValue::Kind::Integer;
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // libplist keeps negative numbers and those above 2^63 in the
            // same 64 bits; only its text tells them apart.
            if (bits >> 63 && !element_text(node_xml(node), "integer").starts_with("-")) v.fits_int64 = false;
            // All 64 bits set with the text -1 give -1; 2^63, whose text has no minus, makes
            // fits_int64 false and leaves 0 as the integer.
            v.integer = v.fits_int64 ? static_cast<int64_t>(bits) : 0;
            break;
        }
        case PLIST_REAL:
            v.kind = PlistValue::Kind::Real;
            plist_get_real_val(node, &v.real);
            break;
        case PLIST_DATA: {
            v.kind = PlistValue::Kind::Data;
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            if (bytes) v.data.assign(bytes, bytes + length);
            break;
        }
        case PLIST_DATE: {
            v.kind = PlistValue::Kind::Date;
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            v.real = sec + usec / 1e6;
            break;
        }
        case PLIST_UID:
            v.kind = PlistValue::Kind::Uid;
            plist_get_uid_val(node, &v.uid);
            break;
        default:
            v.kind = PlistValue::Kind::Other;
            break;
    }
    return v;
}

}  // namespace

Result<PlistValue> parse_property_list(std::span<const uint8_t> bytes) {
    // The library is given a 32-bit length, and the cast below would cut off a larger one.
    if (bytes.size() > UINT32_MAX) return make_error("too large for a property list");
    const bool binary = starts_with(bytes, 0, kBinaryMagic);
    if (Status checked = binary ? check_binary(bytes) : check_xml(bytes); !checked.ok())
        return std::move(checked).take_error();
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &raw);
    // Owned before the test, so the tree is freed on either way out; the returned value is a copy
    // that doesn't point into it.
    PlistPtr root(raw);
    if (!root) return make_error(binary ? "damaged binary property list" : "not a property list");
    return convert(root.get());
}

// The first of equal keys wins. The pointer goes into dictionary, so it lasts as long as that
// stays alive and unchanged; null means either no dictionary or no such key.
const PlistValue* plist_find(const PlistValue& dictionary, std::string_view key) {
    if (dictionary.kind != PlistValue::Kind::Dictionary) return nullptr;
    for (size_t i = 0; i < dictionary.keys.size(); ++i)
        if (dictionary.keys[i] == key) return &dictionary.items[i];
    return nullptr;
}

}  // namespace qvx
