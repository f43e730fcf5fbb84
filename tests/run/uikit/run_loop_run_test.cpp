// Whole runs of a game whose step is an NSTimer: qvx-run drives it through
// UIApplicationMain and the run loop until the --frames= limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;

// Builds a timer-driven game, runs it with a limit of 120 frames and judges the run by its exit
// code and printed output alone.
TEST(RunLoopRun, TimerGameEndsAtTheFrameLimit) {
    const GuestBuild& build = build_guest_game(fixture_path("runloop_timer_app.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const GuestRun run = run_guest_game(build, {"--no-shortcut", "--frames=120"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    // Compares whole lines, so "tick 1" is not satisfied by "tick 120".
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("NSLog: launched")) << run.out;
    EXPECT_TRUE(has("NSLog: active")) << run.out;
    EXPECT_TRUE(has("NSLog: tick 1")) << run.out;
    EXPECT_TRUE(has("NSLog: tick 120")) << run.out;
    EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("tick 150")));
    // Captures the seconds and the percentage. At 60 steps a second 120 steps take 2.0 s, so the
    // bound of 2.5 s below leaves half a second for a slow machine. The match keeps pointers into
    // lines, which must outlive it.
    const std::regex speed(R"(.*game speed: 120 steps in (\d+\.\d) s \((\d+) % of full speed; .*)");
    std::smatch m;
    auto note = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, m, speed); });
    ASSERT_NE(note, lines.end()) << run.out;
    EXPECT_GE(std::stoi(m[2]), 90) << *note;
    EXPECT_LE(std::stod(m[1]), 2.5) << *note;
}

}  // namespace
