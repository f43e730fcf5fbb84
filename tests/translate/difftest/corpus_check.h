// What the corpus differential tests share: refusals and call differences
// as failures named by function, and each corpus's figure line.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>

#include "image_diff.h"

namespace qvx::difftest {

// The corpus described for the run; Unicorn reads it through the
// independent reader.
inline ImageUnderTest corpus_under_test(const CorpusImage& corpus) {
    ImageUnderTest u = describe_image(corpus.image);
    u.reference = &corpus.reference;
    return u;
}

inline void expect_no_refusals(const ImageDiff& diff, std::map<uint32_t, std::string>& names) {
    for (const auto& [addr, reason] : diff.translations().refusals) ADD_FAILURE() << names[addr] << ": " << reason;
}

// Calls fn with args on both sides; a difference fails naming both.
inline void expect_call_agrees(ImageDiff& diff, std::map<uint32_t, std::string>& names, uint32_t fn,
                               const std::vector<uint32_t>& args) {
    EXPECT_EQ(diff.compare_call(fn, args), "")
        << names[fn] << fmt::format(" ({:#x}, {:#x}, {:#x}, {:#x})", args[0], args[1], args[2], args[3]);
}

inline void print_corpus_figures(const std::string& corpus, const ImageDiff& diff, size_t calls) {
    std::printf("%s: %zu functions translated, %zu calls compared\n", corpus.c_str(),
                diff.translations().texts.size(), calls);
}

}  // namespace qvx::difftest
