// Whole-file reads of what a player or another tool supplies: only regular
// files, each kind with a stated bound, so a device, a FIFO or a huge file
// gives an error at once instead of a hang or an exhausted memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "support/result.h"

namespace qvx {

// An executable, a library, a bundle or home file, or an archive entry: the game's
// executable is tens of MB.
inline constexpr uint64_t kMaxImageFileBytes = 256ull << 20;
// functions.json and switches.json, whose size grows with the game.
inline constexpr uint64_t kMaxMapFileBytes = 256ull << 20;
// image.json and recomp/images.json: a few lines each.
inline constexpr uint64_t kMaxListFileBytes = 1ull << 20;

// Opens the path for reading when it is a regular file (after any symbolic
// link): "path: not a regular file", or "path: system error text".
Result<platform::InputFile> open_regular_file(const std::filesystem::path& path);

// The bytes of a regular file, read whole: the errors of open_regular_file,
// "path: larger than N MiB" past max_bytes, or "path: system error text".
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path,
                                             uint64_t max_bytes = kMaxImageFileBytes);

// The same, with the file named in messages by label instead of its path.
Result<std::vector<uint8_t>> read_whole_file_as(const std::filesystem::path& path,
                                                std::string_view label,
                                                uint64_t max_bytes = kMaxImageFileBytes);

}  // namespace qvx
