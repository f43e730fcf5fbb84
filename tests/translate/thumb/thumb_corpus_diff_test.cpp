// The C corpus built as Thumb-2 by clang-14 at four optimisation levels,
// with and without VFP: every function translates and every call agrees
// with Unicorn.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "difftest/corpus_check.h"
#include "discover/function_scan.h"

namespace qvx::difftest {
namespace {

// The image's Thumb functions, each up to the next symbol, with the switch
// tables the scan finds in them.
void list_thumb_functions(const MachoImage& image, ImageUnderTest& u) {
    std::vector<uint32_t> starts;
    // The sizes below are differences between neighbours, so the entries must come in ascending
    // address order.
    for (const auto& [addr, thumb] : u.tctx.known_functions) starts.push_back(addr);
    const uint32_t text_end = image.text_addr + image.text_size;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Entries that are not Thumb are skipped here but still end the function before them, as
        // starts keeps them.
        if (!u.tctx.known_functions[starts[i]]) continue;
        const uint32_t next = i + 1 < starts.size() ? starts[i + 1] : text_end;
        u.functions.push_back({starts[i], next - starts[i], true});
        const FunctionScan scan = scan_function(image, starts[i], next, true);
        for (const SwitchTable& t : scan.switch_tables) {
            // Targets are kept for every table, keyed by the address of the switch; a
            // "thumb_mov_pc" switch also needs the address of its table.
            u.tctx.switch_targets[t.addr] = t.targets;
            if (t.kind == "thumb_mov_pc") u.tctx.thumb_jump_tables[t.addr] = t.table;
        }
    }
}

// The name is the fixture suffix, the work folder and the test name at once, so it must stay
// within letters, digits and underscores. The minimum catches a fixture or a scan that yields too
// few functions.
struct Corpus {
    const char* name;
    size_t min_functions;
};

class ThumbCorpusDiffTest : public ::testing::TestWithParam<Corpus> {};

TEST_P(ThumbCorpusDiffTest, FunctionsTranslateAndAgreeWithUnicorn) {
    const std::string path = fmt::format("{}/translate_thumb_{}", QVX_FIXTURE_DIR, GetParam().name);
    auto corpus = load_corpus_image(path);
    ASSERT_TRUE(corpus.ok()) << corpus.error();
    std::map<uint32_t, std::string>& names = (*corpus)->names;
    ImageUnderTest u = corpus_under_test(**corpus);
    // list_thumb_functions appends to this list, so anything already in it would be run next to
    // the Thumb entries.
    ASSERT_TRUE(u.functions.empty()) << "the corpus is Thumb code only";
    list_thumb_functions((*corpus)->image, u);
    ASSERT_GE(u.functions.size(), GetParam().min_functions);

    // One folder per case: CTest runs the cases as parallel processes, and
    // each copies the runtime source into its folder.
    const std::string dir = QVX_BINARY_DIR "/tests/translate/thumb/corpus-work";
    // The result is not checked: when another case has already made the folder, mkdir fails and
    // the folder is there all the same.
    mkdir(dir.c_str(), 0755);
    auto d = ImageDiff::create(std::move(u), dir + "/" + GetParam().name, std::string("thumb_") + GetParam().name,
                               standard_import_handlers());
    ASSERT_TRUE(d.ok()) << d.error();
    // Takes ownership of the raw pointer in the result, so tr stays valid just as long as diff.
    std::unique_ptr<ImageDiff> diff(*d);
    const FunctionTranslations& tr = diff->translations();
    expect_no_refusals(*diff, names);

    // The fixed seed gives each case the same stream of arguments on every run.
    std::mt19937 rng(11);
    const uint32_t edges[] = {0, 1, 2, 3, 5, 7, 9, 15, 16, 31, 32, 100, 1000, 0x3f800000, 0xbfc00000,
                              0x7f800000, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 0x12345678};
    size_t calls = 0;
    for (const auto& [addr, text] : tr.texts) {
        if (names[addr] == "_main") continue;
        // Rounds 0 to 2 draw from the edge values, which include float bit patterns such as
        // 0x3f800000 for 1.0; rounds 3 to 5 use raw random words.
        for (int round = 0; round < 6; ++round) {
            std::vector<uint32_t> args;
            for (int i = 0; i < 4; ++i)
                args.push_back(round < 3 ? edges[rng() % std::size(edges)] : (uint32_t)rng());
            expect_call_agrees(*diff, names, addr, args);
            ++calls;
        }
    }
    print_corpus_figures(GetParam().name, *diff, calls);
}

INSTANTIATE_TEST_SUITE_P(Levels, ThumbCorpusDiffTest,
                         ::testing::Values(Corpus{"int_O0", 40}, Corpus{"int_O1", 40}, Corpus{"int_O2", 40},
                                           Corpus{"int_Os", 40}, Corpus{"vfp_O0", 50}, Corpus{"vfp_O1", 50},
                                           Corpus{"vfp_O2", 50}, Corpus{"vfp_Os", 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::difftest
