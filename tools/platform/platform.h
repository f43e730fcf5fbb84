// The platform layer: services that differ between the desktop systems.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

// Full path of the running program, or empty when the system does not say.
std::string executable_path();

// The program's arguments as UTF-8, its name first. Here they are main's
// own; on Windows they are read from the wide command line, since main's
// narrow ones pass through the local code page.
std::vector<std::string> program_arguments(int argc, char** argv);

// std::fopen for a path of any characters (on Windows the narrow fopen
// takes the local code page, so the wide one is used).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The file name of a program called `stem` on this system ("qvx-run" here,
// "qvx-run.exe" on Windows).
std::string executable_file_name(std::string_view stem);

}  // namespace qvx::platform
