// Coverage of translated game functions, from the "ran" bits of the game
// library's flag table, and the diagnostics taken at a presented frame: the
// coverage restart of --coverage-from= and the memory dump of --dump=.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// The guest addresses whose flag byte has the "ran" bit, ascending.
std::vector<uint32_t> ran_functions(const uint8_t* flags);

// The coverage file of those addresses: "0x" and lowercase hexadecimal, one
// a line, LF between lines and none after the last.
std::string coverage_text(const std::vector<uint32_t>& addresses);

// Clears every bit of the flag table but the hook bit, so coverage counts
// again from here.
void restart_coverage(uint8_t* flags);

// Writes the coverage file of --coverage=, when one was given, and prints
// how many functions ran or why the file could not be written. Also called
// by the watchdog on its own thread while the game runs on.
void write_coverage();

// For every presented frame: the coverage restart at the --coverage-from=
// frame and the memory dump at the --dump= frame.
void frame_checkpoint(uint64_t frame);

}  // namespace qvx
