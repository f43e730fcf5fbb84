// The C corpus, compiled by clang-14 for ARM at four optimisation levels:
// every function is translated and every call agrees with Unicorn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "difftest/image_diff.h"
#include "macho/macho_image.h"

namespace qvx::difftest {
namespace {

class CorpusDiffTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusDiffTest, FunctionsTranslateAndAgreeWithUnicorn) {
    const std::string path = fmt::format("{}/translate_corpus_{}", QVX_FIXTURE_DIR, GetParam());
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = parse_macho_file(bytes);
    ASSERT_TRUE(image.ok()) << image.error();
    auto reference = testing::read_linked_image(path);
    ASSERT_TRUE(reference.ok()) << reference.error();
    ImageUnderTest u = describe_image(*image);
    u.reference = &*reference;
    std::map<uint32_t, std::string> names;
    for (const auto& s : image->code_symbols) names[s.addr & ~1u] = s.name;
    ASSERT_GT(u.functions.size(), 30u);

    auto d = ImageDiff::create(std::move(u), QVX_BINARY_DIR "/tests/translate/corpus-work",
                               std::string("corpus_") + GetParam(), standard_import_handlers());
    ASSERT_TRUE(d.ok()) << d.error();
    std::unique_ptr<ImageDiff> diff(*d);
    // Every function of the corpus must translate.
    for (const auto& [addr, reason] : diff->translations().refusals) ADD_FAILURE() << names[addr] << ": " << reason;

    std::mt19937 rng(7);
    const uint32_t edges[] = {0, 1, 2, 3, 5, 7, 15, 16, 31, 32, 100, 1000, 0x7fffffff, 0x80000000, 0xffffffff,
                              0xfffffffe, 0x12345678};
    size_t calls = 0;
    // Only functions whose whole call tree is translated can be compared.
    const FunctionTranslations& tr = diff->translations();
    std::function<bool(uint32_t, int)> complete = [&](uint32_t fn, int depth) {
        if (!tr.texts.count(fn)) return false;
        if (depth > 64) return true;
        for (uint32_t callee : tr.callees.at(fn))
            if (callee != fn && !complete(callee, depth + 1)) return false;
        return true;
    };
    for (const auto& [addr, text] : tr.texts) {
        if (names[addr] == "_main" || !complete(addr, 0)) continue;
        for (int round = 0; round < 6; ++round) {
            std::vector<uint32_t> args;
            for (int i = 0; i < 4; ++i) args.push_back(round < 3 ? edges[rng() % std::size(edges)] : (uint32_t)rng());
            std::string out = diff->compare_call(addr, args);
            EXPECT_EQ(out, "") << names[addr] << fmt::format(" ({:#x}, {:#x}, {:#x}, {:#x})", args[0], args[1],
                                                              args[2], args[3]);
            ++calls;
        }
    }
    std::printf("%s: %zu functions translated, %zu calls compared\n", GetParam(),
                diff->translations().texts.size(), calls);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusDiffTest, ::testing::Values("O0", "O1", "O2", "Os"));

}  // namespace
}  // namespace qvx::difftest
