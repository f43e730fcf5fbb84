// The start-up of qvx-run, from the command line to the end of the run.
#pragma once

#include <string>
#include <vector>

namespace qvx {

// Exit codes of qvx-run besides 0 (a normal end).
inline constexpr int EXIT_GAME_LIBRARY = 1;  // the game library, a save import or --prepare-textures failed
inline constexpr int EXIT_WATCHDOG = 2;      // the watchdog ended the process
inline constexpr int EXIT_MAIN_STOPPED = 3;  // the game's _main stopped, or there is none
inline constexpr int EXIT_STOP = 101;        // a stop with a message

// Everything main does with the program's arguments (its path first);
// returns the exit code.
int run_program(const std::vector<std::string>& args);

// The lines printed for --help.
std::string usage_text();

}  // namespace qvx
