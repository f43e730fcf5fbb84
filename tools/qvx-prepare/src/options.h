// qvx-prepare's options: each a whole argument of the form --name=value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The value of the first argument that begins with "--NAME=": the rest of
// that argument (possibly empty); nothing when no argument does.
std::optional<std::string> arg_value(const std::vector<std::string>& args, std::string_view name);

}  // namespace qvx
