// The iOS classes the runtime can make, each with its superclass, so that a
// made class sits where it sits on the device (UIButton under UIControl,
// UIView, UIResponder, NSObject).
#pragma once

#include <string_view>

namespace qvx {

struct KnownSuperclass {
    enum Kind { Absent, Root, Named };
    Kind kind = Absent;
    std::string_view name;  // the superclass when kind is Named
};

// Absent for a name the table does not list, Root for NSObject, else the
// superclass's name. Names are compared whole and case-sensitively.
KnownSuperclass superclass_name_of(std::string_view name);

}  // namespace qvx
