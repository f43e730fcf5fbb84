// The code fingerprint of the game (FNV-1a 64 over its __TEXT,__text bytes)
// and the check that a copy is the one release the port supports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/result.h"

namespace qvx {

inline constexpr std::string_view kSupportedGameRelease = "1.04.10";

inline constexpr uint64_t kFnv1a64OffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001B3ull;

// FNV-1a 64, one byte at a time (the texture key uses the same hash).
uint64_t fnv1a64(std::span<const uint8_t> bytes);

// The fingerprint built into the program: that of the unedited release
// (set at build time from such a copy).
uint64_t expected_game_fingerprint();

// The fingerprint of the game at path (.ipa or folder), slice 0 of a fat
// executable.
Result<uint64_t> code_fingerprint(const std::filesystem::path& path);

// Succeeds when the game's fingerprint is the built-in one.
Status check_game_version(const std::filesystem::path& path);

// The same check against a given fingerprint.
Status check_game_version_against(const std::filesystem::path& path, uint64_t expected);

}  // namespace qvx
