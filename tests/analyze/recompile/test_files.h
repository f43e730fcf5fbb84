// Small file helpers for the recompile tests: fresh folders, whole-file reads
// and writes, running a command, and the symbol table of a fixture as
// llvm-nm lists it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "test_support.h"

namespace recompile_test {

namespace fs = std::filesystem;

inline const std::string kFixtures = QVX_FIXTURE_DIR;
inline const std::string kGameIpa = kFixtures + "/recompile_game.ipa";
inline const std::string kGameExe = kFixtures + "/recompile_game";
inline const std::string kLibrary = kFixtures + "/recompile_lib.dylib";

inline fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::path(QVX_BINARY_DIR) / "tests-tmp" / "recompile" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string read_text(const fs::path& path) { return qvx::testing::read_file_text(path.string()); }

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

using qvx::testing::CommandRun;
using qvx::testing::run_command;

// Defined text symbols of an image, name -> address, as llvm-nm reads them.
inline std::map<std::string, uint32_t> text_symbols(const std::string& image) {
    std::map<std::string, uint32_t> symbols;
    std::istringstream lines(run_command("llvm-nm-14 --defined-only " + image).out);
    std::string addr, kind, name;
    while (lines >> addr >> kind >> name)
        if (kind == "T" || kind == "t") symbols[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    return symbols;
}

}  // namespace recompile_test
