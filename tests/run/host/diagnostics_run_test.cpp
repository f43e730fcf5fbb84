// Whole runs of the diagnostics: a fixture game traced through QVX_TRACE_FN
// (its vectors, its matrix and the line cap); the coverage file of
// --coverage=, checked against the functions llvm-nm names; and games that
// loop until the watchdog ends them with its report.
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

// The game thread may be anywhere in the game library, qvx-run or the
// system's libraries; below it on its stack are qvx-run's frames.
const std::string kPositionLine =
    R"(watchdog: thread at [^ ]+\+0x[0-9a-f]+; exe return addresses on its stack: 0x[0-9a-f]+( 0x[0-9a-f]+)*)";

TEST(WatchdogRun, EndsASpinningGameWithItsReport) {
    const std::map<std::string, uint32_t> symbols = symbols_of(fixture_path("run_watchdog_spin"));
    TempDir dir("watchdog");
    const std::string coverage = (dir / "coverage.txt").string();
    const GuestRun run = run_guest_game(fixture_path("run_watchdog_spin.ipa"), {},
                                        {"--no-shortcut", "--watchdog=2", "--coverage=" + coverage},
                                        {{"QVX_PROFILE", "+5"}});
    ASSERT_EQ(run.code, 2) << run.out << run.err;
    // A second after the start the game's code spins in the game library,
    // called from qvx-run.
    const std::string in_game =
        R"(watchdog: thread at rc_game\.dll\+0x[0-9a-f]+; exe return addresses on its stack: 0x[0-9a-f]+( 0x[0-9a-f]+)*)";
    EXPECT_THAT(lines_starting(run.out, "watchdog"),
                ::testing::ElementsAre(
                    MatchesRegex(in_game), MatchesRegex(in_game), MatchesRegex("watchdog host code offsets: 0x[0-9a-f]+ 0x[0-9a-f]+"),
                    MatchesRegex("watchdog profile: 0x[0-9a-f]+:[1-5]( 0x[0-9a-f]+:[1-4])*"),
                    "watchdog sample: 40/40  none from 0xffffffff",
                    "watchdog: still running after 2 s (0 OS calls); last OS call none(0x0, 0x0, 0x0) from 0xffffffff"));
    // The Objective-C report comes between; the coverage line is the last.
    EXPECT_EQ(split_lines(run.out).back(), "coverage: 1 game functions ran, written to " + coverage);
    EXPECT_EQ(read_file_text(coverage), fmt::format("{:#x}", symbols.at("main")));
    // Five samples in all.
    const std::string profile = lines_starting(run.out, "watchdog profile: ").at(0);
    int samples = 0;
    for (size_t at = profile.find(':', 17); at != std::string::npos; at = profile.find(':', at + 1))
        samples += std::stoi(profile.substr(at + 1));
    EXPECT_EQ(samples, 5);
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("end of run")));
}

TEST(WatchdogRun, ReportsTheLastOsCallOfACallingGame) {
    const GuestRun run = run_guest_game(fixture_path("run_watchdog_calls.ipa"), {}, {"--no-shortcut", "--watchdog=1"},
                                        {{"QVX_PROFILE", "many"}});
    ASSERT_EQ(run.code, 2) << run.out << run.err;
    const std::vector<std::string> first = lines_starting(run.out, "first call to missing OS function qvx_test_tick from ");
    ASSERT_EQ(first.size(), 1u) << run.out;
    const std::string lr = first[0].substr(first[0].rfind(' ') + 1);
    const std::vector<std::string> report = lines_starting(run.out, "watchdog");
    ASSERT_EQ(report.size(), 5u) << run.out;  // no profile: QVX_PROFILE is not a number
    EXPECT_THAT(report[0], MatchesRegex(kPositionLine));
    EXPECT_THAT(report[1], MatchesRegex(kPositionLine));
    EXPECT_THAT(report[2], MatchesRegex("watchdog host code offsets: 0x[0-9a-f]+ 0x[0-9a-f]+"));
    EXPECT_EQ(report[3], "watchdog sample: 40/40  qvx_test_tick from " + lr);
    EXPECT_THAT(report[4], MatchesRegex(R"(watchdog: still running after 1 s \([1-9][0-9]* OS calls\); )"
                                        R"(last OS call qvx_test_tick\(0x7, 0x8, 0x9\) from )" + lr));
}

}  // namespace
