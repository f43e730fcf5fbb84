// Whole-file reads for the bundle and image openers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/result.h"

namespace qvx {

// The file's bytes, or "path: system error text".
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace qvx
