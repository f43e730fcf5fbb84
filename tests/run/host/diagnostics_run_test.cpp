// Whole runs of the diagnostics: a fixture game traced through QVX_TRACE_FN
// (its vectors, its matrix and the line cap), and the coverage file of
// --coverage=, checked against the functions llvm-nm names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace qvx::testing;

// The symbols of a fixture's executable by llvm-nm, without the leading "_".
std::map<std::string, uint32_t> symbols_of(const std::string& file) {
    std::map<std::string, uint32_t> symbols;
    std::istringstream lines(command_output(fmt::format("{} {}", QVX_LLVM_NM, file)));
    std::string addr, kind, name;
    while (lines >> addr >> kind >> name)
        if (name.starts_with("_")) symbols[name.substr(1)] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    return symbols;
}

std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(out))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

TEST(DiagnosticsRun, TracesAndCoverageOfAFixtureGame) {
    const std::map<std::string, uint32_t> symbols = symbols_of(fixture_path("run_trace"));
    for (const char* name : {"main", "traced", "counted", "never_called", "vec", "mtx"})
        ASSERT_TRUE(symbols.contains(name)) << name;
    const uint32_t traced = symbols.at("traced"), counted = symbols.at("counted");
    ASSERT_LT(std::max(traced, counted), 0x12304u) << "fixture code must stay below the hooked functions";

    const GuestBuild& build = build_guest_game(fixture_path("run_trace.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    TempDir dir("diagnostics");
    const std::string coverage = (dir / "coverage.txt").string();
    std::map<std::string, std::string> env = {
        {"QVX_TRACE_FN", fmt::format("{:#x}, {:X},zz,0x400000", traced, counted)},
        {"QVX_TRACE_VEC", "1"},
        {"QVX_TRACE_MTX", "3"}};
    const GuestRun run = run_guest_game(build, {"--no-shortcut", "--coverage=" + coverage}, env);
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    const std::vector<std::string> lines = split_lines(run.out);
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("trace "); });
    ASSERT_GE(lines.end() - first, 3);
    EXPECT_THAT(first[0], MatchesRegex(fmt::format(
                              R"(trace f0 {:#x}\(r0={:#x}, r1=0x2, r2=0x3, r3={:#x}\) lr=0x[0-9a-f]+)", traced,
                              symbols.at("vec"), symbols.at("mtx"))));
    EXPECT_EQ(first[1], "      *r0=(1.50, -2.25, 3.00) *r3=(1.00, 0.00, 0.00)");
    EXPECT_EQ(first[2],
              "      mtx r3: [1.00, 0.00, 0.00, 0.00, 0.00, 2.00, 0.00, 0.00, 0.00, 0.00, 0.50, 0.00, 10.00, "
              "-20.00, 30.25, 1.00]");
    EXPECT_THAT(first[3], MatchesRegex(fmt::format(R"(trace f0 {:#x}\(r0=0x0, .*)", counted)));
    // 3001 calls of traced functions, 2000 lines.
    EXPECT_EQ(lines_starting(run.out, "trace ").size(), 2000u);

    // Exactly the functions that ran, by address.
    std::vector<uint32_t> ran = {symbols.at("main"), traced, counted};
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(read_file_text(coverage), fmt::format("{:#x}\n{:#x}\n{:#x}", ran[0], ran[1], ran[2]));
    EXPECT_THAT(run.out, HasSubstr(fmt::format("\ncoverage: 3 game functions ran, written to {}\nend of run: main returned ",
                                               coverage)));

    // Tracing from frame 10 on traces nothing in a run without a window.
    env["QVX_TRACE_FROM"] = "10";
    const GuestRun later = run_guest_game(build, {"--no-shortcut"}, env);
    ASSERT_EQ(later.code, 0) << later.out << later.err;
    EXPECT_TRUE(lines_starting(later.out, "trace ").empty());
}

}  // namespace
