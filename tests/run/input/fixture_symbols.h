// The symbols of a fixture game, for whole runs that check where its placed
// routines landed.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "test_support.h"

namespace qvx::testing {

// The defined symbols of a fixture's executable by llvm-nm, without the
// leading "_".
inline std::map<std::string, uint32_t> symbols_of(const std::string& file) {
    std::map<std::string, uint32_t> symbols;
    std::istringstream lines(command_output(fmt::format("{} --defined-only {}", QVX_LLVM_NM, file)));
    std::string addr, kind, name;
    while (lines >> addr >> kind >> name)
        if (name.starts_with("_")) symbols[name.substr(1)] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    return symbols;
}

}  // namespace qvx::testing
