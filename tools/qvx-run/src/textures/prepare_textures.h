// Texture preparation (--prepare-textures): the pieces its tests look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/result.h"

namespace qvx {

struct GuestFs;

// The Real-ESRGAN model and name suffix of one listed key.
struct ListedModel {
    std::optional<std::string> model;  // none: copied for the runtime's own sharp enlargement
    std::string suffix;
};

// Key -> model and suffix of every row of the texture list whose kind names
// one ("skip" and unknown kinds do not), a later row winning.
std::map<uint64_t, ListedModel> read_model_list(std::string_view list);
// The keys of the rows of kind "skip".
std::set<uint64_t> read_skip_list(std::string_view list);

// The model of an image the list does not name, by the size in its file
// name ("<key>_<w>x<h>..."): none (sharp) up to 64 x 64, else
// "realesrgan-x4plus".
std::optional<std::string> model_by_size(std::string_view file_name);

// prepare_textures with another texture list than the compiled-in one.
Status prepare_textures_with_list(GuestFs& fs, const std::filesystem::path& build_folder,
                                  const std::optional<std::string>& realesrgan, std::string_view list);

// "progress F Upscaling the game's images (handled of jobs)" on standard
// output, flushed.
void print_progress(uint64_t total, uint64_t jobs, uint64_t handled);

}  // namespace qvx
