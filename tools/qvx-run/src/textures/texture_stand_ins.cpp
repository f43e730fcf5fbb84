// Stand-ins until the rest of the texture subsystem is built: no background
// upscaler, the two texture jobs do nothing, and the hooks inside the game's
// GL calls leave every texture as the game made it.
#include <fmt/format.h>

#include "textures/texture_hooks.h"
#include "textures/textures.h"

namespace qvx {

void init_upscaler(const std::filesystem::path&) {}

uint64_t extract_textures(GuestFs&, const std::filesystem::path&) { return 0; }

Status prepare_textures(GuestFs&, const std::filesystem::path& build_folder, const std::optional<std::string>&) {
    return make_error(fmt::format("{}: texture preparation is not available yet", build_folder.string()));
}

void texture_upload_hook(GLES&, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}

float texture_param_hook(uint32_t, float value) { return value; }

void texture_delete_hook(std::span<const uint32_t>) {}

}  // namespace qvx
