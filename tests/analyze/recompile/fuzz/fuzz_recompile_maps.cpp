// libFuzzer entry (target maps_fuzzer): functions.json, switches.json and
// image.json texts separated by NUL bytes.
#include <cstddef>
#include <cstdint>

#include "exercise_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    maps_fuzz::exercise_maps({data, size});
    return 0;
}
