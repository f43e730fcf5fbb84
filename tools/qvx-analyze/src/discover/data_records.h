// Records of what discovery reads out of an image's data: C++ vtables and
// class hierarchy, code pointers stored in data, Objective-C methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// One group of a vtable: the primary group or one secondary group.
struct VtableGroup {
    int32_t offset_to_top = 0;
    uint32_t slots_at = 0;        // the group's address + 8
    std::vector<uint32_t> slots;  // as stored: 0 empty, bit 0 set for Thumb
};

// One per vtable symbol.
struct VtableRecord {
    std::string class_name;  // written as "class"
    uint32_t addr = 0;
    std::vector<VtableGroup> groups;  // primary first, then in memory order
};

// One per recognised typeinfo symbol.
struct ClassRecord {
    std::string name;
    uint32_t typeinfo = 0;
    std::string kind;  // "root", "single" or "multiple"
    std::vector<std::string> bases;
    std::optional<uint32_t> vtable;
};

// A code pointer, stored or computed: from is "vtable", "data", "literal"
// or "pic"; at is where it lies (0 for "literal").
struct CodePointerEntry {
    std::string from;
    uint32_t at = 0;
    uint32_t target = 0;  // bit 0 cleared
    bool thumb = false;   // bit 0 of the stored word
};

struct ObjcMethodRecord {
    std::string name;  // "-[Class sel]" or "+[Class sel]"
    uint32_t imp = 0;  // bit 0 cleared
    bool thumb = false;
};

}  // namespace qvx
