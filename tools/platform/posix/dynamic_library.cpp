#include "dynamic_library.h"

#include <dlfcn.h>

namespace qvx::platform {

void* load_library(const std::filesystem::path& path, std::string& error) {
    // dlopen searches the library path for a name without a slash; the game
    // library is always the file given.
    std::string file = path.string();
    if (file.find('/') == std::string::npos) file = "./" + file;
    // Local binding keeps the library's names to itself.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        error = text ? text : "cannot be loaded";
    }
    return library;
}

void* library_symbol(void* library, const char* name, std::string& error) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* text = dlerror();
        error = text ? text : std::string("undefined symbol: ") + name;
    }
    return symbol;
}

void free_library(void* library) {
    if (library) dlclose(library);
}

}  // namespace qvx::platform
