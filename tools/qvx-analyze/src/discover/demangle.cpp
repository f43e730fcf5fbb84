#include "discover/demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace qvx {

std::optional<std::string> demangle_name(std::string_view name) {
    if (name.starts_with('_')) name.remove_prefix(1);
    if (name.size() < 2 || !name.starts_with("_Z")) return std::nullopt;
    // The demangler wants a NUL-terminated copy; a name may hold a NUL byte.
    std::string mangled(name);
    if (mangled.find('\0') != std::string::npos) return std::nullopt;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !text) return std::nullopt;
    return std::string(text.get());
}

}  // namespace qvx
