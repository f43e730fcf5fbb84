// The command line of qvx-analyze: check, functions and recompile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

enum class AnalyzeCommand { usage, check, functions, recompile };

// What the command line asks for, defaults filled in.
struct AnalyzeCommandLine {
    AnalyzeCommand command = AnalyzeCommand::usage;
    std::filesystem::path path;     // the game, or the image `functions` maps
    std::filesystem::path out_dir;  // "build" unless given
    std::string mode;               // recompile only: "leaf" unless given
    std::optional<uint32_t> base;   // functions only: the first --base=, when valid
    std::vector<std::filesystem::path> libs;  // recompile only: every --lib=, in order
};

// args are the program's arguments after its own path. Options are taken out
// wherever they stand before the positions are counted.
AnalyzeCommandLine read_analyze_command_line(const std::vector<std::string>& args);

// The check command against a given fingerprint: the fingerprint line, then
// the verdict; answers the exit code.
int run_check_command(const std::filesystem::path& game, uint64_t expected, std::ostream& out,
                      std::ostream& err);

// Runs what the command line asks for; answers the exit code.
int run_analyze_command(const AnalyzeCommandLine& line, std::ostream& out, std::ostream& err);

// The whole command line of qvx-analyze; answers the exit code.
int analyze_main(int argc, char** argv);

}  // namespace qvx
