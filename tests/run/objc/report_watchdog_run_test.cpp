// The runtime's report printed by the watchdog while the game thread keeps
// adding to the list it reads: in repeated runs it is always whole (or says
// the list was busy), and the run ends with the watchdog's exit code.
#include <gtest/gtest.h>

#include <regex>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;

TEST(WatchdogReport, WholeWhileTheGameKeepsAdding) {
    const GuestBuild& build = build_guest_game(fixture_path("objc_missing_forever.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const std::regex entry(R"(  +(\d+) +\d+ calls  first from 0x[0-9a-f]+  -\[NSObject (missing\d+|again)\]  \(receiver NSObject\))");
    const std::regex count(R"(Methods with no native version yet: (\d+) \(first-use order\):)");
    for (int run_index = 0; run_index < 3; ++run_index) {
        SCOPED_TRACE(run_index);
        const GuestRun run = run_guest_game(build, {"--no-shortcut", "--watchdog=1"});
        ASSERT_EQ(run.code, 2) << run.out << run.err;
        const std::vector<std::string> lines = split_lines(run.out);
        auto head = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("Methods with no native version yet: "); });
        ASSERT_NE(head, lines.end()) << run.out;
        if (head->ends_with("(the list was busy and could not be read)")) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*head, m, count)) << *head;
        const size_t n = std::stoul(m[1]);
        ASSERT_GE(n, 2u);
        ASSERT_GE(static_cast<size_t>(lines.end() - head), n + 1);
        for (size_t i = 0; i < n; ++i) {
            const std::string& line = *(head + 1 + static_cast<std::ptrdiff_t>(i));
            ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
            EXPECT_EQ(std::stoul(m[1]), i);
        }
    }
}

}  // namespace
