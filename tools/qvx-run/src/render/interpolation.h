// Frame interpolation between game frames.
#pragma once

#include <optional>
#include <string>

namespace qvx {

// The one-line summary of the interpolation counters, or none when
// interpolation is off.
std::optional<std::string> interp_stats();

}  // namespace qvx
