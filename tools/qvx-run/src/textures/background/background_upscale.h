// Background upscaling during play: listed images the game builds at run time
// are upscaled by the outside upscaler on threads of their own, into
// textures/load for the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "textures/textures.h"

namespace qvx {

// What one background thread owns.
struct UpscaleRequest {
    std::filesystem::path textures;  // the build folder's textures
    std::filesystem::path upscaler;
    std::string file_name;           // "<key>_<w>x<h>.png"
    std::vector<uint8_t> png;
    std::optional<std::string> model;  // none: copied, not upscaled
    std::string suffix;
};

// The folder under textures where the background threads write their sources
// and part files; textures/dump stays the player's.
inline constexpr const char* kUpscaleWorkFolder = "upscaling";

// Hands the image to a thread of its own once per key in a run; nothing when
// background upscaling is off. Takes the upscaler's lock (after the texture
// lock, when the caller holds that). `rgba` holds width x height x 4 bytes.
void queue_runtime_upscale(uint64_t key, TextureKind kind, uint32_t width, uint32_t height,
                           std::span<const uint8_t> rgba);

// The body of one background thread: writes the image into the work folder,
// upscales or copies it into textures/load and prints one line.
void upscale_worker(UpscaleRequest request);

// upscale_worker's work on the calling thread: its line, without the line feed.
std::string run_upscale_request(const UpscaleRequest& request);

// Whether background upscaling is on (tests).
bool background_upscaling_on();
// The keys queued in this run (tests).
std::set<uint64_t> queued_upscale_keys();

}  // namespace qvx
