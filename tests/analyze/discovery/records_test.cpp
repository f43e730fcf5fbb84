// Function records from hand-made scans: call graph, imports, indirect-call
// completion, landing pads, code-pointer hits and the report's counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discover/function_records.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// __text is [0x1000, 0x2000); stubs and pointers lie after it.
MachoImage image_with_imports() {
    MachoImage image;
    image.text_addr = 0x1000;
    image.text_size = 0x1000;
    image.imports = {
        {"0x3000", "stub", "__Unwind_SjLj_Register"},
        {"0x300c", "stub", "_memcpy"},
        {"0x4000", "ptr", "_memcpy"},
        {"0x4004", "lazy_ptr", "_helper"},
        {"0xzz", "ptr", "_unreadable"},
    };
    image.code_symbols = {{"_helper", 0x1200, true}, {"_helper", 0x1300, false}};
    return image;
}

struct Graph {
    MachoImage image = image_with_imports();
    FunctionMap map;
    std::vector<Extent> extents;
    std::vector<FunctionScan> scans;

    // Functions at 0x1000 (Thumb), 0x1100 (ARM), 0x1200 (Thumb), 0x1300 (ARM).
    Graph() {
        add_seed(map, 0x1000, true, Source::symbol, "_start_here");
        add_seed(map, 0x1100, false, Source::prologue);
        add_seed(map, 0x1200, true, Source::vtable);
        add_seed(map, 0x1200, true, Source::symbol, "_helper");
        add_seed(map, 0x1300, false, Source::bl_target);
        add_seed(map, 0x1300, false, Source::prologue);
        extents = function_extents(map, 0x2000);
        scans.resize(extents.size());
    }

    FunctionRecords build(const std::vector<CodePointerEntry>& pointers = {},
                          const std::vector<VtableRecord>& vtables = {}) {
        return build_function_records(image, map, extents, scans, pointers, vtables);
    }
};

TEST(FunctionRecords, CallGraphImportsAndCallers) {
    Graph g;
    g.scans[0].call_sites = {
        {0x1100, false, false},  // call
        {0x1100, false, true},   // and tail call of the same function
        {0x300c, false, false},  // stub _memcpy
        {0x1000, true, false},   // itself
        {0x1150, false, true},   // tail call into the middle of 0x1100
        {0x1160, false, false},  // call into the middle: nothing
        {0x10, false, true},     // outside __text and the stubs
    };
    g.scans[1].call_sites = {{0x1100, false, true}};
    g.scans[0].register_calls = 3;
    g.scans[1].register_jumps = 2;
    FunctionRecords r = g.build();

    ASSERT_EQ(r.functions.size(), 4u);
    const FunctionRecord& a = r.functions[0];
    EXPECT_EQ(a.addr, 0x1000u);
    EXPECT_EQ(a.size, 0x100u);
    EXPECT_THAT(a.calls, ElementsAre(0x1000u, 0x1100u));
    EXPECT_THAT(a.tail_calls, ElementsAre(0x1100u));
    EXPECT_THAT(a.imports, ElementsAre("_memcpy"));
    EXPECT_EQ(a.callers, 1u);  // itself
    EXPECT_EQ(a.indirect_calls, 3u);
    EXPECT_EQ(r.functions[1].callers, 3u);  // call + tail call from 0x1000, its own tail call
    EXPECT_EQ(r.functions[1].indirect_jumps, 2u);
    EXPECT_EQ(r.functions[3].callers, 0u);
    EXPECT_EQ(r.functions[3].size, 0x2000u - 0x1300u);
    EXPECT_EQ(r.stats.mid_function_tail_calls, 1u);
    EXPECT_EQ(r.stats.outside_branch_targets, 1u);
}

TEST(FunctionRecords, NamesLabelsAndSortedSources) {
    Graph g;
    FunctionRecords r = g.build();
    EXPECT_EQ(r.functions[0].name, "_start_here");
    EXPECT_EQ(r.functions[0].demangled, std::nullopt);
    EXPECT_EQ(r.functions[0].subsystem, "other");
    EXPECT_EQ(r.functions[1].name, std::nullopt);
    EXPECT_EQ(r.functions[1].subsystem, "unnamed");
    EXPECT_THAT(r.functions[2].sources, ElementsAre(Source::symbol, Source::vtable));
    EXPECT_THAT(r.functions[3].sources, ElementsAre(Source::prologue, Source::bl_target));
}

TEST(FunctionRecords, DemangledNamesChooseTheLabelAndOpensslSpreads) {
    MachoImage image;
    image.text_addr = 0x1000;
    image.text_size = 0x1000;
    FunctionMap map;
    add_seed(map, 0x1000, false, Source::symbol, "_SSL_read");
    add_seed(map, 0x1100, false, Source::prologue);
    add_seed(map, 0x1180, false, Source::symbol, "_CGC_init");
    add_seed(map, 0x1200, false, Source::symbol, "__ZN3rcx4initEv");
    add_seed(map, 0x1300, false, Source::symbol, "_BN_new");
    add_seed(map, 0x1400, false, Source::prologue);
    auto extents = function_extents(map, 0x2000);
    std::vector<FunctionScan> scans(extents.size());
    FunctionRecords r = build_function_records(image, map, extents, scans, {}, {});
    std::vector<std::string> labels;
    for (const auto& f : r.functions) labels.push_back(f.subsystem);
    // rcx::init() lies between two OpenSSL functions but keeps its own label.
    EXPECT_THAT(labels, ElementsAre("lib:openssl", "lib:openssl", "system", "engine", "lib:openssl",
                                    "unnamed"));
    EXPECT_EQ(r.functions[3].demangled, "rcx::init()");
}

TEST(FunctionRecords, SjljLandingPads) {
    Graph g;
    // 0x1000 registers SjLj; 0x1100 has the same pairs but no registration.
    g.scans[0].call_sites = {{0x3000, false, false}};
    g.scans[0].pic_pairs = {{0x1010, 0x1040}, {0x1020, 0x1040}, {0x1030, 0x1100}, {0x1034, 0x1061},
                            {0x1038, 0x1000}};
    g.scans[1].pic_pairs = {{0x1110, 0x1140}};
    g.scans[2].call_sites = {{0x3000, false, true}};  // a tail branch to the stub counts too
    FunctionRecords r = g.build();
    EXPECT_THAT(r.functions[0].landing_pads, ElementsAre(0x1040u, 0x1060u));
    EXPECT_THAT(r.functions[1].landing_pads, IsEmpty());
    EXPECT_THAT(r.functions[2].landing_pads, IsEmpty());
    EXPECT_THAT(r.functions[0].imports, ElementsAre("__Unwind_SjLj_Register"));
    EXPECT_EQ(r.stats.sjlj_functions, 2u);
    EXPECT_EQ(r.stats.sjlj_without_pads, 1u);
    EXPECT_EQ(r.stats.sjlj_with_several_pads, 1u);
}

TEST(FunctionRecords, IndirectCallCompletion) {
    Graph g;
    g.scans[0].indirect_branches = {
        {"import", 0x1010, 0, 0x4000, false},    // pointer to an import
        {"import", 0x1014, 0, 0x4004, false},    // pointer named after an own symbol
        {"import", 0x1018, 0, 0x4004, true},     // the same as a jump
        {"import", 0x101c, 0, 0x5000, false},    // loaded pointer that is no import
        {"computed", 0x1020, 0, 0x1201, true},   // a known start with the Thumb bit
        {"computed", 0x1024, 0, 0x1202, false},  // no start
        {"virtual", 0x1028, 8, 0, false},
        {"virtual", 0x102c, 40, 0, true},
        {"field", 0x1030, 12, 0, true},
    };
    std::vector<VtableRecord> vtables = {
        {"A", 0x6000, {{0, 0x6008, {0x1201, 0x1301, 0x2001}}}},
        {"B", 0x6100, {{0, 0x6108, {0x1100, 0x1200, 0x3000}}, {-8, 0x6118, {0x1100, 0x1300, 0}}}},
    };
    FunctionRecords r = g.build({}, vtables);
    ASSERT_EQ(r.indirect_calls.size(), 9u);
    struct Want {
        const char* kind;
        uint32_t candidates;
        std::optional<std::string> import;
        std::optional<uint32_t> target;
    };
    const Want want[] = {
        {"import", 0, "_memcpy", std::nullopt},
        {"game_via_slot", 0, std::nullopt, 0x1300u},  // the highest address of the name wins
        {"game_via_slot", 0, std::nullopt, 0x1300u},
        {"global", 0, std::nullopt, std::nullopt},
        {"computed", 0, std::nullopt, 0x1200u},
        {"computed", 0, std::nullopt, std::nullopt},
        {"virtual", 2, std::nullopt, std::nullopt},  // 0x2001 -> 0x2000 and 0x3000; 0 does not count
        {"virtual", 0, std::nullopt, std::nullopt},
        {"field", 0, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const IndirectCallRecord& c = r.indirect_calls[i];
        EXPECT_EQ(c.function, 0x1000u);
        EXPECT_EQ(c.kind, want[i].kind);
        EXPECT_EQ(c.candidates, want[i].candidates);
        EXPECT_EQ(c.import, want[i].import);
        EXPECT_EQ(c.target, want[i].target);
    }
    EXPECT_EQ(r.indirect_calls[6].offset, 8);
    EXPECT_EQ(r.indirect_calls[0].addr, 0x4000u);
    const FunctionRecord& f = r.functions[0];
    EXPECT_THAT(f.imports, ElementsAre("_memcpy"));
    EXPECT_THAT(f.calls, ElementsAre(0x1300u));
    EXPECT_THAT(f.tail_calls, ElementsAre(0x1200u, 0x1300u));
    EXPECT_EQ(r.stats.virtual_without_candidates, 1u);
    using Key = std::pair<std::string, bool>;
    EXPECT_THAT(r.stats.indirect_kinds,
                ElementsAre(std::pair<const Key, uint32_t>{{"computed", false}, 1},
                            std::pair<const Key, uint32_t>{{"computed", true}, 1},
                            std::pair<const Key, uint32_t>{{"field", true}, 1},
                            std::pair<const Key, uint32_t>{{"game_via_slot", false}, 1},
                            std::pair<const Key, uint32_t>{{"game_via_slot", true}, 1},
                            std::pair<const Key, uint32_t>{{"global", false}, 1},
                            std::pair<const Key, uint32_t>{{"import", false}, 1},
                            std::pair<const Key, uint32_t>{{"virtual", false}, 1},
                            std::pair<const Key, uint32_t>{{"virtual", true}, 1}));
}

TEST(FunctionRecords, WithoutPointerImportsEveryImportCallIsGlobal) {
    Graph g;
    g.image.imports.clear();
    g.scans[0].indirect_branches = {{"import", 0x1010, 0, 0x4000, false}};
    FunctionRecords r = g.build();
    EXPECT_EQ(r.indirect_calls[0].kind, "global");
    EXPECT_THAT(r.functions[0].imports, IsEmpty());
}

TEST(FunctionRecords, CodePointerHitsAndWhichAreWritten) {
    Graph g;
    g.scans[1].switch_tables = {{{0x1100, 0x1120, 0x1204}, 3u, "arm_add_pc", 0x1110, 0x1118}};
    g.scans[2].switch_tables = {{{0x1210, 0x2400}, std::nullopt, "thumb_tbb", 0x1202, 0x1206}};
    std::vector<CodePointerEntry> pointers = {
        {"vtable", 0x6008, 0x1200, true},    // start, same mode
        {"data", 0x7000, 0x1200, false},     // start, other mode
        {"data", 0x7004, 0x1204, true},      // a switch case of another function
        {"literal", 0, 0x1150, false},       // mid-function: counted, not written
        {"literal", 0, 0x1300, false},       // start: written
        {"pic", 0x1108, 0x1160, true},       // mid-function, other mode
        {"data", 0x7008, 0x0ff0, false},     // outside every extent
    };
    FunctionRecords r = g.build(pointers);
    std::vector<std::string> hits;
    for (const auto& p : r.code_pointers) hits.push_back(p.from + "/" + p.hit);
    EXPECT_THAT(hits, ElementsAre("vtable/start, same mode", "data/start, other mode",
                                  "data/switch case", "literal/start, same mode",
                                  "pic/mid-function, other mode", "data/outside"));
    EXPECT_EQ(r.code_pointers[2].function, 0x1200u);
    EXPECT_EQ(r.code_pointers[4].function, 0x1100u);
    EXPECT_EQ(r.code_pointers[5].function, 0u);
    EXPECT_EQ((r.stats.pointer_hits[{"literal", "mid-function, same mode"}]), 1u);
    EXPECT_EQ(r.stats.pointer_hits.size(), 7u);
    // Reached only through a stored pointer: no caller, but taken.
    EXPECT_EQ(r.functions[2].callers, 0u);
    EXPECT_TRUE(r.functions[2].address_taken);
    EXPECT_TRUE(r.functions[3].address_taken);
    EXPECT_FALSE(r.functions[0].address_taken);
    // A table holding its own start is neither outside nor on another start;
    // 0x1204 lies in the next function and is both outside and on no start.
    EXPECT_EQ(r.stats.switch_case_outside, 2u);
    EXPECT_EQ(r.stats.switch_case_on_other_start, 0u);
    EXPECT_EQ(r.stats.switch_kinds["arm_add_pc"].tables, 1u);
    EXPECT_EQ(r.stats.switch_kinds["arm_add_pc"].without_cmp, 0u);
    EXPECT_EQ(r.stats.switch_kinds["thumb_tbb"].without_cmp, 1u);
    EXPECT_EQ(r.functions[1].switches, 1u);
}

TEST(FunctionRecords, SwitchCaseOnAnotherStartCountsOnce) {
    Graph g;
    g.scans[0].switch_tables = {{{0x1100, 0x1200, 0x1010}, std::nullopt, "thumb_tbh", 0x1004, 0x1008}};
    FunctionRecords r = g.build();
    EXPECT_EQ(r.stats.switch_case_on_other_start, 1u);
    EXPECT_EQ(r.stats.switch_case_outside, 1u);
}

}  // namespace
}  // namespace qvx
