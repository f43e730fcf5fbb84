// The one symbol demangler of the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// One leading "_" removed, then Itanium C++ ABI demangling of names that
// begin with "_Z"; none for anything else or for a name that does not parse.
std::optional<std::string> demangle_name(std::string_view name);

}  // namespace qvx
