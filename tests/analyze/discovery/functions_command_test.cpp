// `qvx-analyze functions` end to end on fixture images: discovery on a copy
// without local symbols must find exactly the functions that the symbol
// table of the whole build names (llvm-nm is the oracle), with their modes
// and extents; the call graph must match the fixture sources.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Runs the qvx-analyze binary as a child process on prebuilt images and compares its printed
// report and JSON files with independent expectations. These come from llvm-nm and llvm-objdump on
// the unstripped builds, from known facts about the fixture programs, or from golden files. A
// typical test gets a clean directory from fresh_dir, runs the tool, asserts the exit code and
// only then loads the output, which read_functions keys by address. Addresses are hex strings in
// the JSON and numbers in the maps here, with hex() converting between them.
const std::string kFixtures = QVX_FIXTURE_DIR;
const std::string kAnalyze = std::string(QVX_BINARY_DIR) + "/tools/qvx-analyze/qvx-analyze";

using qvx::testing::read_file_text;
using qvx::testing::run_command;
using RunResult = qvx::testing::CommandRun;

// Removes what an earlier run left, so stale output cannot satisfy a test. The directory is not
// created again: the tool makes its own output directory, and a test that puts files there itself
// must call create_directories first. Two tests must not share a name, or one would delete the
// other's files.
std::string fresh_dir(const std::string& name) {
    auto dir = std::filesystem::path(QVX_BINARY_DIR) / "tests-tmp" / "functions" / name;
    std::filesystem::remove_all(dir);
    return dir.string();
}

// Half-open, [addr, end); equal bounds stand for a section that is absent.
struct TextRange {
    uint32_t addr = 0, end = 0;
};

// A section of __TEXT as llvm-objdump lists it; empty when there is none.
TextRange text_range(const std::string& image, const std::string& section = "__text") {
    // Parses the printed table by its first four words. Lines with fewer words fail the
    // extraction, and the heading row fails the name comparison.
    std::istringstream lines(run_command("llvm-objdump-14 -h " + image).out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string idx, name, size, vma;
        if (f >> idx >> name >> size >> vma && name == section) {
            uint32_t a = std::stoul(vma, nullptr, 16);
            // The size column comes before the address, and both are hex, so the end is their sum:
            // address 0x1000 and size 0x200 give 0x1200.
            return {a, a + static_cast<uint32_t>(std::stoul(size, nullptr, 16))};
        }
    }
    return {};
}

// The sections that hold functions: __text, and __StaticInit when the
// compiler put initialisers there.
std::map<std::string, TextRange> code_sections(const std::string& image) {
    // __text is entered even when its range is empty, whereas __StaticInit appears only if it has
    // content.
    std::map<std::string, TextRange> sections = {{"__text", text_range(image)}};
    if (TextRange init = text_range(image, "__StaticInit"); init.end != init.addr) sections["__StaticInit"] = init;
    return sections;
}

// What the symbol table says about one function. section_end is kept because the last function of
// a section has no following start to end at.
struct Symbol {
    bool thumb = false;
    std::string name;
    uint32_t section_end = 0;
};

// The functions of the code sections by llvm-nm: address -> mode, first
// name and the end of its section.
std::map<uint32_t, Symbol> nm_functions(const std::string& image, const std::map<std::string, TextRange>& code) {
    std::map<uint32_t, Symbol> out;
    std::istringstream lines(run_command("llvm-nm-14 -m -n --defined-only " + image).out);
    std::string line;
    while (std::getline(lines, line)) {
        for (const auto& [section, range] : code) {
            // The closing parenthesis is part of the search text, so a section whose name merely
            // begins with this one does not match.
            if (line.find("(__TEXT," + section + ")") == std::string::npos) continue;
            uint32_t addr = std::stoul(line.substr(0, 8), nullptr, 16);
            if (addr < range.addr || addr >= range.end) continue;  // the Mach-O header symbol
            // The name is the last word, except a method name, which holds a space.
            size_t method = std::min(line.find(" -["), line.find(" +["));
            // npos is the largest size_t, so the minimum above is npos only if neither method form
            // occurs. For a line ending in "-[A f]", cutting at the last space would leave just
            // "f]"; cutting at " -[" keeps the whole name.
            std::string name = line.substr(method != std::string::npos ? method + 1 : line.rfind(' ') + 1);
            // try_emplace leaves an existing entry alone, so where several symbols share an
            // address the first one listed gives both name and mode.
            out.try_emplace(addr, Symbol{line.find("[Thumb]") != std::string::npos, name, range.end});
        }
    }
    return out;
}

// Base 16 accepts the leading 0x. A value that is not a string, such as null, makes get throw and
// fails the test.
uint32_t hex(const json& j) { return std::stoul(j.get<std::string>(), nullptr, 16); }

// One entry of functions.json: the two fields compared most are converted, and the full record
// stays available for the rest.
struct Found {
    uint32_t size;
    bool thumb;
    json record;
};

std::map<uint32_t, Found> read_functions(const std::string& dir) {
    std::map<uint32_t, Found> out;
    json list = json::parse(read_file_text(dir + "/functions.json"));
    for (const json& f : list) {
        // emplace refuses a second entry for the same address, which turns a function reported
        // twice into a failure instead of silently overwriting the first. The check is not fatal,
        // so the remaining entries still load.
        EXPECT_TRUE(out.emplace(hex(f["addr"]), Found{f["size"].get<uint32_t>(), f["thumb"].get<bool>(), f})
                        .second)
            << "found twice: " << f["addr"];
    }
    return out;
}

// One run of the tool on the stripped image, judged by the symbols of the whole one. Without a
// base no --base option is passed and the slide is 0. The names in unreachable are symbols that
// the tool must not report.
struct Case {
    const char* stripped;
    const char* whole;
    std::optional<uint32_t> base;  // the fixtures' libraries have __TEXT at 0
    std::set<std::string> unreachable;
};

TEST(FunctionsCommand, StrippedImagesGiveTheFunctionsOfTheSymbolTable) {
    const Case cases[] = {
        // A Thumb function reached only through a PC-relative address
        // computation is never taken for a start: such values are also
        // landing pads and labels.
        {"discovery_thumb_stripped", "discovery_thumb", std::nullopt, {"_callback"}},
        {"discovery_arm_stripped", "discovery_arm", std::nullopt, {}},
        {"discovery_arm_nopic_stripped", "discovery_arm_nopic", std::nullopt, {}},
        {"discovery_mixed_stripped", "discovery_mixed", std::nullopt, {}},
        {"discovery_lib_stripped.dylib", "discovery_lib.dylib", std::nullopt, {}},
        {"discovery_lib_stripped.dylib", "discovery_lib.dylib", 0x5000000u, {}},
        {"discovery_classes", "discovery_classes", std::nullopt, {}},
        {"discovery_methods_stripped", "discovery_methods", std::nullopt, {}},
        {"discovery_methods_arm_stripped", "discovery_methods_arm", std::nullopt, {}},
        // Initialisers in __StaticInit, after the stubs.
        {"discovery_global_objects_stripped", "discovery_global_objects", std::nullopt, {}},
        {"discovery_global_objects_arm_stripped", "discovery_global_objects_arm", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} base {:#x}", c.stripped, c.base.value_or(0)));
        // The base is part of the directory name because the same library runs twice, giving
        // directories that end in _0 and _5000000.
        const std::string out = fresh_dir(fmt::format("{}_{:x}", c.stripped, c.base.value_or(0)));
        std::string command = kAnalyze + " functions " + kFixtures + "/" + c.stripped + " " + out;
        if (c.base) command += fmt::format(" --base={:#x}", *c.base);
        RunResult r = run_command(command);
        ASSERT_EQ(r.code, 0) << r.out;

        // Measured on the whole build but expected of the stripped one, so both must have the same
        // layout.
        const TextRange text = text_range(kFixtures + "/" + c.whole);
        const uint32_t slide = c.base.value_or(0);
        EXPECT_THAT(r.out, HasSubstr(fmt::format("__text {:#x}..{:#x}\n", text.addr + slide, text.end + slide)));
        const std::map<uint32_t, Symbol> want = nm_functions(kFixtures + "/" + c.whole, code_sections(kFixtures + "/" + c.whole));
        const std::map<uint32_t, Found> found = read_functions(out);
        // An empty oracle would skip the loop below and check no function at all.
        ASSERT_FALSE(want.empty());

        for (auto it = want.begin(); it != want.end(); ++it) {
            SCOPED_TRACE(it->second.name);
            // The oracle's addresses are those of the file, while the tool reports them moved by
            // the base: with base 0x5000000, a symbol at 0x1000 is looked up at 0x5001000.
            auto f = found.find(it->first + slide);
            if (c.unreachable.count(it->second.name)) {
                // Checked in this direction too, so that the exception list cannot outlive the
                // limitation it describes.
                EXPECT_EQ(f, found.end()) << "now found: drop it from the unreachable list";
                continue;
            }
            ASSERT_NE(f, found.end()) << "not found";
            EXPECT_EQ(f->second.thumb, it->second.thumb);
            // Names come from the symbols left, or from the class list.
            const json& name = f->second.record["name"];
            // A null name is fine in a stripped image, but a name that is given must be the right
            // one.
            if (!name.is_null()) {
                EXPECT_EQ(name.get<std::string>(), it->second.name);
            }
            // Extents run to the next start in the same section; only the
            // unreachable ones merge into the function before them.
            auto next = std::next(it);
            while (next != want.end() && c.unreachable.count(next->second.name)) ++next;
            const uint32_t section_end = it->second.section_end;
            // The section's end wins when no start follows or the next one lies beyond it. With
            // __text ending at 0x1200 and the next start at 0x1400, the function ends at 0x1200.
            uint32_t end = next == want.end() || next->first >= section_end ? section_end : next->first;
            // Both ends are file addresses; the slide would cancel out in the difference.
            EXPECT_EQ(f->second.size, end - it->first);
        }
        // The converse of the loop above: that one finds missing functions, this one finds starts
        // that no symbol backs.
        for (const auto& [addr, f] : found)
            EXPECT_TRUE(want.count(addr - slide)) << fmt::format("invented at {:#x}", addr);
    }
}

// Uses the image that still has its symbols, since each record's name is read as a string and a
// null one would throw.
TEST(FunctionsCommand, CallGraphOfTheMixedProgram) {
    const std::string out = fresh_dir("mixed_graph");
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_mixed " + out);
    ASSERT_EQ(r.code, 0) << r.out;
    std::map<std::string, json> by_name;
    std::map<uint32_t, std::string> names;
    for (const auto& [addr, f] : read_functions(out)) {
        by_name[f.record["name"].get<std::string>()] = f.record;
        names[addr] = f.record["name"].get<std::string>();
    }
    // Turns a list of addresses into names in the same order. An address that starts no known
    // function becomes an empty string, which then fails the comparison.
    auto named = [&](const json& addrs) {
        std::vector<std::string> out;
        for (const json& a : addrs) out.push_back(names[hex(a)]);
        return out;
    };
    EXPECT_THAT(named(by_name["_main"]["calls"]), ElementsAre("_mixed_first", "_arm_calls_thumb"));
    EXPECT_THAT(named(by_name["_arm_calls_thumb"]["calls"]), ElementsAre("_thumb_calls_arm"));
    EXPECT_THAT(named(by_name["_thumb_calls_arm"]["calls"]), ElementsAre("_arm_leaf"));
    EXPECT_THAT(by_name["_thumb_calls_arm"]["imports"], ElementsAre("_puts"));
    EXPECT_EQ(by_name["_arm_leaf"]["callers"], 1);
    EXPECT_EQ(by_name["_main"]["indirect_calls"], 1);
    // A stored pointer is no call: the function has no callers, yet its address counts as taken.
    EXPECT_EQ(by_name["_thumb_stored"]["callers"], 0);
    EXPECT_EQ(by_name["_thumb_stored"]["address_taken"], true);
    EXPECT_EQ(by_name["_arm_stored"]["address_taken"], true);
    EXPECT_EQ(by_name["_arm_leaf"]["address_taken"], false);
}

TEST(FunctionsCommand, VirtualCallsAndLandingPadsOfTheClassesProgram) {
    const std::string out = fresh_dir("classes_graph");
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_classes " + out);
    ASSERT_EQ(r.code, 0) << r.out;
    std::map<std::string, json> by_name;
    std::map<uint32_t, std::string> names;
    for (const auto& [addr, f] : read_functions(out)) {
        by_name[f.record["name"].get<std::string>()] = f.record;
        names[addr] = f.record["name"].get<std::string>();
    }
    // A reference into by_name stays valid while the lookups below use operator[], because
    // std::map does not move its elements on insertion.
    const json& guarded = by_name["__Z7guardedi"];
    EXPECT_EQ(guarded["demangled"], "guarded(int)");
    EXPECT_THAT(guarded["imports"], ::testing::Contains("__Unwind_SjLj_Register"));
    // Exactly one pad is required before the element at index 0 is read.
    ASSERT_EQ(guarded["landing_pads"].size(), 1u);
    uint32_t pad = hex(guarded["landing_pads"][0]);
    // The pad is a label inside the function, so it must lie strictly after the start and before
    // the end of the extent.
    EXPECT_GT(pad, hex(guarded["addr"]));
    EXPECT_LT(pad, hex(guarded["addr"]) + guarded["size"].get<uint32_t>());
    EXPECT_EQ(names[hex(guarded["calls"][0])], "__Z5checki");
    EXPECT_THAT(by_name["__Z5checki"]["imports"], ::testing::Contains("___cxa_throw"));
    EXPECT_THAT(by_name["__Z10total_areaPKP5Shapei"]["landing_pads"], ::testing::IsEmpty());
    // Reached only through the vtables.
    EXPECT_EQ(by_name["__ZNK6Square4areaEv"]["callers"], 0);
    EXPECT_EQ(by_name["__ZNK6Square4areaEv"]["address_taken"], true);
    EXPECT_THAT(by_name["__ZNK6Square4areaEv"]["sources"], ElementsAre("symbol", "vtable"));

    // shapes[i]->area() at slot offset 8: Square's and Triangle's area;
    // ->sides() at 12: Square's own and the one Triangle inherits.
    json calls = json::parse(read_file_text(out + "/indirect_calls.json"));
    // Calling function to slot offset and number of candidate targets. The key is the caller, so a
    // second virtual call in the same function would replace the first.
    std::map<std::string, std::pair<int, uint32_t>> virtuals;
    for (const json& c : calls)
        if (c["kind"] == "virtual") virtuals[names[hex(c["function"])]] = {c["offset"], c["candidates"]};
    EXPECT_EQ(virtuals["__Z10total_areaPKP5Shapei"], std::make_pair(8, 2u));
    EXPECT_EQ(virtuals["_main"], std::make_pair(12, 2u));
    EXPECT_THAT(r.out, HasSubstr("sjlj: 1 functions, 1 landing pads (0 with none found, 0 with several)\n"));
    // The counts in brackets add up to the total, 1 + 2 + 0 = 3, so a class added to the fixture
    // changes this line.
    EXPECT_THAT(r.out, HasSubstr("c++ classes (typeinfo): 3 (1 root, 2 single base, 0 multiple), 2 with a vtable\n"));
}

TEST(FunctionsCommand, CallThroughAnImportedPointer) {
    const std::string out = fresh_dir("pointer_call");
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_pointer_call " + out);
    ASSERT_EQ(r.code, 0) << r.out;
    std::map<std::string, json> by_name;
    for (const auto& [addr, f] : read_functions(out)) by_name[f.record["name"].get<std::string>()] = f.record;
    std::string abs_pointer;
    for (const json& imp : json::parse(read_file_text(out + "/imports.json")))
        if (imp["name"] == "_abs" && imp["kind"] == "ptr") abs_pointer = imp["addr"];
    // The pointer's address stays empty unless imports.json has an entry with both this name and
    // this kind; stopping here keeps the comparison with the call's address meaningful.
    ASSERT_FALSE(abs_pointer.empty());
    json calls = json::parse(read_file_text(out + "/indirect_calls.json"));
    ASSERT_EQ(calls.size(), 1u);
    // Addresses are compared as JSON strings, so the files must write them in the same form.
    EXPECT_EQ(calls[0]["function"], by_name["_via_pointer"]["addr"]);
    EXPECT_EQ(calls[0]["kind"], "import");
    EXPECT_EQ(calls[0]["addr"], abs_pointer);
    EXPECT_EQ(calls[0]["import"], "_abs");
    EXPECT_EQ(calls[0]["jump"], false);
    EXPECT_THAT(by_name["_via_pointer"]["imports"], ElementsAre("_abs"));
    // The address of own() computed from the PC is a stored pointer to it.
    bool pic_to_own = false;
    // One matching entry is enough, whatever else is listed. All four conditions must hold in the
    // same entry; function equal to target says that the address is a start, not a place inside
    // some function.
    for (const json& p : json::parse(read_file_text(out + "/code_pointers.json")))
        pic_to_own |= p["from"] == "pic" && p["target"] == by_name["_own"]["addr"] &&
                      p["hit"] == "start, same mode" && p["function"] == p["target"];
    EXPECT_TRUE(pic_to_own);
    EXPECT_EQ(by_name["_own"]["address_taken"], true);
    // The leading newline and the padding fix the column, so a count such as 11 would not match.
    EXPECT_THAT(r.out, HasSubstr("\n       1 import   call (blx)\n"));
}

TEST(FunctionsCommand, CallThroughAPointerThatIsNoImport) {
    const std::string out = fresh_dir("own_pointer");
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_own_pointer " + out);
    ASSERT_EQ(r.code, 0) << r.out;
    std::string pointer;
    std::istringstream lines(run_command("llvm-objdump-14 -h " + kFixtures + "/discovery_own_pointer").out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string idx, name, size, vma;
        // Formatted like the tool's own addresses, because the comparison below is between
        // strings. The section's start serves as the address of the pointer, which is therefore
        // its first slot.
        if (f >> idx >> name >> size >> vma && name == "__nl_symbol_ptr")
            pointer = fmt::format("{:#x}", std::stoul(vma, nullptr, 16));
    }
    ASSERT_FALSE(pointer.empty());
    json calls = json::parse(read_file_text(out + "/indirect_calls.json"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["kind"], "global");
    EXPECT_EQ(calls[0]["addr"], pointer);
    // With no import behind the slot, the call is reported as global, and neither an import nor a
    // target is claimed for it.
    EXPECT_TRUE(calls[0]["import"].is_null());
    EXPECT_TRUE(calls[0]["target"].is_null());
}

TEST(FunctionsCommand, PassesStopAfterEightAndTheLastFindsAreScanned) {
    const std::string out = fresh_dir("chain");
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_chain_stripped " + out);
    ASSERT_EQ(r.code, 0) << r.out;
    // Matches two adjacent lines, so the totals must follow directly after pass 8.
    EXPECT_THAT(r.out, HasSubstr("pass 8: 9 functions, 1 new\nfunctions: 9 (1 named, 9 Thumb)\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("pass 9")));
    // The reverse of the oracle's map, from name to address, since the checks below ask for
    // particular steps.
    std::map<std::string, uint32_t> want;
    for (const auto& [addr, sym] : nm_functions(kFixtures + "/discovery_chain", code_sections(kFixtures + "/discovery_chain")))
        want[sym.name] = addr;
    std::map<uint32_t, Found> found = read_functions(out);
    ASSERT_EQ(found.size(), 9u);
    EXPECT_FALSE(found.count(want["_step9"]));
    // step8, created by the last pass, has a scan of its own: its import and
    // its call into the unknown step9 (no start, so no call edge).
    ASSERT_TRUE(found.count(want["_step8"]));
    const json& step8 = found.at(want["_step8"]).record;
    EXPECT_THAT(step8["imports"], ElementsAre("_puts"));
    EXPECT_THAT(step8["calls"], ::testing::IsEmpty());
    // _step8 lies just before _step7 in memory, although _step7 is its caller, so its extent ends
    // where _step7 starts.
    EXPECT_EQ(step8["size"], want["_step7"] - want["_step8"]);
    EXPECT_THAT(step8["sources"], ElementsAre("blx_target"));  // no extent held it
    EXPECT_EQ(found.at(want["_step7"]).record["calls"][0], fmt::format("{:#x}", want["_step8"]));
}

// The whole output for the stripped mixed program, compared with files
// checked by hand against the fixture source. After a change of the fixture
// linker's layout, QVX_UPDATE_GOLDEN=1 rewrites them (check the diff).
TEST(FunctionsCommand, GoldenOutputOfTheStrippedMixedProgram) {
    const std::string dir = fresh_dir("golden");
    // Must exist before the command, whose first part changes into it.
    std::filesystem::create_directories(dir);
    // The relative "out" keeps the test directory's absolute path off the command line, and so out
    // of anything the tool could print from its arguments into the compared report.
    RunResult r = run_command("cd " + dir + " && " + kAnalyze + " functions " + kFixtures + "/discovery_mixed_stripped out");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string golden = std::string(QVX_SOURCE_DIR) + "/tests/analyze/discovery/golden/mixed_stripped/";
    // Only the presence of the variable counts: an empty value or 0 also rewrites the files.
    const bool update = std::getenv("QVX_UPDATE_GOLDEN") != nullptr;
    // Each name is also the name of its golden file. image.json is left out, since it records the
    // path of the image, which differs between checkouts.
    std::vector<std::pair<std::string, std::string>> outputs = {{"report.txt", r.out}};
    for (const char* name : {"functions", "imports", "objc_methods", "vtables", "switches", "code_pointers",
                             "classes", "indirect_calls"})
        outputs.push_back({std::string(name) + ".json", read_file_text(fmt::format("{}/out/{}.json", dir, name))});
    for (const auto& [name, text] : outputs) {
        SCOPED_TRACE(name);
        // The temporary stream is closed at the end of this statement, so the comparison below
        // already reads the new contents.
        if (update) std::ofstream(golden + name, std::ios::binary) << text;
        EXPECT_EQ(text, read_file_text(golden + name));
    }
}

TEST(FunctionsCommand, ImageJsonAndErrors) {
    // Neither level below the fresh directory exists, so the tool has to create the parents as
    // well.
    const std::string out = fresh_dir("image_json") + "/deeper/still";
    RunResult r = run_command(kAnalyze + " functions " + kFixtures + "/discovery_lib.dylib " + out + " --base=0x700000");
    ASSERT_EQ(r.code, 0) << r.out;
    // Compares the exact text, including the indentation and the missing final newline; doubled
    // braces are fmt's escape for single ones.
    EXPECT_EQ(read_file_text(out + "/image.json"),
              fmt::format("{{\n  \"base\": \"0x700000\",\n  \"path\": \"{}/discovery_lib.dylib\"\n}}", kFixtures));
    for (const char* name : {"functions", "imports", "objc_methods", "vtables", "switches", "code_pointers",
                             "classes", "indirect_calls"}) {
        std::string text = read_file_text(fmt::format("{}/{}.json", out, name));
        // Has to stop here on empty text, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_NE(text.back(), '\n') << name;
        EXPECT_NO_THROW(json::parse(text)) << name;
    }
    EXPECT_EQ(read_file_text(out + "/objc_methods.json"), "[]");

    RunResult game = run_command(kAnalyze + " functions " + kFixtures + "/discovery_mixed " + out);
    ASSERT_EQ(game.code, 0) << game.out;
    // Same output directory but no --base: the file must be rewritten, with null in place of the
    // earlier 0x700000.
    EXPECT_THAT(read_file_text(out + "/image.json"), HasSubstr("\"base\": null,"));

    RunResult missing = run_command(kAnalyze + " functions " + kFixtures + "/no_such_image " + out);
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.out, ::testing::StartsWith("error: "));

    // The out_dir is a file: nothing can be written.
    RunResult blocked = run_command(kAnalyze + " functions " + kFixtures + "/discovery_mixed " + out + "/image.json");
    // Depends on the runs above having left image.json behind as a regular file, which now stands
    // where a directory is needed.
    EXPECT_EQ(blocked.code, 1);
    EXPECT_THAT(blocked.out, ::testing::StartsWith("error: "));
}

// A copy of a fixture whose __TEXT segment keeps only its first page in the
// file, so that __text lies in the zero-fill part.
std::string copy_with_text_cut_short(const std::string& from, const std::string& to) {
    std::string bytes = read_file_text(from);
    // Reads through memcpy because an offset into the string need not be aligned for a uint32_t.
    // The value is taken in the host's byte order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // In a 32-bit Mach-O header the number of load commands is at offset 16, and the commands
    // begin right after its 28 bytes.
    uint32_t ncmds = u32(16);
    size_t at = 28;
    for (uint32_t i = 0; i < ncmds; ++i) {
        // Command 1 is LC_SEGMENT, with the segment name 8 bytes in. The name is padded with zero
        // bytes, so reading it as a C string ends at the right place.
        if (u32(at) == 1 && std::string(bytes.c_str() + at + 8) == "__TEXT") {
            uint32_t page = 0x400;
            // Offset 36 is the segment's file size. The memory size at offset 28 stays as it was,
            // so the addresses past 0x400 remain mapped but have no bytes in the file. The length
            // of the copy does not change.
            std::memcpy(bytes.data() + at + 36, &page, 4);
        }
        // Each command holds its own size at offset 4, which leads to the next one.
        at += u32(at + 4);
    }
    std::ofstream(to, std::ios::binary) << bytes;
    return to;
}

TEST(FunctionsCommand, RefusesCodeThatIsNotInTheFile) {
    const std::string dir = fresh_dir("cut_short");
    // The shortened copy is written here before the tool runs, so the directory has to exist
    // already.
    std::filesystem::create_directories(dir);
    const std::string image = copy_with_text_cut_short(kFixtures + "/discovery_mixed", dir + "/cut.dylib");
    RunResult r = run_command(kAnalyze + " functions " + image + " " + dir + "/out");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "error: " + image + ": __TEXT,__text is not wholly file-backed\n");
    // The refusal comes before any output: not even the directory is created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

TEST(FunctionsCommand, PathsThatAreNotUtf8) {
    const std::string dir = fresh_dir("not_utf8");
    std::filesystem::create_directories(dir);
    // The byte 0xff cannot occur in UTF-8. The escape ends at the dot, which is no hex digit.
    const std::string image = dir + "/lib\xff.dylib";
    // A real image under the bad name, so that the failure comes from the path and not from a
    // missing file. copy_file throws if the file system refuses such a name.
    std::filesystem::copy_file(kFixtures + "/discovery_lib.dylib", image);
    RunResult r = run_command(kAnalyze + " functions '" + image + "' " + dir + "/out");
    EXPECT_NE(r.code, 0);
    // The whole output is this one line, without the "error: " prefix that the other failures
    // carry.
    EXPECT_EQ(r.out, "path contains invalid UTF-8 characters\n");
}

}  // namespace
}  // namespace qvx
