// Names and paths from the game's files are bytes; everything we print or
// write as JSON must be UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvx {

// Length of the valid UTF-8 sequence that starts at s[i] (i < s.size()),
// or 0 when none starts there.
size_t utf8_sequence_length(std::string_view s, size_t i);

bool is_valid_utf8(std::string_view bytes);

// Valid sequences pass through; every byte that does not start one becomes U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

// A path's bytes as the system gives them; they need not be valid UTF-8.
std::string path_bytes(const std::filesystem::path& path);

}  // namespace qvx
