// Random ARM sequences against Unicorn. CI runs a small share; the full
// count runs through scripts/difftest.sh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "difftest/arm_random.h"

namespace qvx::difftest {
namespace {

TEST(RandomDiffTest, RandomSequencesAgreeWithUnicorn) {
    uint64_t count = 500;
    if (const char* env = std::getenv("QVX_DIFF_COUNT")) count = std::strtoull(env, nullptr, 10);
    auto r = run_random_sequences(20261219, count, QVX_BINARY_DIR "/tests/translate/random-work");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->sequences, count);
    for (size_t i = 0; i < r->mismatches.size() && i < 5; ++i) ADD_FAILURE() << r->mismatches[i];
    EXPECT_EQ(r->mismatches.size(), 0u);
}

}  // namespace
}  // namespace qvx::difftest
