// What many tests need: running an outside tool (llvm-objdump, llvm-nm,
// c++filt, the built programs) and reading a file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::testing {

struct CommandRun {
    int code = -1;    // exit code; -1 when the command could not run or was killed
    std::string out;  // standard output, with standard error joined unless asked otherwise
};

// Runs a shell command line.
CommandRun run_command(const std::string& command, bool join_stderr = true);

// Standard output alone of a shell command line; empty when it cannot run.
std::string command_output(const std::string& command);

std::vector<std::string> split_lines(const std::string& text);

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);
std::string read_file_text(const std::string& path);

}  // namespace qvx::testing
