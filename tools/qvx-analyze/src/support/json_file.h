// The one writer of the JSON files of qvx-analyze (one value a file, two
// spaces a level, no line break at the end), and the one reader of JSON
// that a player or another tool supplies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace qvx {

// The form of every JSON file qvx-analyze writes (pretty, two spaces, no
// final line break). Text that is not valid UTF-8 is written with U+FFFD in
// place of the broken bytes rather than failing.
std::string json_text(const nlohmann::ordered_json& value);

// Writes json_text(value) to out_dir / file_name, replacing any file of that
// name. On failure the error is the system's text alone, without the path.
Status write_json_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       const nlohmann::ordered_json& value);

// Writes text whole to out_dir / file_name, replacing any file of that name;
// the error is the system's text alone, as for write_json_file.
Status write_text_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       std::string_view text);

// Nesting allowed in a JSON input, far above what any of the files holds
// (three levels), so that a hostile file is refused while it is parsed
// instead of growing a huge tree.
inline constexpr int kMaxJsonDepth = 64;

// Parses one JSON value from an input's bytes, refusing deeper nesting than
// kMaxJsonDepth during the parse. Errors name the input first: "name: " and
// the reader's message, "name: nested deeper than 64 levels", or "name: out
// of memory while parsing it".
Result<nlohmann::ordered_json> parse_json_input(std::span<const uint8_t> bytes, std::string_view name);

// Frees a tree without the extra memory the library's own teardown takes
// (a copy of the largest list), so that a huge input can be dropped even
// when memory has run short; leaves value null.
void release_json(nlohmann::ordered_json& value) noexcept;

// read_whole_file with the given bound, then parse_json_input naming the path.
Result<nlohmann::ordered_json> read_json_input(const std::filesystem::path& path, uint64_t max_bytes);

// Reads and parses folder / file_name (at most kMaxMapFileBytes). A file that cannot be read gives
// "name: system error (run `functions` first)"; one that is not JSON gives
// its path, ": " and the reader's message.
Result<nlohmann::ordered_json> read_json_file(const std::filesystem::path& folder,
                                              std::string_view file_name);

// An address string of the maps read back ("0x" prefixes stripped, then
// hexadecimal that fits in 32 bits); 0 for an absent value, a non-string or
// a malformed text.
uint32_t json_hex_u32(const nlohmann::ordered_json* value);

// A guest address as the maps write it: "0x" and lowercase hexadecimal
// digits without leading zeros ("0x0" for 0).
std::string address_text(uint32_t addr);

}  // namespace qvx
