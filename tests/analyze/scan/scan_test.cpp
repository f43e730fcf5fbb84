// The per-function scan over real compiler output and hand-written switch
// dispatches, checked against independent oracles: llvm-objdump's data
// regions with Capstone's decoding for what each instruction is, Unicorn for
// where each dispatch goes, labels and bindings from the LLVM tools.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "discover/function_scan.h"
#include "scan_fixture.h"

namespace qvx {
namespace {

using scan_test::FunctionRange;

struct Fixture {
    std::string name;
    bool thumb;
};

const std::vector<Fixture> kCompiled = {
    {"scan_calls_thumb_O0", true},  {"scan_calls_thumb_O2", true},  {"scan_calls_thumb_Os", true},
    {"scan_calls_arm_O0", false},   {"scan_calls_arm_O2", false},   {"scan_calls_arm_Os", false},
    {"scan_switches_thumb_O0", true}, {"scan_switches_thumb_O2", true}, {"scan_switches_thumb_Os", true},
};
const std::vector<Fixture> kHandWritten = {
    {"scan_arm_switches.dylib", false},
    {"scan_thumb_switches.dylib", true},
    {"scan_provenance.dylib", true},
};

int core(int reg) {
    if (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) return reg - ARM_REG_R0;
    if (reg == ARM_REG_SP) return 13;
    if (reg == ARM_REG_LR) return 14;
    if (reg == ARM_REG_PC) return 15;
    return -1;
}

// What Capstone finds walking a function linearly, stepping over the bytes
// llvm-objdump shows as data.
struct CapstoneView {
    std::vector<CallSite> calls;
    std::vector<uint32_t> literals;
    std::vector<uint32_t> dispatches;  // tbb, tbh, add pc / ldr pc tables
    std::vector<uint32_t> mov_pcs;
    uint32_t register_calls = 0;
    uint32_t register_jumps = 0;  // bx other than bx lr
};

struct Capstone {
    explicit Capstone(bool thumb) {
        cs_open(CS_ARCH_ARM, thumb ? CS_MODE_THUMB : CS_MODE_ARM, &h);
        cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~Capstone() { cs_close(&h); }
    csh h = 0;
};

CapstoneView capstone_view(const MachoImage& image, const FunctionRange& f, bool thumb,
                           const std::set<uint32_t>& data) {
    Capstone cs(thumb);
    CapstoneView v;
    const uint32_t step = thumb ? 2 : 4;
    for (uint32_t a = f.start; a + step <= f.end;) {
        if (data.count(a)) {
            ++a;
            while (a < f.end && data.count(a)) ++a;
            a = (a + step - 1) & ~(step - 1);
            continue;
        }
        const uint32_t avail = std::min<uint32_t>(4, f.end - a);
        auto bytes = image_bytes_at(image, a, avail);
        cs_insn* insn = nullptr;
        if (!bytes || cs_disasm(cs.h, bytes->data(), avail, a, 1, &insn) != 1) {
            a += step;
            continue;
        }
        const cs_arm& arm = insn->detail->arm;
        const unsigned id = insn->id;
        const bool imm = arm.op_count >= 1 && arm.operands[0].type == ARM_OP_IMM;
        const uint32_t target = imm ? static_cast<uint32_t>(arm.operands[0].imm) : 0;
        if (id == ARM_INS_BL && imm) v.calls.push_back({target, thumb, false});
        if (id == ARM_INS_BLX && imm) v.calls.push_back({target, !thumb, false});
        if (id == ARM_INS_B && imm && (!thumb || arm.cc == ARM_CC_AL) && (target < f.start || target >= f.end)) {
            v.calls.push_back({target, thumb, true});
        }
        if (id == ARM_INS_BLX && !imm) ++v.register_calls;
        if (id == ARM_INS_BX && core(arm.operands[0].reg) != 14) ++v.register_jumps;
        if (id == ARM_INS_TBB || id == ARM_INS_TBH) v.dispatches.push_back(a);
        const bool to_pc = arm.op_count >= 1 && arm.operands[0].type == ARM_OP_REG && core(arm.operands[0].reg) == 15;
        if (thumb && id == ARM_INS_MOV && to_pc && arm.op_count == 2) v.mov_pcs.push_back(a);
        if (!thumb && to_pc && arm.op_count >= 2) {
            const cs_arm_op& last = arm.operands[arm.op_count - 1];
            const bool lsl2 = last.shift.type == ARM_SFT_LSL && last.shift.value == 2;
            if (id == ARM_INS_ADD && arm.op_count == 3 && core(arm.operands[1].reg) == 15 && lsl2) v.dispatches.push_back(a);
            if (id == ARM_INS_LDR && last.type == ARM_OP_MEM && core(last.mem.base) == 15 &&
                last.mem.index != ARM_REG_INVALID) {
                v.dispatches.push_back(a);
            }
        }
        if (id == ARM_INS_LDR && arm.op_count == 2 && arm.operands[1].type == ARM_OP_MEM &&
            core(arm.operands[1].mem.base) == 15 && arm.operands[1].mem.index == ARM_REG_INVALID) {
            const uint32_t pc = thumb ? (a + 4) & ~3u : a + 8;
            if (auto value = image_try_read_u32(image, pc + static_cast<uint32_t>(arm.operands[1].mem.disp))) {
                v.literals.push_back(*value);
            }
        }
        a += insn->size;
        cs_free(insn, 1);
    }
    return v;
}

bool same_calls(const std::vector<CallSite>& a, const std::vector<CallSite>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CallSite& x, const CallSite& y) {
        return x.target == y.target && x.thumb == y.thumb && x.tail == y.tail;
    });
}

// Every function of every fixture: the scan finds the calls, tail branches,
// literals, register calls and jumps and dispatches that Capstone finds when
// it walks the same code around the data the assembler marked.
TEST(ScanTest, EveryFixtureFunctionAgreesWithCapstone) {
    std::vector<Fixture> all = kCompiled;
    all.insert(all.end(), kHandWritten.begin(), kHandWritten.end());
    for (const Fixture& fx : all) {
        const std::string path = scan_test::fixture_path(fx.name);
        const MachoImage image = scan_test::load_fixture(path);
        const auto data = scan_test::objdump_data_bytes(path);
        const auto functions = scan_test::text_functions(path, image);
        ASSERT_GE(functions.size(), 3u) << fx.name;
        for (const FunctionRange& f : functions) {
            SCOPED_TRACE(fx.name + " " + f.name);
            const bool thumb = fx.thumb && f.name.rfind("pa_", 0) != 0;
            const FunctionScan scan = scan_function(image, f.start, f.end, thumb);
            const CapstoneView cs = capstone_view(image, f, thumb, data);
            EXPECT_TRUE(same_calls(scan.call_sites, cs.calls));
            EXPECT_EQ(scan.literal_values, cs.literals);
            EXPECT_EQ(scan.register_calls, cs.register_calls);
            EXPECT_EQ(scan.indirect_branches.size(), cs.register_calls + cs.register_jumps);
            std::vector<uint32_t> dispatches, mov_pc_tables;
            for (const SwitchTable& t : scan.switch_tables) {
                (t.kind == "thumb_mov_pc" ? mov_pc_tables : dispatches).push_back(t.addr);
            }
            EXPECT_EQ(dispatches, cs.dispatches);
            for (uint32_t at : mov_pc_tables) {
                EXPECT_NE(std::find(cs.mov_pcs.begin(), cs.mov_pcs.end(), at), cs.mov_pcs.end());
            }
            EXPECT_EQ(scan.register_jumps, cs.register_jumps + cs.mov_pcs.size() - mov_pc_tables.size());
        }
    }
}

// The register a dispatch indexes with, as Capstone reads it; for mov pc the
// shifted operand of the add.w before it.
int dispatch_index(const MachoImage& image, const SwitchTable& t, bool thumb, uint32_t from) {
    Capstone cs(thumb);
    int index = -1;
    for (uint32_t a = from; a <= t.addr;) {
        auto bytes = image_bytes_at(image, a, 4);
        cs_insn* insn = nullptr;
        if (!bytes || cs_disasm(cs.h, bytes->data(), 4, a, 1, &insn) != 1) return -1;
        const cs_arm& arm = insn->detail->arm;
        for (int i = 0; i < arm.op_count; ++i) {
            const cs_arm_op& op = arm.operands[i];
            if (op.type == ARM_OP_MEM && op.mem.index != ARM_REG_INVALID) index = core(op.mem.index);
            if (op.type == ARM_OP_REG && op.shift.type == ARM_SFT_LSL && op.shift.value == 2) index = core(op.reg);
        }
        a += insn->size;
        cs_free(insn, 1);
    }
    return index;
}

unsigned instructions_between(const MachoImage& image, uint32_t from, uint32_t to) {
    Capstone cs(true);
    unsigned n = 0;
    for (uint32_t a = from; a <= to; ++n) {
        auto bytes = image_bytes_at(image, a, 4);
        cs_insn* insn = nullptr;
        if (!bytes || cs_disasm(cs.h, bytes->data(), 4, a, 1, &insn) != 1) break;
        a += insn->size;
        cs_free(insn, 1);
    }
    return n;
}

// Where Unicorn goes from the dispatch with index i: for tbb, tbh and ldr pc
// one step; add pc also takes the b in the table; mov pc runs from the adr.
uint32_t unicorn_target(const MachoImage& image, const SwitchTable& t, bool thumb, uint32_t adr_at, uint32_t i) {
    const uint32_t from = t.kind == "thumb_mov_pc" ? adr_at : t.addr;
    const int index = dispatch_index(image, t, thumb, from);
    EXPECT_GE(index, 0) << std::hex << t.addr;
    if (t.kind == "thumb_mov_pc") {
        return scan_test::run_steps(image, from, true, {{index, i}}, instructions_between(image, from, t.addr) + 1);
    }
    return scan_test::run_steps(image, t.addr, thumb, {{index, i}}, t.kind == "arm_add_pc" ? 2 : 1);
}

// Compiled switches: each one found once, with as many entries as the C
// source's case span, each where Unicorn takes that index.
TEST(ScanTest, CompiledSwitchesGoWhereUnicornGoes) {
    const std::map<std::string, uint32_t> spans = {
        {"sw_small", 6}, {"sw_offset", 9}, {"sw_sparse", 13}, {"sw_large", 40}, {"sw_loop", 7}, {"main", 0}};
    for (const char* name : {"scan_switches_thumb_O0", "scan_switches_thumb_O2", "scan_switches_thumb_Os"}) {
        const std::string path = scan_test::fixture_path(name);
        const MachoImage image = scan_test::load_fixture(path);
        for (const FunctionRange& f : scan_test::text_functions(path, image)) {
            SCOPED_TRACE(std::string(name) + " " + f.name);
            ASSERT_TRUE(spans.count(f.name));
            const uint32_t span = spans.at(f.name);
            const FunctionScan scan = scan_function(image, f.start, f.end, true);
            ASSERT_EQ(scan.switch_tables.size(), span ? 1u : 0u);
            if (!span) continue;
            const SwitchTable& t = scan.switch_tables[0];
            EXPECT_EQ(t.kind, f.name == "sw_large" ? "thumb_tbh" : "thumb_tbb");
            EXPECT_EQ(t.table, t.addr + 4);
            if (t.cases_from_cmp) {
                EXPECT_EQ(*t.cases_from_cmp, span);
                EXPECT_EQ(t.targets.size(), span);
            } else {
                // Read up to the first case: a padding byte after an odd
                // tbb table comes along as one more entry.
                EXPECT_GE(t.targets.size(), span);
                EXPECT_LE(t.targets.size(), span + 1);
            }
            for (uint32_t i = 0; i < span && i < t.targets.size(); ++i) {
                EXPECT_EQ(t.targets[i], unicorn_target(image, t, true, 0, i)) << "case " << i;
            }
        }
    }
}

struct HandCase {
    const char* fixture;
    const char* function;
    const char* kind;
    std::optional<uint32_t> cases_from_cmp;
};

// Hand-written dispatches: the targets are the labels the assembly lists,
// Unicorn agrees, and the bound is the one the compare rules give.
TEST(ScanTest, HandWrittenSwitchesMatchTheirLabels) {
    const HandCase cases[] = {
        {"scan_arm_switches.dylib", "arm_add_bounded", "arm_add_pc", 4},
        {"scan_arm_switches.dylib", "arm_add_cmp2000", "arm_add_pc", std::nullopt},
        {"scan_arm_switches.dylib", "arm_add_window16", "arm_add_pc", 2},
        {"scan_arm_switches.dylib", "arm_add_window20", "arm_add_pc", std::nullopt},
        {"scan_arm_switches.dylib", "arm_add_outside", "arm_add_pc", 2},
        {"scan_arm_switches.dylib", "arm_add_cap", "arm_add_pc", std::nullopt},
        {"scan_arm_switches.dylib", "arm_ldr_bounded", "arm_ldr_pc", 4},
        {"scan_arm_switches.dylib", "arm_ldr_unbounded", "arm_ldr_pc", std::nullopt},
        {"scan_thumb_switches.dylib", "t_mov_pc", "thumb_mov_pc", 3},
        {"scan_thumb_switches.dylib", "t_mov_pc_unbounded", "thumb_mov_pc", std::nullopt},
        {"scan_thumb_switches.dylib", "t_mov_pc_window20", "thumb_mov_pc", 2},
        {"scan_thumb_switches.dylib", "t_mov_pc_window22", "thumb_mov_pc", std::nullopt},
        {"scan_thumb_switches.dylib", "t_tbb_window8", "thumb_tbb", 3},
        {"scan_thumb_switches.dylib", "t_tbb_window10", "thumb_tbb", std::nullopt},
        {"scan_thumb_switches.dylib", "t_tbb_other_reg", "thumb_tbb", std::nullopt},
        {"scan_thumb_switches.dylib", "t_tbb_rotated", "thumb_tbb", std::nullopt},
        {"scan_thumb_switches.dylib", "t_tbh_data", "thumb_tbh", 2},
        {"scan_thumb_switches.dylib", "t_tbb_cut", "thumb_tbb", 6},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string path = scan_test::fixture_path(c.fixture);
        const MachoImage image = scan_test::load_fixture(path);
        const bool thumb = std::string(c.kind).rfind("thumb", 0) == 0;
        const auto symbols = scan_test::nm_symbols(path);
        const auto functions = scan_test::text_functions(path, image);
        auto f = std::find_if(functions.begin(), functions.end(), [&](const FunctionRange& r) { return r.name == c.function; });
        ASSERT_NE(f, functions.end());
        const FunctionScan scan = scan_function(image, f->start, f->end, thumb);
        ASSERT_EQ(scan.switch_tables.size(), 1u);
        const SwitchTable& t = scan.switch_tables[0];
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.cases_from_cmp, c.cases_from_cmp);

        const uint32_t list = symbols.at(std::string("_cases_") + c.function);
        const uint32_t count = image_try_read_u32(image, list).value_or(0);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < count; ++i) expected.push_back(image_try_read_u32(image, list + 4 + 4 * i).value_or(0));
        EXPECT_EQ(t.targets, expected);

        uint32_t adr_at = 0;
        if (t.kind == "thumb_mov_pc") {
            // The adr is the first instruction that computes the table's address.
            for (uint32_t a = f->start; a < t.addr; a += 2) {
                const uint16_t hw = image_read_u16(image, a);
                if ((hw & 0xF800) == 0xA000 || hw == 0xF20F) adr_at = a;
            }
        }
        for (uint32_t i = 0; i < t.targets.size() && i < 8; ++i) {
            EXPECT_EQ(t.targets[i], unicorn_target(image, t, thumb, adr_at, i)) << "case " << i;
        }
    }
}

// What the walk does around the tables: address tables and tbh halfwords are
// stepped over, the b instructions of an add pc table are decoded, and a mov
// pc without an adr close before it is a plain register jump.
TEST(ScanTest, WalkAroundTables) {
    struct Expect {
        const char* fixture;
        const char* function;
        bool thumb;
        uint32_t switches;
        uint32_t register_jumps;
        std::vector<const char*> tail_targets;  // symbols the tail branches reach
    };
    const Expect cases[] = {
        {"scan_arm_switches.dylib", "arm_ldr_bounded", false, 1, 0, {}},
        {"scan_arm_switches.dylib", "arm_add_outside", false, 1, 0, {"_arm_add_bounded"}},
        {"scan_thumb_switches.dylib", "t_tbh_data", true, 1, 0, {}},
        {"scan_thumb_switches.dylib", "t_mov_pc_plain", true, 0, 1, {}},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.function);
        const std::string path = scan_test::fixture_path(e.fixture);
        const MachoImage image = scan_test::load_fixture(path);
        const auto symbols = scan_test::nm_symbols(path);
        const auto functions = scan_test::text_functions(path, image);
        auto f = std::find_if(functions.begin(), functions.end(), [&](const FunctionRange& r) { return r.name == e.function; });
        ASSERT_NE(f, functions.end());
        const FunctionScan scan = scan_function(image, f->start, f->end, e.thumb);
        EXPECT_EQ(scan.switch_tables.size(), e.switches);
        EXPECT_EQ(scan.register_jumps, e.register_jumps);
        std::vector<CallSite> expected;
        for (const char* s : e.tail_targets) expected.push_back({symbols.at(s), e.thumb, true});
        EXPECT_TRUE(same_calls(scan.call_sites, expected));
    }
}

// Indirect calls in optimised code, ARM and Thumb: what the register holds
// follows from the C source (a pointer argument, a table slot at 8, a field at
// 12, the pointer dyld binds to puts).
TEST(ScanTest, IndirectCallsInCompiledCode) {
    for (const char* name : {"scan_calls_thumb_O2", "scan_calls_thumb_Os", "scan_calls_arm_O2", "scan_calls_arm_Os"}) {
        SCOPED_TRACE(name);
        const std::string path = scan_test::fixture_path(name);
        const bool thumb = std::string(name).find("thumb") != std::string::npos;
        const MachoImage image = scan_test::load_fixture(path);
        const uint32_t puts_ptr = scan_test::bound_pointer(path, "_puts");
        const auto symbols = scan_test::nm_symbols(path);
        std::map<std::string, FunctionScan> scans;
        for (const FunctionRange& f : scan_test::text_functions(path, image)) {
            scans.emplace(f.name, scan_function(image, f.start, f.end, thumb));
        }
        struct Want {
            const char* function;
            const char* kind;
            int32_t offset;
            uint32_t addr;
        };
        const Want wants[] = {
            {"call_pointer", "unknown", 0, 0},
            {"call_virtual", "virtual", 8, 0},
            {"call_field", "field", 12, 0},
            {"call_import", "import", 0, puts_ptr},
        };
        for (const Want& w : wants) {
            SCOPED_TRACE(w.function);
            const FunctionScan& s = scans.at(w.function);
            ASSERT_EQ(s.indirect_branches.size(), 1u);
            const IndirectBranch& b = s.indirect_branches[0];
            EXPECT_EQ(b.kind, w.kind);
            EXPECT_EQ(b.offset, w.offset);
            EXPECT_EQ(b.addr, w.addr);
            EXPECT_FALSE(b.jump);
            EXPECT_EQ(s.register_calls, 1u);
        }
        // Thumb computes the pointer's address with add rN, pc.
        if (thumb) {
            const auto& pairs = scans.at("call_import").pic_pairs;
            ASSERT_EQ(pairs.size(), 1u);
            EXPECT_EQ(pairs[0].value, puts_ptr);
        }
        // Two direct calls of leaf_add; the last call of call_tail is a tail branch.
        const uint32_t leaf = symbols.at("_leaf_add");
        EXPECT_TRUE(same_calls(scans.at("call_direct").call_sites, {{leaf, thumb, false}, {leaf, thumb, false}}));
        EXPECT_TRUE(same_calls(scans.at("call_tail").call_sites, {{leaf, thumb, true}}));
    }
}

// What the register of each indirect branch holds, and which direct branches
// count, in small hand-written functions (offsets as noted in the assembly).
TEST(ScanTest, ProvenanceOfIndirectBranches) {
    const std::string path = scan_test::fixture_path("scan_provenance.dylib");
    const MachoImage image = scan_test::load_fixture(path);
    const auto sym = scan_test::nm_symbols(path);
    std::map<std::string, FunctionScan> scans;
    for (const FunctionRange& f : scan_test::text_functions(path, image)) {
        scans.emplace(f.name, scan_function(image, f.start, f.end, f.name.rfind("pa_", 0) != 0));
    }
    auto at = [&](const char* name, uint32_t off) { return sym.at(std::string("_") + name) + off; };
    const uint32_t thumb_pic = at("p_old_literal", 4) + 4 + 0x100;
    const uint32_t arm_pic = at("pa_pic", 4) + 8 + 0x40;

    struct Want {
        const char* function;
        std::vector<IndirectBranch> branches;
        uint32_t calls, jumps;
    };
    const Want wants[] = {
        {"p_field_jump", {{"field", at("p_field_jump", 2), 12, 0, true}}, 0, 1},
        // The bl between the loads and the blx leaves r3 unknown.
        {"p_call_clears", {{"unknown", at("p_call_clears", 10), 0, 0, false}}, 1, 0},
        {"p_old_literal", {{"import", at("p_old_literal", 8), 0, thumb_pic, false}}, 1, 0},
        {"p_blx_clears",
         {{"unknown", at("p_blx_clears", 4), 0, 0, false},
          {"unknown", at("p_blx_clears", 6), 0, 0, false},
          {"field", at("p_blx_clears", 8), 8, 0, false}},
         3, 0},
        {"pa_bl_clears", {{"unknown", at("pa_bl_clears", 8), 0, 0, true}}, 0, 1},
        // bx lr is a return; blx lr is a call like any other.
        {"p_returns", {{"unknown", at("p_returns", 0), 0, 0, false}}, 1, 0},
        {"p_pool", {}, 0, 0},
        {"pa_pic", {{"import", at("pa_pic", 12), 0, arm_pic, false}}, 1, 0},
        {"pa_ldr_pc_reg", {{"import", at("pa_ldr_pc_reg", 8), 0, at("pa_ldr_pc_reg", 4) + 8 + 0x80, true}}, 0, 1},
        {"pa_virtual", {{"virtual", at("pa_virtual", 8), -4, 0, false}}, 1, 0},
        {"pa_copy", {{"field", at("pa_copy", 8), 4, 0, true}}, 0, 1},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.function);
        const FunctionScan& s = scans.at(w.function);
        ASSERT_EQ(s.indirect_branches.size(), w.branches.size());
        for (size_t i = 0; i < w.branches.size(); ++i) {
            const IndirectBranch& got = s.indirect_branches[i];
            const IndirectBranch& want = w.branches[i];
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.at, want.at);
            EXPECT_EQ(got.offset, want.offset);
            EXPECT_EQ(got.addr, want.addr);
            EXPECT_EQ(got.jump, want.jump);
        }
        EXPECT_EQ(s.register_calls, w.calls);
        EXPECT_EQ(s.register_jumps, w.jumps);
    }

    EXPECT_EQ(scans.at("p_old_literal").literal_values, std::vector<uint32_t>{0x100});
    ASSERT_EQ(scans.at("p_old_literal").pic_pairs.size(), 1u);
    EXPECT_EQ(scans.at("p_old_literal").pic_pairs[0].at, at("p_old_literal", 4));
    EXPECT_EQ(scans.at("p_old_literal").pic_pairs[0].value, thumb_pic);
    ASSERT_EQ(scans.at("pa_pic").pic_pairs.size(), 1u);
    EXPECT_EQ(scans.at("pa_pic").pic_pairs[0].value, arm_pic);
    EXPECT_EQ(scans.at("p_pool").literal_values, std::vector<uint32_t>{0x47984798});

    // A branch inside appends nothing, a call of the function itself is a
    // call, a branch to the next function is a tail branch; a conditional ARM
    // branch out counts too.
    EXPECT_TRUE(same_calls(scans.at("p_branches").call_sites,
                           {{at("p_branches", 0), true, false}, {at("p_pool", 0), true, true}}));
    EXPECT_TRUE(same_calls(scans.at("pa_branches").call_sites, {{at("pa_branches", 0), false, false},
                                                                {at("p_field_jump", 0), true, false},
                                                                {at("pa_end", 0), false, true}}));
    // The walk ends at a 32-bit first half that the function's end cuts off.
    EXPECT_TRUE(scans.at("p_cut_wide").call_sites.empty());
}

TEST(ScanDeathTest, InstructionOutsideTheFileStops) {
    const MachoImage image = scan_test::load_fixture(scan_test::fixture_path("scan_provenance.dylib"));
    const auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(scan_function(image, 0x7FFF0000, 0x7FFF0008, true), failed,
                "address outside the file-backed segments");
}

}  // namespace
}  // namespace qvx
