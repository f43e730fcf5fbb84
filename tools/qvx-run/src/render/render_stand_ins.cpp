// Stand-in until frame interpolation is built: it is always off.
#include "render/interpolation.h"

namespace qvx {

std::optional<std::string> interp_stats() { return std::nullopt; }

}  // namespace qvx
