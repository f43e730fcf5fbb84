// Opening an image by path: the game from its .ipa or folder, at its own
// addresses; a library file from its ARMv7 slice, moved to a given base.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "macho/macho_image.h"
#include "support/result.h"

namespace qvx {

// True for a folder, or a path whose final component's extension is "ipa"
// in any ASCII case.
bool names_game_bundle(const std::filesystem::path& path);

// The base is ignored for the game.
Result<MachoImage> open_image(const std::filesystem::path& path, std::optional<uint32_t> base);

struct LibraryImageRef {
    std::filesystem::path path;  // as written in image.json
    std::optional<uint32_t> base;
};

// Reads back the image.json that `functions` wrote into a library's out_dir;
// none when it is missing or unusable. A bad base only means no base.
std::optional<LibraryImageRef> read_library_image_json(const std::filesystem::path& folder);

// The same from image.json as parsed: none unless an object with a "path" text.
std::optional<LibraryImageRef> library_image_ref(const nlohmann::ordered_json& json);

// A load address as written in --base= and image.json: any number of leading
// "0x" (lower-case x), an optional "+", then hexadecimal digits of either case
// whose value fits in 32 bits; anything else is none.
std::optional<uint32_t> parse_load_address(std::string_view text);

}  // namespace qvx
