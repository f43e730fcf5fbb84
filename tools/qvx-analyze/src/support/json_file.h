// The one writer of the JSON files of qvx-analyze: one value a file, two
// spaces a level, no line break at the end.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Reads and parses folder / file_name. A file that cannot be read gives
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
