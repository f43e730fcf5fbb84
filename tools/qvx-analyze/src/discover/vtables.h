// C++ vtables found by their symbols in the image's data.
#pragma once

#include <vector>

#include "discover/data_records.h"
#include "macho/macho_image.h"

namespace qvx {

// One record per "__ZTV" data symbol, in data-symbol order.
std::vector<VtableRecord> find_vtables(const MachoImage& image);

}  // namespace qvx
