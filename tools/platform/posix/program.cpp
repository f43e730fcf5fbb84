/*
 * Locates the running executable through /proc/self/exe and supplies the POSIX forms of program
 * naming, argument listing and file opening.
 */
#include <unistd.h>

#include <climits>

#include "platform.h"

namespace qvx::platform {

std::string executable_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminator, so n sets the length.
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace qvx::platform

namespace qvx::platform {

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace qvx::platform
