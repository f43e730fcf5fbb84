// The C++ class hierarchy, read from the typeinfo objects in the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discover/data_records.h"
#include "macho/macho_image.h"

namespace qvx {

// Data symbol address to name; of several at one address the last in list
// order wins.
using SymbolsByAddress = std::unordered_map<uint32_t, std::string>;
SymbolsByAddress data_symbols_by_address(const MachoImage& image);

// The class name of the typeinfo that the word at `at` refers to: through a
// dyld binding there, else through a data symbol at the stored value.
std::optional<std::string> typeinfo_name_at(const MachoImage& image, const SymbolsByAddress& symbols,
                                            uint32_t at);

// One record per "__ZTI" data symbol whose first word is bound to one of the
// C++ runtime's class typeinfo vtables, in data-symbol order.
std::vector<ClassRecord> find_classes(const MachoImage& image, const std::vector<VtableRecord>& vtables);

}  // namespace qvx
