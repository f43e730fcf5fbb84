// The JSON results of recompile: the address lists of what was emitted, the
// refusal reasons, and images.json, the list of images qvx-run loads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// One image qvx-run loads: the game (no base) or a library.
struct ImageEntry {
    std::optional<uint32_t> base;
    std::string dir;   // the maps folder, as given
    std::string path;  // the image file or game bundle
};

// Compact: ["0x1000","0x2000"].
std::string hex_address_list_json(const std::vector<uint32_t>& addresses);

// Pretty object address string -> reason, keys in byte-wise order of their
// strings ("0x10000" before "0x2000").
std::string write_failed_json(const std::map<uint32_t, std::string>& refusals);

// Pretty array of {"base", "dir", "path"} objects, in the given order.
std::string write_images_json(const std::vector<ImageEntry>& images);

}  // namespace qvx
