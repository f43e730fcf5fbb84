// The function map: how findings merge, and the extents derived from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discover/function_map.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;

TEST(FunctionMap, SeedsMerge) {
    struct Seed {
        uint32_t addr;
        bool thumb;
        Source source;
        std::optional<std::string_view> name;
    };
    struct Case {
        const char* what;
        std::vector<Seed> seeds;
        std::optional<std::string> name;
        bool thumb;
        std::vector<Source> sources;
    };
    const Case cases[] = {
        {"two symbols: the first names, the last sets the mode",
         {{0x1000, false, Source::symbol, "a"}, {0x1000, true, Source::symbol, "b"}},
         "a", true, {Source::symbol}},
        {"a symbol and a method: the symbol's name stays",
         {{0x1000, false, Source::symbol, "_f"}, {0x1000, false, Source::objc, "-[A f]"}},
         "_f", false, {Source::symbol, Source::objc}},
        {"a method first: its name stays, the symbol still sets the mode",
         {{0x1000, true, Source::objc, "-[A f]"}, {0x1000, false, Source::symbol, "_f"}},
         "-[A f]", false, {Source::objc, Source::symbol}},
        {"other sources never change the mode",
         {{0x1000, true, Source::vtable, std::nullopt}, {0x1000, false, Source::prologue, std::nullopt},
          {0x1000, false, Source::vtable, std::nullopt}},
         std::nullopt, true, {Source::vtable, Source::prologue}},
        {"bit 0 of the address is cleared",
         {{0x1001, true, Source::code_pointer, std::nullopt}},
         std::nullopt, true, {Source::code_pointer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionMap map;
        for (const Seed& s : c.seeds) add_seed(map, s.addr, s.thumb, s.source, s.name);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.begin()->first, 0x1000u);
        EXPECT_EQ(map.begin()->second.name, c.name);
        EXPECT_EQ(map.begin()->second.thumb, c.thumb);
        EXPECT_EQ(map.begin()->second.sources, c.sources);
    }
}

TEST(FunctionMap, ExtentsRunToTheNextStartAndTheEndOfText) {
    FunctionMap map;
    add_seed(map, 0x1100, true, Source::symbol);
    add_seed(map, 0x1000, false, Source::prologue);
    add_seed(map, 0x1200, false, Source::symbol);  // at the very end: empty
    auto extents = function_extents(map, 0x1200);
    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[0].start, 0x1000u);
    EXPECT_EQ(extents[0].end, 0x1100u);
    EXPECT_FALSE(extents[0].thumb);
    EXPECT_EQ(extents[1].end, 0x1200u);
    EXPECT_TRUE(extents[1].thumb);
    EXPECT_EQ(extents[2].start, extents[2].end);
    EXPECT_TRUE(function_extents({}, 0x2000).empty());

    const std::pair<uint32_t, std::optional<uint32_t>> lookups[] = {
        {0x0FFE, std::nullopt}, {0x1000, 0x1000u}, {0x10FF, 0x1000u},
        {0x1100, 0x1100u},      {0x11FE, 0x1100u}, {0x1200, std::nullopt}};
    for (auto [addr, start] : lookups) {
        SCOPED_TRACE(addr);
        const Extent* e = find_extent(extents, addr);
        EXPECT_EQ(e ? std::optional<uint32_t>(e->start) : std::nullopt, start);
    }
}

TEST(FunctionMap, SourceNames) {
    std::vector<std::string_view> texts, shown;
    for (int s = 0; s <= 6; ++s) {
        texts.push_back(source_text(static_cast<Source>(s)));
        shown.push_back(source_display_name(static_cast<Source>(s)));
    }
    EXPECT_THAT(texts, ElementsAre("symbol", "objc", "vtable", "prologue", "bl_target", "blx_target",
                                   "code_pointer"));
    EXPECT_THAT(shown, ElementsAre("Symbol", "Objc", "Vtable", "Prologue", "BlTarget", "BlxTarget",
                                   "CodePointer"));
}

}  // namespace
}  // namespace qvx
