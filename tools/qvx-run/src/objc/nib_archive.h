// A NIB file as a flat list of archived objects: the compiled binary NIB
// archive, or a keyed archive in property-list form, both giving the same
// objects, classes, keys and values. Index 0 is the root object.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"

namespace qvx {

struct PlistValue;

struct NibNil {
    bool operator==(const NibNil&) const = default;
};
struct NibObjectRef {
    uint32_t index = 0;
    bool operator==(const NibObjectRef&) const = default;
};
using NibData = std::vector<uint8_t>;
// int8, int16, int32, int64, bool, float, double, data, nil, object reference.
using NibValue = std::variant<int8_t, int16_t, int32_t, int64_t, bool, float, double, NibData, NibNil, NibObjectRef>;

struct NibObject {
    std::string class_name;
    std::vector<std::pair<std::string, NibValue>> values;  // a key repeats once per array element
};

// A binary NIB archive ("NIBArchive"); every count, offset and index is
// checked, and the error says which fails.
Result<std::vector<NibObject>> parse_nib_archive(std::span<const uint8_t> bytes);

// The objects of a keyed archive: element k of $objects is object k, the
// archive's null entry becoming the root with the entries of $top. Errors
// are "not a dictionary", "no $objects" and "no $top".
Result<std::vector<NibObject>> keyed_archive_objects(const PlistValue& root);

}  // namespace qvx
