/*
 * Gives the program its own path and arguments as UTF-8 and opens files by wide path, so names
 * outside the ANSI code page survive.
 */
#include <vector>

#include "platform.h"
#include "wide.h"
// after windows.h
#include <shellapi.h>

namespace qvx::platform {

std::string executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result as long as the buffer means a cut-off path; the buffer doubles from 260 until
        // it reaches 32768 or more.
        if (n < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string executable_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Falls back to argv when splitting fails.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return args;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return _wfopen(path.c_str(), to_wide(mode).c_str());
}

}  // namespace qvx::platform
