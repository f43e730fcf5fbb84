// Everything the programs do with one untrusted .ipa, for the fuzzer and for
// the test that replays its corpus: find the game's executable and parse it,
// open it as the runtime's bundle and read its folders and files, read the
// archive's entries, and parse and walk any Info.plist among them.
// An input that is no ZIP archive is taken as an Info.plist by itself.
#pragma once

#include <cstdint>
#include <span>

namespace bundle_fuzz {

void exercise_bundle(std::span<const uint8_t> archive);

}  // namespace bundle_fuzz
