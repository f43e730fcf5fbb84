// The watchdog thread of --watchdog=: after the given seconds it reports
// where the game stands and ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// Starts the watchdog on its own thread, with a copy of the OS-function
// names as they stand after binding; called on the main thread, which the
// watchdog samples. A thread that cannot be started stops the program.
void start_watchdog(std::vector<std::string> os_function_names, uint64_t seconds);

}  // namespace qvx
