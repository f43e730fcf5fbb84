// Stand-ins until the rest of the texture subsystem is built: no background
// upscaler, and the hooks inside the game's GL calls leave every texture as
// the game made it.
#include "textures/texture_hooks.h"
#include "textures/textures.h"

namespace qvx {

void init_upscaler(const std::filesystem::path&) {}

void texture_upload_hook(GLES&, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}

float texture_param_hook(uint32_t, float value) { return value; }

void texture_delete_hook(std::span<const uint32_t>) {}

}  // namespace qvx
