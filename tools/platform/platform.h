// The platform layer: services that differ between the desktop systems.
#pragma once

#include <string>
#include <string_view>

namespace qvx::platform {

// Full path of the running program, or empty when the system does not say.
std::string executable_path();

// The file name of a program called `stem` on this system ("qvx-run" here,
// "qvx-run.exe" on Windows).
std::string executable_file_name(std::string_view stem);

}  // namespace qvx::platform
