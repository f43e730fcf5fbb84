// What the bundle tests compare against, computed without our reader: the
// __TEXT,__text bytes as llvm-objdump dumps them, hashed by a separately
// written FNV-1a 64.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace bundle_oracle {

inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;  // 0xcbf29ce484222325
    for (size_t i = 0; i < bytes.size(); ++i) {
        hash = hash ^ bytes[i];
        hash = hash * 1099511628211ull;  // 0x100000001b3
    }
    return hash;
}

using qvx::testing::read_file_bytes;

// Lines of "llvm-objdump -s": " 0010 51430844 02b07047 ...  QC.D..pG".
inline std::vector<uint8_t> text_section(const std::string& macho) {
    std::string cmd = std::string(QVX_LLVM_OBJDUMP) + " -s --section=__text '" + macho + "'";
    const std::string out = qvx::testing::command_output(cmd);
    std::vector<uint8_t> bytes;
    std::istringstream lines(out);
    std::string line;
    bool in_section = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Contents of section", 0) == 0) {
            in_section = true;
            continue;
        }
        if (!in_section || line.size() < 2 || line[0] != ' ') continue;
        size_t start = line.find(' ', 1) + 1;
        std::string hex = line.substr(start, 35);  // four groups of eight digits
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
            if (hex[i] == ' ') continue;
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    return bytes;
}

inline uint64_t code_fingerprint_of(const std::string& macho) { return fnv1a(text_section(macho)); }

}  // namespace bundle_oracle
