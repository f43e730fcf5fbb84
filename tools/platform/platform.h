// The platform layer: services that differ between the desktop systems.
#pragma once

#include <string>

namespace qvx::platform {

// Full path of the running program, or empty when the system does not say.
std::string executable_path();

}  // namespace qvx::platform
