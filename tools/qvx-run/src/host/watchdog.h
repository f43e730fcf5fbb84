// The watchdog thread of --watchdog=: after the given seconds it reports
// from outside where the game thread stands (its host code position, the
// return addresses on its stack, what it last asked of the OS, the timers,
// frames and missing methods), writes the coverage file and ends the
// process with exit code 2. It never waits on the game thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "thread_sampling.h"

namespace qvx {

// Starts the watchdog on its own thread, with a copy of the OS-function
// names as they stand after binding; called on the main thread, which the
// watchdog samples. A thread that cannot be started stops the program.
void start_watchdog(std::vector<std::string> os_function_names, uint64_t seconds);

// The pieces of the report.

// Reads the thread's registers, sleeps 20 ms, prints its position line and
// answers its instruction pointer as an offset from the executable's base
// (wrapping when outside it); 0, and no line, when they could not be read.
uint64_t sample_thread_stack(platform::ThreadId thread);

// count samples of sample_thread_stack, each offset as "{:#x}".
std::vector<std::string> sample_stack_offsets(platform::ThreadId thread, uint32_t count);

// Of the stack words from the stack pointer up, the offsets from base of
// those strictly between base and base + 0x4000000: at most 12.
std::vector<uint64_t> return_address_offsets(std::span<const uint64_t> words, uint64_t base);

// "watchdog profile: " and each offset's count, highest first (ties in
// ascending offset order).
std::string profile_line(const std::vector<uint64_t>& offsets);

// The lines of the 40 samples of the last OS call (id | lr << 32): each
// distinct word with its count, highest first and ties in first-seen order,
// the first 8; an id past the names is "none".
std::vector<std::string> last_call_lines(const std::vector<uint64_t>& samples, const std::vector<std::string>& names);

}  // namespace qvx
