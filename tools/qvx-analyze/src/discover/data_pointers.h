// Words of the data sections that point into __TEXT,__text.
#pragma once

#include <vector>

#include "discover/data_records.h"
#include "macho/macho_image.h"

namespace qvx {

// Every aligned word of the data sections (not zero fill, C strings, symbol
// pointers, stubs, code or selector names) whose value, less bit 0, lies in
// __text: {"data", at, target, thumb}, in section order and address order.
std::vector<CodePointerEntry> find_data_code_pointers(const MachoImage& image);

}  // namespace qvx
