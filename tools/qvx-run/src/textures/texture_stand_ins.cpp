// Stand-ins until the rest of the texture subsystem is built: no background
// upscaler, and the two texture jobs do nothing.
#include <fmt/format.h>

#include "textures/textures.h"

namespace qvx {

void init_upscaler(const std::filesystem::path&) {}

uint64_t extract_textures(GuestFs&, const std::filesystem::path&) { return 0; }

Status prepare_textures(GuestFs&, const std::filesystem::path& build_folder, const std::optional<std::string>&) {
    return make_error(fmt::format("{}: texture preparation is not available yet", build_folder.string()));
}

}  // namespace qvx
