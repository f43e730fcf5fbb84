// The image list that recompile writes (recomp/images.json) names the game
// and its libraries by paths that may be absolute. Rewritten relative to the
// build folder, the folder can be moved and still reads the same.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace qvx {

// Rewrites the "path" and "dir" strings of each entry that lie inside the
// build folder (a canonical absolute path) as paths relative to it, their
// parts joined with "/"; everything else stays as it is, keys in their
// order. The file is replaced whole or, on any failure, left as it was.
Status fix_image_paths(const std::filesystem::path& build_folder);

}  // namespace qvx
