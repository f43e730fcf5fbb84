// Random load/store and VFP sequences against Unicorn. CI runs a small
// share; the full counts run through scripts/difftest.sh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "difftest/arm_random_memory.h"

namespace qvx::difftest {
namespace {

// The parameter picks the kind of sequence, so load/store and VFP runs are separate cases that
// start from the same seed.
class RandomMemoryVfpDiffTest : public ::testing::TestWithParam<SequenceKind> {};

TEST_P(RandomMemoryVfpDiffTest, RandomSequencesAgreeWithUnicorn) {
    uint64_t count = 200;
    // Text that holds no number makes strtoull return 0, so the test then asks for zero sequences.
    if (const char* env = std::getenv("QVX_DIFF_COUNT")) count = std::strtoull(env, nullptr, 10);
    auto r = run_random_memory_sequences(GetParam(), 20261219, count,
                                         QVX_BINARY_DIR "/tests/translate/random-memory-vfp-work");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->sequences, count);
    // Caps the printed mismatches at five; the check after the loop still reports their full
    // number.
    for (size_t i = 0; i < r->mismatches.size() && i < 5; ++i) ADD_FAILURE() << r->mismatches[i];
    EXPECT_EQ(r->mismatches.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomMemoryVfpDiffTest,
                         ::testing::Values(SequenceKind::Memory, SequenceKind::Vfp),
                         [](const auto& info) { return info.param == SequenceKind::Memory ? "LoadStore" : "Vfp"; });

}  // namespace
}  // namespace qvx::difftest
