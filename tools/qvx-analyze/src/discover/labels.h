// Subsystem labels of functions, judged by their names alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The label of one function name (demangled when it demangles); the texts
// are static.
std::string_view classify_subsystem(std::optional<std::string_view> name);

struct AddressLabel {
    uint32_t addr = 0;
    std::string label;
};

// Gives `label` to every "unnamed" or "other" record lying between the
// lowest and the highest record that already carries it.
void spread_label(std::vector<AddressLabel>& records, std::string_view label);

}  // namespace qvx
