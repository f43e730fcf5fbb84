// Scripted input from the command line: touches of --tap= and --hold=, keys
// and buttons of --key=, at given frame numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// One step of --tap= or --hold=, on the 480 x 320 canvas.
struct ScriptedTouch {
    uint64_t frame = 0;
    uint64_t slot = 0;   // 0 for taps, 1 for holds
    uint32_t phase = 0;  // 0 began, 1 moved, 3 ended
    float x = 0;
    float y = 0;
};

// Every --tap= and --hold= of the argument list, sorted by frame.
std::vector<ScriptedTouch> parse_hold_tap_options(const std::vector<std::string>& args);

// Reads every --key= of the argument list into the key-script queue.
void parse_key_option(const std::vector<std::string>& args);

// The input section of the end-of-run report, on standard output.
void print_input_summary();

}  // namespace qvx
