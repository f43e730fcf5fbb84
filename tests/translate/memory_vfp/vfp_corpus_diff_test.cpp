// The floating-point C corpus (VFP code, soft-float calls) compiled by
// clang-14 at four optimisation levels: every function translates and every
// call agrees with Unicorn, VFP registers and memory included.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <set>

#include "difftest/corpus_check.h"

namespace qvx::difftest {
namespace {

// Helpers whose arguments are guest pointers (a struct return included);
// they run through their callers, which pass stack addresses.
const std::set<std::string> kTakesPointers = {"_vec_add", "_dot", "_copy_floats", "_copy_doubles",
                                              "_byte_copy", "_mixed_varargs"};

class VfpCorpusDiffTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VfpCorpusDiffTest, FunctionsTranslateAndAgreeWithUnicorn) {
    const std::string path = fmt::format("{}/translate_vfp_{}", QVX_FIXTURE_DIR, GetParam());
    auto corpus = load_corpus_image(path);
    ASSERT_TRUE(corpus.ok()) << corpus.error();
    std::map<uint32_t, std::string>& names = (*corpus)->names;
    ImageUnderTest u = corpus_under_test(**corpus);
    ASSERT_GT(u.functions.size(), 50u);

    auto d = ImageDiff::create(std::move(u), QVX_BINARY_DIR "/tests/translate/vfp-corpus-work",
                               std::string("vfp_corpus_") + GetParam(), standard_import_handlers());
    ASSERT_TRUE(d.ok()) << d.error();
    std::unique_ptr<ImageDiff> diff(*d);
    const FunctionTranslations& tr = diff->translations();
    expect_no_refusals(*diff, names);

    // Floats and doubles as bit patterns: ordinary values, both zeros,
    // infinities, NaNs, denormals and integers near the conversion limits.
    const uint32_t singles[] = {0x3f800000, 0xbfc00000, 0x40490fdb, 0x00000000, 0x80000000, 0x7f800000,
                                0xff800000, 0x7fc00000, 0x7f800001, 0x00000001, 0x807fffff, 0x4f000000,
                                0x4effffff, 0xcf000000, 0x3effffff, 0x42c80000};
    const uint64_t doubles[] = {0x3ff0000000000000, 0xc000000000000000, 0x400921fb54442d18, 0, 0x8000000000000000,
                                0x7ff0000000000000, 0xfff0000000000000, 0x7ff8000000000000, 0x7ff0000000000001,
                                0x0000000000000001, 0x41dfffffffc00000, 0xc1e0000000000000, 0x3fe0000000000000,
                                0x41efffffffe00000, 0x4059000000000000, 0x3fdfffffffffffff};
    const uint32_t ints[] = {0, 1, 2, 3, 7, 100, 0x7fffffff, 0x80000000, 0xffffffff, 0x12345678};
    std::mt19937 rng(11);
    size_t calls = 0;
    for (const auto& [addr, text] : tr.texts) {
        if (names[addr] == "_main" || kTakesPointers.count(names[addr]) || !call_tree_translated(tr, addr)) continue;
        for (int round = 0; round < 12; ++round) {
            std::vector<uint32_t> args(4);
            switch (round % 4) {
            case 0:  // four singles (or integers)
                for (auto& a : args) a = singles[rng() % std::size(singles)];
                break;
            case 1:  // two doubles in r0:r1 and r2:r3
                for (int i = 0; i < 2; ++i) {
                    const uint64_t v = doubles[rng() % std::size(doubles)];
                    args[2 * i] = (uint32_t)v, args[2 * i + 1] = (uint32_t)(v >> 32);
                }
                break;
            case 2:
                for (auto& a : args) a = ints[rng() % std::size(ints)];
                break;
            default:
                for (auto& a : args) a = (uint32_t)rng();
                break;
            }
            expect_call_agrees(*diff, names, addr, args);
            ++calls;
        }
    }
    EXPECT_GT(calls, 40u * 12);
    print_corpus_figures(GetParam(), *diff, calls);
}

INSTANTIATE_TEST_SUITE_P(Levels, VfpCorpusDiffTest, ::testing::Values("O0", "O1", "O2", "Os"));

}  // namespace
}  // namespace qvx::difftest
