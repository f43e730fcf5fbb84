// The function map: how findings merge, and the extents derived from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discover/function_map.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;

// Checks how findings for one address merge into a FunctionMap entry, and how the sorted starts
// turn into half-open extents. Seeds go in through add_seed, function_extents derives the ranges
// from the finished map and an end of code, and find_extent or in_code then answer lookups by
// address. Extents are computed from the map as it stands, so all seeds come first. Each test
// builds its own map and shares no state with the others.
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
        // Seeds go in as listed, and the order matters: in the third case the method arrives first
        // and gives the name, then the symbol turns thumb from true to false.
        for (const Seed& s : c.seeds) add_seed(map, s.addr, s.thumb, s.source, s.name);
        // Fatal on purpose, since the lines below dereference begin(), which an empty map does not
        // allow.
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.begin()->first, 0x1000u);
        EXPECT_EQ(map.begin()->second.name, c.name);
        EXPECT_EQ(map.begin()->second.thumb, c.thumb);
        // Compares order as well as content: sources stand in order of first arrival without
        // repeats, so vtable, prologue, vtable leaves two entries.
        EXPECT_EQ(map.begin()->second.sources, c.sources);
    }
}

TEST(FunctionMap, ExtentsRunToTheNextStartAndTheEndOfText) {
    FunctionMap map;
    add_seed(map, 0x1100, true, Source::symbol);
    // Added after the higher address 0x1100, yet expected as extents[0]: the extents follow
    // address order, not insertion order.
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

    // The end is exclusive: 0x10FF still belongs to 0x1000, while 0x1100 belongs to the next
    // function. 0x1200 finds nothing, although an extent starts there, because that extent is
    // empty.
    const std::pair<uint32_t, std::optional<uint32_t>> lookups[] = {
        {0x0FFE, std::nullopt}, {0x1000, 0x1000u}, {0x10FF, 0x1000u},
        {0x1100, 0x1100u},      {0x11FE, 0x1100u}, {0x1200, std::nullopt}};
    for (auto [addr, start] : lookups) {
        SCOPED_TRACE(addr);
        const Extent* e = find_extent(extents, addr);
        EXPECT_EQ(e ? std::optional<uint32_t>(e->start) : std::nullopt, start);
    }
}

// Over __text and the sections of code beside it, an extent stops at the end
// of its own section: the last function of __text does not run on over the
// stubs after it into the next section.
TEST(FunctionMap, ExtentsStopAtTheEndOfTheirSection) {
    FunctionMap map;
    for (uint32_t addr : {0x1000u, 0x1100u, 0x1400u, 0x1480u, 0x1600u, 0x1700u, 0x1800u})
        add_seed(map, addr, addr == 0x1480, Source::symbol);
    // __text [0x1000, 0x1200); stubs; two more sections, the second ending
    // where the next begins; 0x1600 and 0x1800 lie in none.
    const ImageCode code{0x1000, 0x200, {{0x1400, 0x1500}, {0x1700, 0x1780}}};
    // The first two numbers of ImageCode are a start and a size, so __text ends at 0x1000 + 0x200
    // = 0x1200. The pairs after them are a start and an end.
    const std::vector<Extent> extents = function_extents(map, code);
    // 0x1100 stops at 0x1200, not at the next start 0x1400. 0x1600, in no section, runs to the
    // next start 0x1700, and 0x1800, with no start after it, stays empty.
    const Extent want[] = {{0x1000, 0x1100, false}, {0x1100, 0x1200, false}, {0x1400, 0x1480, false},
                           {0x1480, 0x1500, true},  {0x1600, 0x1700, false}, {0x1700, 0x1780, false},
                           {0x1800, 0x1800, false}};
    ASSERT_EQ(extents.size(), std::size(want));
    for (size_t i = 0; i < extents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(extents[i].start, want[i].start);
        EXPECT_EQ(extents[i].end, want[i].end);
        EXPECT_EQ(extents[i].thumb, want[i].thumb);
    }
    // Probes both sides of each boundary. 0x1800 is a seed but still not code, as in_code looks at
    // sections and not at the map.
    const std::pair<uint32_t, bool> inside[] = {{0x0FFF, false}, {0x1000, true},  {0x11FF, true}, {0x1200, false},
                                                {0x13FF, false}, {0x1400, true},  {0x14FF, true}, {0x1500, false},
                                                {0x1700, true},  {0x1780, false}, {0x1800, false}};
    for (auto [addr, in] : inside) EXPECT_EQ(in_code(code, addr), in) << std::hex << addr;

    // With __text alone, the extents of the single-section form.
    FunctionMap text_only;
    // The last start, 0x11F0, has no successor, so its end shows that both forms close at 0x1200.
    for (uint32_t addr : {0x1000u, 0x1100u, 0x11F0u}) add_seed(text_only, addr, false, Source::symbol);
    const std::vector<Extent> one = function_extents(text_only, ImageCode{0x1000, 0x200, {}});
    const std::vector<Extent> single = function_extents(text_only, 0x1200);
    ASSERT_EQ(one.size(), single.size());
    for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].end, single[i].end) << i;
}

TEST(FunctionMap, SourceNames) {
    std::vector<std::string_view> texts, shown;
    // The casts tie the names to the numeric values 0 to 6, so reordering the enumerators breaks
    // both lists.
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
