// The C corpus, compiled by clang-14 for ARM at four optimisation levels:
// every function is translated and every call agrees with Unicorn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "difftest/corpus_check.h"

namespace qvx::difftest {
namespace {

class CorpusDiffTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusDiffTest, FunctionsTranslateAndAgreeWithUnicorn) {
    const std::string path = fmt::format("{}/translate_corpus_{}", QVX_FIXTURE_DIR, GetParam());
    auto corpus = load_corpus_image(path);
    ASSERT_TRUE(corpus.ok()) << corpus.error();
    std::map<uint32_t, std::string>& names = (*corpus)->names;
    ImageUnderTest u = corpus_under_test(**corpus);
    ASSERT_GT(u.functions.size(), 30u);

    auto d = ImageDiff::create(std::move(u), QVX_BINARY_DIR "/tests/translate/corpus-work",
                               std::string("corpus_") + GetParam(), standard_import_handlers());
    ASSERT_TRUE(d.ok()) << d.error();
    std::unique_ptr<ImageDiff> diff(*d);
    expect_no_refusals(*diff, names);

    std::mt19937 rng(7);
    const uint32_t edges[] = {0, 1, 2, 3, 5, 7, 15, 16, 31, 32, 100, 1000, 0x7fffffff, 0x80000000, 0xffffffff,
                              0xfffffffe, 0x12345678};
    size_t calls = 0;
    // Only functions whose whole call tree is translated can be compared.
    const FunctionTranslations& tr = diff->translations();
    for (const auto& [addr, text] : tr.texts) {
        if (names[addr] == "_main" || !call_tree_translated(tr, addr)) continue;
        for (int round = 0; round < 6; ++round) {
            std::vector<uint32_t> args;
            for (int i = 0; i < 4; ++i) args.push_back(round < 3 ? edges[rng() % std::size(edges)] : (uint32_t)rng());
            expect_call_agrees(*diff, names, addr, args);
            ++calls;
        }
    }
    print_corpus_figures(GetParam(), *diff, calls);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusDiffTest, ::testing::Values("O0", "O1", "O2", "Os"));

}  // namespace
}  // namespace qvx::difftest
