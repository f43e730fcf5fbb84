// The outside upscaler (Real-ESRGAN) as the texture preparation and the
// background upscaling both run it: where it is found, what its results are
// called, and one image upscaled into another under a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace qvx {

// The upscaler program in `folder`, else in $QVX_REALESRGAN, else in the
// folder realesrgan beside the running qvx-run; none unless it is a file.
std::optional<std::filesystem::path> find_realesrgan(const std::optional<std::filesystem::path>& folder);

// The name a result of the image file `file_name` gets in textures/load:
// "<stem>.sharp.png" without a model, "<stem><suffix>.png" with a model and a
// suffix, the name itself with a model and no suffix.
std::string upscaled_name(std::string_view file_name, const std::optional<std::string>& model,
                          std::string_view suffix);

// How long the upscaler may work on one image (a batch: between two finished
// images) before it is taken for hung and killed.
std::chrono::milliseconds upscale_time_limit();
// Tests shorten the limit.
void set_upscale_time_limit(std::chrono::milliseconds limit);

// Upscales `source` 4x with `model` into `destination`. The upscaler writes
// a part file beside the source (never in textures/load, where a torn file
// would be taken as a replacement), renamed over the destination once it is
// complete. Errors: "exit N: reason" (the last line of its standard error that
// has text and no "%", else "no output"), "signal N: reason", "timed out
// after N s", or "path: system error text".
Status run_realesrgan(const std::filesystem::path& upscaler, std::string_view model,
                      const std::filesystem::path& source, const std::filesystem::path& destination);

// The upscaler's reason for a failed run: see run_realesrgan.
std::string upscaler_reason(std::string_view standard_error);

// Copies source to destination through a temporary name in `work`, then
// renames it into place, so textures/load never holds half a file under a
// key's name. The error is the system's text.
Status copy_through(const std::filesystem::path& source, const std::filesystem::path& destination,
                    const std::filesystem::path& work);

}  // namespace qvx
