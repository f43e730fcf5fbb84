// Property lists (binary or XML) read into plain values: the one reader of
// the format, over libplist, for Info.plist, keyed archives and every other
// list the programs read. The bytes are walked first, without recursion, so
// a list nested too deeply (libplist recurses once per level) or expanding
// too far through shared references is refused before libplist parses it.
// Only accessors that cannot abort on odd input are used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

// Containers nest at most this deep; a deeper list is refused whole. No real
// Info.plist or NIB comes near it; the NIB loader bounds its own nesting by
// the same figure.
inline constexpr uint32_t kPlistMaxDepth = 128;
// Values a binary list may hold once libplist has copied every shared
// reference out into its own node.
inline constexpr uint64_t kPlistMaxValues = 1u << 20;

struct PlistValue {
    enum class Kind { String, Array, Dictionary, Boolean, Integer, Real, Data, Date, Uid, Other };
    Kind kind = Kind::String;
    std::string text;                // String (UTF-8 as stored, NUL bytes kept)
    std::vector<std::string> keys;   // Dictionary, in file order, parallel to items
    std::vector<PlistValue> items;   // Array elements, Dictionary values
    bool boolean = false;            // Boolean
    bool fits_int64 = true;          // Integer: false above the largest signed 64-bit value
    int64_t integer = 0;             // Integer, when it fits
    double real = 0;                 // Real; Date: seconds since 2001-01-01 UTC
    std::vector<uint8_t> data;       // Data
    uint64_t uid = 0;                // Uid: a keyed archive's reference into its object table
    // Other: a node of no kind above; it holds nothing.
};

// The root value of a property list, or an error saying why the bytes are
// none: "not a property list", "damaged binary property list (...)",
// "property list nested deeper than 128". In XML a keyed archive writes a
// reference as a dictionary whose one key is "CF$UID"; it comes back as Uid,
// as a binary list's references do.
Result<PlistValue> parse_property_list(std::span<const uint8_t> bytes);

// The value of a dictionary's first entry with exactly that key; null when
// there is none or the value is no dictionary.
const PlistValue* plist_find(const PlistValue& dictionary, std::string_view key);

}  // namespace qvx
