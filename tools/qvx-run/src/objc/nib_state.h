// What the runtime keeps while the main NIB is being instantiated: the
// archived objects, the instance made for each, the object being decoded,
// the File's Owner and the one decoder object.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "objc/nib_archive.h"

namespace qvx {

struct NibState {
    std::vector<NibObject> objects;                // index 0 is the root
    std::vector<std::optional<uint32_t>> instances;  // one slot per object, filled once
    uint32_t current = 0;                          // the object initWithCoder: reads
    uint32_t owner = 0;                            // File's Owner: the application
    uint32_t decoder = 0;                          // the UINibDecoder passed to every initWithCoder:
    uint32_t nesting = 0;                          // instantiations under way
    bool log_objects = false;                      // QVX_NIB_LOG
};

}  // namespace qvx
