// A whole run of a game that asks the device, screen and application
// answers and keeps numbers, dictionaries and dates: qvx-run drives it
// headless through UIApplicationMain until the --frames= limit, and its
// NSLog lines show what each answer was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;

TEST(ValuesRun, GameLogsItsAnswers) {
    const GuestRun run = run_guest_game(fixture_path("uikit_values.ipa"), {}, {"--no-shortcut", "--frames=3"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    std::vector<std::string> logged;
    for (const std::string& line : split_lines(run.out))
        if (line.starts_with("NSLog: ")) logged.push_back(line.substr(7));
    const std::vector<std::string> expected = {
        "device iPhone iPhone iPhone OS 4.2.1",
        "identifier 40",
        "orientation 3 3",
        "screen 0 0 320 480 frame 320 480 scale 100",
        "windows 0 key 1",
        "colour 1",
        "cf run loop 1",
        "int -5",
        "unsigned 4294967295.0 -1",
        "big -1",
        "chars -56.0 200.0",
        "float 1",
        "nan 1 0",
        "bool 1",
        "dictionary 3 two 2 other 1",
        "mutable 2 a 30",
        "removed 1 b 1",
        "date after 2020 1 same 1",
        "tick 1",
        "tick 2",
        "tick 3",
    };
    EXPECT_EQ(logged, expected) << run.out;
    // The delayed message never comes, and nothing was a missing method.
    EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("performed")));
    EXPECT_THAT(run.out, ::testing::HasSubstr("Methods with no native version yet: 0 "));
    EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("missing OS function")));
}

}  // namespace
