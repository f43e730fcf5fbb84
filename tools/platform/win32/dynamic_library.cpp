#include "dynamic_library.h"

#include "wide.h"

namespace qvx::platform {

void* load_library(const std::filesystem::path& path, std::string& error) {
    // A bare name would be searched for along the DLL path; the game library
    // is always the file given, so make it absolute first.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec) file = path;
    // No "missing DLL" dialog box: a failure is reported as text.
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE library = LoadLibraryExW(file.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetThreadErrorMode(old_mode, nullptr);
    if (!library) error = system_message(code);
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name, std::string& error) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (!symbol) error = std::string("undefined symbol: ") + name;
    return reinterpret_cast<void*>(symbol);
}

void free_library(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace qvx::platform
