/*
 * Scans the arguments for the prefix "--NAME=", whose "=" keeps "out" from matching "--output=x".
 */
#include "options.h"

#include <fmt/format.h>

namespace qvx {

std::optional<std::string> arg_value(const std::vector<std::string>& args, std::string_view name) {
    const std::string prefix = fmt::format("--{}=", name);
    for (const std::string& arg : args)
        if (arg.starts_with(prefix)) return arg.substr(prefix.size());
    return std::nullopt;
}

}  // namespace qvx
