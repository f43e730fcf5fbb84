// Bringing saves of the game from another place (a copy of its app folder,
// another runtime's sandbox) into the port's home, host paths only, before the
// game starts. The port's own save folders are moved aside under a dated name
// first; a failed import leaves the home as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

// The game's bundle identifier, which names its folder in other runtimes'
// sandboxes; only the hint of a failed import shows it.
inline constexpr std::string_view kGameBundleIdentifier = "com.halvmark.tarn";

// Copies the regular files directly inside from into to (made with its
// parents), replacing files of the same names; folders are not descended into.
// The copied names, sorted by bytes.
Result<std::vector<std::string>> copy_folder_tree(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// Finds the game's app folder from source and imports its Documents and, when
// present, Library/Preferences into home, printing the report lines on
// standard output on success.
Status import_saves(const std::filesystem::path& source, const std::filesystem::path& home);

// The same with the time stamp of the backup names given, answering the report
// lines instead of printing them.
Result<std::vector<std::string>> import_saves_at(const std::filesystem::path& source,
                                                 const std::filesystem::path& home,
                                                 uint64_t stamp);

}  // namespace qvx
