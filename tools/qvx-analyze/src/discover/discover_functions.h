// The `functions` command: maps every function of one image (the game or an
// ARM library) and writes the nine JSON maps and the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/utf8.h"

namespace qvx {

// Prints its lines on out; the error text is for the caller to print. With
// a base a library is moved there first; the game ignores it.
Status discover_functions(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                          std::optional<uint32_t> base, std::ostream& out = std::cout);

}  // namespace qvx
