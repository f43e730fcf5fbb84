// Objective-C methods named by the image's class list.
#pragma once

#include <cstdint>
#include <vector>

#include "discover/data_records.h"
#include "macho/macho_image.h"

namespace qvx {

struct ObjcMethodList {
    std::vector<ObjcMethodRecord> methods;  // sorted by imp, stably
    uint32_t classes = 0;                   // class-list entries that could be read
};

// Instance methods of every class of __DATA,__objc_classlist and class
// methods of their metaclasses. Categories and protocols are not read.
ObjcMethodList find_objc_methods(const MachoImage& image);

// Appends the methods of one class object under the sign '-' or '+'.
void collect_class_methods(const MachoImage& image, uint32_t class_addr, char sign,
                           std::vector<ObjcMethodRecord>& list);

}  // namespace qvx
