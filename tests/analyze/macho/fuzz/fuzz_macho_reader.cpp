// libFuzzer entry: build with clang-14 -fsanitize=fuzzer,address (target
// macho_fuzzer), run as macho_fuzzer CORPUS_DIR.
#include <cstddef>
#include <cstdint>

#include "exercise_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    macho_fuzz::exercise_reader({data, size});
    return 0;
}
