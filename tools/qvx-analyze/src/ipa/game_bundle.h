// Finding the game's executable in the player's .ipa or extracted folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvx {

struct BundleExecutable {
    std::string name;            // the bundle's name without ".app"; informational
    std::vector<uint8_t> bytes;  // the executable file, whole
};

// A folder (holding Payload, or being the Payload folder) or an .ipa archive;
// only whether the path is a folder tells the two apart.
Result<BundleExecutable> open_game_bundle(const std::filesystem::path& path);

}  // namespace qvx
