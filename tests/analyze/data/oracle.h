// Independent readers for the tests: llvm-nm, llvm-objdump and c++filt, run
// as programs, with their output parsed here.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace qvx::testing {

// c++filt over the names, one a line; with strip_underscore it drops the
// Mach-O leading underscore first, as -_ does.
inline std::vector<std::string> cxxfilt(const std::vector<std::string>& names, bool strip_underscore = false) {
    std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("qvx_cxxfilt_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(input);
        for (const std::string& n : names) out << n << '\n';
    }
    std::string lines = command_output(std::string("c++filt ") + (strip_underscore ? "-_ " : "") + "< '" +
                                       input.string() + "'");
    std::filesystem::remove(input);
    return split_lines(lines);
}

// One defined symbol as llvm-nm -m lists it.
struct NmSymbol {
    uint32_t addr = 0;
    std::string segname;
    std::string sectname;
    bool thumb = false;
    std::string name;       // as stored, with its leading underscore
    std::string demangled;  // c++filt -_ of the name
};

inline std::vector<NmSymbol> nm_symbols(const std::string& path) {
    std::vector<NmSymbol> symbols;
    for (const std::string& line : split_lines(command_output("llvm-nm-14 -m '" + path + "'"))) {
        // "000014dc (__TEXT,__text) external [Thumb] NAME"; undefined ones
        // have no address.
        if (line.size() < 10 || line[0] == ' ') continue;
        NmSymbol s;
        s.addr = static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        size_t open = line.find('(');
        size_t comma = line.find(',', open);
        size_t close = line.find(')', comma);
        if (open == std::string::npos || comma == std::string::npos || close == std::string::npos) continue;
        s.segname = line.substr(open + 1, comma - open - 1);
        s.sectname = line.substr(comma + 1, close - comma - 1);
        std::string rest = line.substr(close + 2);
        static const char* const kWords[] = {"non-external ", "external ", "weak ", "automatically hidden ",
                                             "private ", "[Thumb] ", "[no dead strip] ", "[alt entry] ",
                                             "(was a private external) "};
        for (bool again = true; again;) {
            again = false;
            for (const char* w : kWords) {
                if (rest.starts_with(w)) {
                    if (std::string(w) == "[Thumb] ") s.thumb = true;
                    rest = rest.substr(std::string(w).size());
                    again = true;
                }
            }
        }
        s.name = rest;
        symbols.push_back(s);
    }
    std::vector<std::string> names;
    for (const NmSymbol& s : symbols) names.push_back(s.name);
    std::vector<std::string> demangled = cxxfilt(names, true);
    for (size_t i = 0; i < symbols.size() && i < demangled.size(); ++i) symbols[i].demangled = demangled[i];
    return symbols;
}

}  // namespace qvx::testing
