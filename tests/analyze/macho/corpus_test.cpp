// Every input of the fuzzer's committed corpus (seeds and whatever once
// broke the reader) goes through the reader again; none may crash it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/exercise_reader.h"
#include "test_support.h"

namespace {

TEST(MachoCorpus, EveryInputIsReadWithoutFault) {
    const std::filesystem::path dir = std::filesystem::path(QVX_SOURCE_DIR) / "tests/analyze/macho/corpus";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = qvx::testing::read_file_bytes(entry.path().string());
        macho_fuzz::exercise_reader(bytes);
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
