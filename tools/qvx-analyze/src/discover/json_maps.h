// The JSON form of the maps that `functions` writes: keys in record order,
// every key present (null for an absent value), addresses as "0x..." text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discover/data_records.h"
#include "discover/function_records.h"
#include "discover/function_scan.h"
#include "macho/macho_image.h"

namespace qvx {

using ordered_json = nlohmann::ordered_json;

// image.json: keys sorted, so "base" before "path".
ordered_json image_json(const std::string& absolute_path, std::optional<uint32_t> base);

ordered_json functions_json(const std::vector<FunctionRecord>& functions);
ordered_json imports_json(const std::vector<ImportRecord>& imports);
ordered_json objc_methods_json(const std::vector<ObjcMethodRecord>& methods);
ordered_json vtables_json(const std::vector<VtableRecord>& vtables);
// Every table of every scan, scan by scan.
ordered_json switches_json(const std::vector<FunctionScan>& scans);
ordered_json code_pointers_json(const std::vector<CodePointerRecord>& pointers);
ordered_json classes_json(const std::vector<ClassRecord>& classes);
ordered_json indirect_calls_json(const std::vector<IndirectCallRecord>& calls);

}  // namespace qvx
