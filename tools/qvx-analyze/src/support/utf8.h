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

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 code units as UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// The UTF-16 code units of UTF-8 text, each invalid byte counted as U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The characters of UTF-8 text, each invalid byte read as U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);

// A path's bytes as the system gives them; they need not be valid UTF-8.
std::string path_bytes(const std::filesystem::path& path);

// The path whose bytes path_bytes gives back: UTF-8 text taken as a path on
// every system.
std::filesystem::path path_from_bytes(std::string_view bytes);

}  // namespace qvx
