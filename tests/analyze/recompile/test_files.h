// Small file helpers for the recompile tests: fresh folders, whole-file reads
// and writes, running a command, and the symbol table of a fixture as
// llvm-nm lists it.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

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

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct CommandRun {
    int code = -1;
    std::string out;  // standard output and standard error together
};

inline CommandRun run_command(const std::string& command) {
    CommandRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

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
