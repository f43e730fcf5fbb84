// Stand-in until frame interpolation is built: it is always off.
#include "render/interpolation.h"

namespace qvx {

std::vector<uint32_t> interp_init(Machine&) { return {}; }

void interp_hook(Machine&, Cpu&, uint32_t) {}

std::optional<std::string> interp_stats() { return std::nullopt; }

}  // namespace qvx
