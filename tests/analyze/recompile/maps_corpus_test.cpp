// Every input of the maps fuzzer's committed corpus (seeds and whatever once
// broke a reader) goes through the JSON readers again; none may crash them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/exercise_maps.h"
#include "test_support.h"

namespace {

TEST(MapsCorpus, EveryInputIsReadWithoutFault) {
    const std::filesystem::path dir = std::filesystem::path(QVX_SOURCE_DIR) / "tests/analyze/recompile/corpus";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        maps_fuzz::exercise_maps(qvx::testing::read_file_bytes(entry.path().string()));
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
