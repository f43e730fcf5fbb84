// Reading the files section of qvx-run's end report back: the lines of game
// output it shows and the paths it lists as not found.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace libc_test {

// The lines under `heading` that start with four spaces, without them.
inline std::vector<std::string> indented_lines_after(const std::string& out, const std::string& heading) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : qvx::testing::split_lines(out)) {
        if (!inside) {
            inside = line == heading;
        } else if (line.starts_with("    ")) {
            lines.push_back(line.substr(4));
        } else {
            break;
        }
    }
    return lines;
}

inline std::vector<std::string> game_output_lines(const std::string& out) {
    return indented_lines_after(out, "game output (stdout/stderr), last lines:");
}

}  // namespace libc_test
