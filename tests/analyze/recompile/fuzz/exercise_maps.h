// Everything recompile does with the untrusted JSON of an out_dir, for the
// fuzzer and for the test that replays its corpus. The input holds up to three
// texts separated by NUL bytes (which no JSON text contains): functions.json,
// switches.json and a library's image.json.
#pragma once

#include <cstdint>
#include <span>

namespace maps_fuzz {

void exercise_maps(std::span<const uint8_t> input);

}  // namespace maps_fuzz
