// Random Thumb and Thumb-2 sequences, IT blocks among them, against
// Unicorn. CI runs a small share; the full count runs through
// scripts/difftest.sh --thumb.
#include <gtest/gtest.h>

#include <cstdlib>

#include "thumb_random.h"

namespace qvx::difftest {
namespace {

TEST(ThumbRandomDiffTest, RandomSequencesAgreeWithUnicorn) {
    uint64_t count = 400;
    if (const char* env = std::getenv("QVX_DIFF_COUNT")) count = std::strtoull(env, nullptr, 10);
    auto r = run_random_thumb_sequences(20261219, count, QVX_BINARY_DIR "/tests/translate/thumb/random-work");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->sequences, count);
    // The generator must reach what it is for.
    EXPECT_GT(r->it_blocks, count / 2);
    EXPECT_GT(r->refused_as_expected, 0u);
    for (size_t i = 0; i < r->mismatches.size() && i < 5; ++i) ADD_FAILURE() << r->mismatches[i];
    EXPECT_EQ(r->mismatches.size(), 0u);
}

}  // namespace
}  // namespace qvx::difftest
