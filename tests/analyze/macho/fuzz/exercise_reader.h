// Everything the reader does with one untrusted file, for the fuzzer and for
// the test that replays its corpus: parse it, move it, read it back.
#pragma once

#include <cstdint>
#include <span>

namespace macho_fuzz {

void exercise_reader(std::span<const uint8_t> file);

}  // namespace macho_fuzz
