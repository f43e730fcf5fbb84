// libFuzzer entry (target bundle_fuzzer): the input is an .ipa.
#include <cstddef>
#include <cstdint>

#include "exercise_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bundle_fuzz::exercise_bundle({data, size});
    return 0;
}
