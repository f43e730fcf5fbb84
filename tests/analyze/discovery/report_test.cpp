// The console report: every section in its order and exact format.
#include <sstream>

#include <gtest/gtest.h>

#include "discover/discovery_report.h"

namespace qvx {
namespace {

// Fills the records, statistics and lists with chosen numbers, prints the report into a string and
// compares all of it, so wording, spacing and line order are fixed together. Some figures are
// taken straight from the statistics while others are counted or summed from the function and
// class records, and the two need not agree here. The helper sets only what identifies a function;
// the test then fills in calls and counters by index, so the order of the list matters. An empty
// report and the separate image line follow.
FunctionRecord record(uint32_t addr, uint32_t size, std::optional<std::string> name,
                      std::string subsystem, std::vector<Source> sources) {
    FunctionRecord r;
    r.addr = addr;
    r.size = size;
    r.name = std::move(name);
    r.subsystem = std::move(subsystem);
    r.sources = std::move(sources);
    return r;
}

TEST(DiscoveryReport, AllSections) {
    FunctionRecords records;
    // Four functions have no name and fall into three groups by their full set of sources, listed
    // alphabetically and not by count. Subsystems are sorted by bytes, largest first: lib:openssl
    // with one function of 0x1234567 (19088743) bytes comes before unnamed with four, whose 32 +
    // 32 + 16 + 48 bytes make 128. The 14-letter label is wider than its column and pushes its row
    // to the right.
    records.functions = {
        record(0x1000, 0x40, "_main", "other", {Source::symbol}),
        record(0x1040, 0x20, std::nullopt, "unnamed", {Source::vtable}),
        record(0x1060, 0x20, std::nullopt, "unnamed", {Source::prologue}),
        record(0x1080, 0x10, std::nullopt, "unnamed", {Source::bl_target, Source::code_pointer}),
        record(0x1090, 0x30, std::nullopt, "unnamed", {Source::prologue}),
        record(0x10c0, 0x40, "_zz", "aa_equal_bytes", {Source::symbol}),
        record(0x1120, 0x1234567, "_big", "lib:openssl", {Source::symbol}),
    };
    // Calls and tail calls both count as game edges, 2 + 1 = 3, and the two imports below are the
    // import edges.
    records.functions[0].calls = {0x1060, 0x1080};
    records.functions[0].tail_calls = {0x1090};
    records.functions[0].imports = {"_puts", "_exit"};
    records.functions[0].indirect_calls = 2;
    records.functions[0].indirect_jumps = 1;
    // The landing pad total is summed from these lists, while the number of sjlj functions comes
    // from the statistics.
    records.functions[0].landing_pads = {0x1010, 0x1020};
    records.functions[1].thumb = true;
    // This function has no caller, but its address is stored, so it is left out of the "no known
    // caller" line. Only the first function has neither, which gives the 1 in the report.
    records.functions[1].address_taken = true;
    records.functions[2].callers = 1;
    records.functions[3].callers = 1;
    records.functions[4].callers = 1;
    records.functions[5].thumb = true;
    // No record in the list calls this function: the report reads the callers field and does not
    // work it out from the calls.
    records.functions[5].callers = 1;
    records.functions[6].callers = 1;
    DiscoveryStats& s = records.stats;
    // The five lines under "checks" get the different values 1, 2, 6, 4 and 5, so two swapped
    // counters would show. The 6 is no statistic; it is passed in the print call.
    s.mid_function_tail_calls = 4;
    s.outside_branch_targets = 5;
    s.switch_case_outside = 1;
    s.switch_case_on_other_start = 2;
    s.sjlj_functions = 2;
    s.sjlj_without_pads = 1;
    s.sjlj_with_several_pads = 1;
    s.virtual_without_candidates = 3;
    // Entered out of order on purpose of the check: rows come out by kind, and within a kind the
    // call (false) stands before the jump (true).
    s.indirect_kinds[{"virtual", true}] = 1;
    // Seven digits are more than the count column holds; the number is printed whole and moves the
    // rest of its row to the right.
    s.indirect_kinds[{"virtual", false}] = 1234567;
    s.indirect_kinds[{"import", false}] = 7;
    // The first number is the count of tables, the second how many of them have no bound from a
    // compare.
    s.switch_kinds["thumb_tbb"] = {3, 1};
    s.switch_kinds["arm_add_pc"] = {12345, 0};
    // Rows are sorted by where the pointer came from and then by the text of the hit, so "data
    // outside" comes first.
    s.pointer_hits[{"literal", "mid-function, same mode"}] = 9;
    s.pointer_hits[{"data", "start, same mode"}] = 2;
    s.pointer_hits[{"data", "outside"}] = 1;

    ObjcMethodList objc;
    objc.classes = 3;
    // Only the number of methods reaches the report, so default entries are enough.
    objc.methods.resize(5);
    // The kind strings are tallied into 1 root, 2 single and 1 multiple. A and C have a vtable
    // address, which gives the 2 at the end of that line; the vtable count on the objc line is a
    // separate argument.
    std::vector<ClassRecord> classes = {{"A", 0, "root", {}, 0x5000u},
                                        {"B", 0, "single", {"A"}, std::nullopt},
                                        {"C", 0, "multiple", {"A", "B"}, 0x5100u},
                                        {"D", 0, "single", {"A"}, std::nullopt}};
    std::ostringstream out;
    // The bare numbers are, in order, the calls with a mode mismatch (6), the vtables (2) and the
    // OS symbols (11).
    print_discovery_report(out, {records, 6, objc, 2, classes, 11, "out/lib"});
    // "aa_equal_bytes" and "other" sum to the same bytes and keep label order.
    EXPECT_EQ(out.str(),
              "functions: 7 (3 named, 2 Thumb)\n"
              "unnamed functions by how they were found:\n"
              "       1 [BlTarget, CodePointer]\n"
              "       2 [Prologue]\n"
              "       1 [Vtable]\n"
              "by subsystem (functions, code bytes):\n"
              "  lib:openssl       1  19088743\n"
              "  unnamed           4       128\n"
              "  aa_equal_bytes      1        64\n"
              "  other             1        64\n"
              "call graph: 3 game edges, 2 import edges, 2 indirect calls, 1 indirect jumps\n"
              "  1 functions with no known caller and no stored pointer\n"
              "objc: 3 classes, 5 methods; vtables: 2\n"
              "c++ classes (typeinfo): 4 (1 root, 2 single base, 1 multiple), 2 with a vtable\n"
              "calls/jumps through a register:\n"
              "       7 import   call (blx)\n"
              "  1234567 virtual  call (blx)\n"
              "       1 virtual  jump (bx)\n"
              "  3 virtual calls with a slot no vtable has\n"
              "sjlj: 2 functions, 2 landing pads (1 with none found, 1 with several)\n"
              "switches arm_add_pc    12345 (0 without a cmp bound)\n"
              "switches thumb_tbb        3 (1 without a cmp bound)\n"
              "checks:\n"
              "  1 switches with a case outside their function\n"
              "  2 switches with a case on another function's start\n"
              "  6 calls whose ARM/Thumb mode disagrees with the start\n"
              "  4 tail calls into the middle of a function\n"
              "  5 branch targets outside __text and stubs\n"
              "code pointers by what they hit:\n"
              "       1 data     outside\n"
              "       2 data     start, same mode\n"
              "       9 literal  mid-function, same mode\n"
              "imports: 11 OS symbols\n"
              "wrote out/lib\n");
}

// Headings and fixed lines are printed even when everything is zero, with no rows beneath them.
// The switch lines have no heading and come one per kind, so they vanish altogether.
TEST(DiscoveryReport, EmptyImage) {
    FunctionRecords records;
    ObjcMethodList objc;
    std::ostringstream out;
    print_discovery_report(out, {records, 0, objc, 0, {}, 0, "build"});
    EXPECT_EQ(out.str(),
              "functions: 0 (0 named, 0 Thumb)\n"
              "unnamed functions by how they were found:\n"
              "by subsystem (functions, code bytes):\n"
              "call graph: 0 game edges, 0 import edges, 0 indirect calls, 0 indirect jumps\n"
              "  0 functions with no known caller and no stored pointer\n"
              "objc: 0 classes, 0 methods; vtables: 0\n"
              "c++ classes (typeinfo): 0 (0 root, 0 single base, 0 multiple), 0 with a vtable\n"
              "calls/jumps through a register:\n"
              "  0 virtual calls with a slot no vtable has\n"
              "sjlj: 0 functions, 0 landing pads (0 with none found, 0 with several)\n"
              "checks:\n"
              "  0 switches with a case outside their function\n"
              "  0 switches with a case on another function's start\n"
              "  0 calls whose ARM/Thumb mode disagrees with the start\n"
              "  0 tail calls into the middle of a function\n"
              "  0 branch targets outside __text and stubs\n"
              "code pointers by what they hit:\n"
              "imports: 0 OS symbols\n"
              "wrote build\n");
}

TEST(DiscoveryReport, ImageLine) {
    MachoImage image;
    // Only the size of the buffer is used for the line, so its contents don't matter.
    image.bytes.resize(4096);
    image.slice_count = 2;
    image.text_addr = 0x5000000;
    // The printed end is the address just past the code: 0x5000000 + 0x1234 = 0x5001234.
    image.text_size = 0x1234;
    EXPECT_EQ(image_line("libz.dylib", image),
              "libz.dylib: slice 0 of 2 (4096 bytes), __text 0x5000000..0x5001234");
}

}  // namespace
}  // namespace qvx
