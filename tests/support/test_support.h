// What many tests need: running an outside tool (llvm-objdump, llvm-nm,
// c++filt, the built programs) and reading a file whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::testing {

struct CommandRun {
    int code = -1;    // exit code; -1 when the command could not run or was killed
    std::string out;  // standard output, with standard error joined unless asked otherwise
};

// A program run without a shell: its exit code and its two outputs apart.
struct ProcessRun {
    int code = -1;  // exit code; -1 when it could not start or was killed by a signal
    std::string out;
    std::string err;
    int signal = 0;          // the signal that ended it, 0 when it exited
    bool timed_out = false;  // killed at the time limit
};

// Bounds for a program that hostile input could make hang or grow.
struct ProcessLimits {
    uint64_t memory_bytes = 0;  // its address space (as ulimit -v sets it); 0: no limit
    int seconds = 0;            // killed after this long; 0: no limit
};

// Runs argv[0] (a path) with the arguments, in cwd when given, with the
// environment of this process plus env (an entry there replaces one here),
// within the limits.
ProcessRun run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
                       const std::map<std::string, std::string>& env = {},
                       const ProcessLimits& limits = {});

// A new empty folder below the system's temporary folder, named from the
// prefix and made unique (mkdtemp), so tests may run in parallel.
std::filesystem::path unique_temp_dir(const std::string& prefix);

// Runs a shell command line.
CommandRun run_command(const std::string& command, bool join_stderr = true);

// Standard output alone of a shell command line; empty when it cannot run.
std::string command_output(const std::string& command);

std::vector<std::string> split_lines(const std::string& text);
// The lines of the text that start with the prefix, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);
std::string read_file_text(const std::string& path);

// A 24-bit bottom-up BMP file as the screenshots write it; width and height
// stay 0 when the header cannot be read.
struct Bmp {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    // Red, green and blue of the pixel (x, y) from the top left; -1 each
    // outside the file.
    std::array<int, 3> rgb(uint32_t x, uint32_t y) const;
};
Bmp read_bmp(const std::string& path);

// Writes the text as the whole file (folders made); false when it cannot.
bool write_file_text(const std::filesystem::path& path, std::string_view text);

// A folder of unique_temp_dir, as a canonical path, removed with
// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view name = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

// Where qvx-run draws over a game that shows no buttons and gets no input:
// every frame without the player hook is a menu frame, so the menu pointer
// stands at the canvas centre, and the control-scheme panel of the notices
// stays in the top-right corner until the first input. Tests that compare a
// screenshot with the game's own picture leave these points of the 480 x 320
// canvas out.
inline bool under_idle_menu_overlay(double x, double y) {
    const bool pointer = x >= 238 && x < 262 && y >= 158 && y < 182;
    const bool panel = x >= 430 && x < 478 && y >= 2 && y < 36;
    return pointer || panel;
}

}  // namespace qvx::testing
