// The command runner: command texts, the failure messages with their status
// and last standard error lines, what goes into the log, and children that
// flood their outputs or write bytes that are not UTF-8.
#include "command_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_child.h"
#include "prepare_log.h"
#include "test_support.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using qvx::testing::fake_child_program;
using qvx::testing::FakeChild;
using qvx::testing::read_file_text;
using qvx::testing::TempDir;

// The first tests check the functions that build texts from tables of input and result. The
// RunLogged tests then send the fake child through run_logged and run_analyzer and compare the
// returned error and the log file. Their expected messages are built with command_text itself, so
// the exact quoting is pinned down only here. Each of them sets a plan and exports the child's
// environment before the run that needs it.
TEST(CommandText, QuotesEveryPart) {
    struct Case {
        std::string arg, literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {R"(C:\game\rc.c)", R"("C:\\game\\rc.c")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"line\nfeed\rtab\t", R"("line\nfeed\rtab\t")"},
        {"bell\x07" "del\x7f", R"("bell\u{7}del\u{7f}")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"bad\xFF\xC3", R"("bad\xff\xc3")"},
        {"$HOME 'q'", R"("$HOME 'q'")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_literal(c.arg), c.literal) << c.arg;
    // The folder is part of the command but not of its text.
    EXPECT_EQ(command_text(Command{"/opt/clang", {"-c", "a b.c"}, "/build"}), R"("/opt/clang" "-c" "a b.c")");
    EXPECT_EQ(command_text(Command{"prog", {}, {}}), R"("prog")");
}

TEST(CommandText, ExitStatus) {
    using platform::ExitStatus;
    EXPECT_EQ(exit_status_text(ExitStatus{false, 3, 0}), "exit code: 3");
    // The largest value without the top bit is still decimal; 0xC0000005, which has that bit set,
    // is shown in hex.
    EXPECT_EQ(exit_status_text(ExitStatus{false, 0x7fffffff, 0}), "exit code: 2147483647");
    EXPECT_EQ(exit_status_text(ExitStatus{false, 0xC0000005, 0}), "exit code: 0xc0000005");
    EXPECT_EQ(exit_status_text(ExitStatus{true, 0, 9}), "signal 9");
}

TEST(CommandText, LastLines) {
    EXPECT_EQ(last_lines("", 8), "");
    EXPECT_EQ(last_lines("one\n", 8), "one");
    // A carriage return before a newline belongs to the line end, and the blank line stays as an
    // empty part between two bars.
    EXPECT_EQ(last_lines("a\r\nb\r\n\nc", 8), "a | b |  | c");
    // Nine lines with a limit of 8 lose the first. The final newline does not open a tenth, empty
    // line.
    EXPECT_EQ(last_lines("1\n2\n3\n4\n5\n6\n7\n8\n9\n", 8), "2 | 3 | 4 | 5 | 6 | 7 | 8 | 9");
    // A carriage return with no newline after it is ordinary text.
    EXPECT_EQ(last_lines("cr\r", 8), "cr\r");
}

class RunLogged : public ::testing::Test {
protected:
    TempDir dir{"runner"};
    FakeChild fake{dir.path()};
    // The log must be installed before a test body runs a command, since log() reads back this
    // very file.
    void SetUp() override { ASSERT_TRUE(install_log(dir / "prepare.log")); }
    std::string log() { return read_file_text((dir / "prepare.log").string()); }
    Command fake_command(std::vector<std::string> args = {}) {
        // The Command built here holds no environment, so the child's variables are put into the
        // test's own and inherited from there.
        fake.export_env();
        return Command{fake_child_program(), std::move(args), {}};
    }
    std::string text(const Command& c) { return command_text(c); }
};

TEST_F(RunLogged, FailureMessages) {
    // Ten error lines leave the last eight. Standard output is never quoted in the message, so a
    // child that wrote only there leaves nothing after the colon.
    struct Case {
        std::string plan, status, lines;
    } cases[] = {
        {"err l1\nerr l2\nerr l3\nerr l4\nerr l5\nerr l6\nerr l7\nerr l8\nerr l9\nerr l10\nexit 3", "exit code: 3",
         "l3 | l4 | l5 | l6 | l7 | l8 | l9 | l10"},
        {"out only stdout\nexit 1", "exit code: 1", ""},
        {"err one\\r\nerr-raw two\nexit 255", "exit code: 255", "one | two"},
        {"err bad \\xff byte\nexit 2", "exit code: 2", "bad \xEF\xBF\xBD byte"},
        {"err dying\nkill 9", "signal 9", "dying"},
        {"kill 11", "signal 11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        fake.plan(c.plan);
        const Command command = fake_command({"-c", "x.c"});
        Status run = run_logged(command, dir.path());
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), text(command) + " failed (" + c.status + "): " + c.lines);
    }
}

TEST_F(RunLogged, LogsTheCommandAndBothOutputsInTheFolder) {
    fake.plan("out first\nerr problem\nout-raw second \\xff\nexit 0");
    const Command command = fake_command({"a b", "\"q\""});
    ASSERT_TRUE(run_logged(command, dir.path()));
    // Standard output comes first, whatever the order of writing, and each output is followed by
    // one newline. "second" had none of its own and just ends its line; "problem\n" had one, so a
    // blank line follows.
    EXPECT_EQ(log(), "> " + text(command) + "\nfirst\nsecond \xEF\xBF\xBD\nproblem\n\n");
    ASSERT_EQ(fake.runs().size(), 1u);
    EXPECT_EQ(fake.runs()[0].cwd, dir.path().string());
    EXPECT_EQ(fake.runs()[0].args, (std::vector<std::string>{"a b", "\"q\""}));

    // Empty outputs give empty entries; standard input is empty.
    fake.plan("stdin");
    ASSERT_TRUE(run_logged(fake_command(), dir.path()));
    EXPECT_THAT(log(), ::testing::EndsWith("> " + text(fake_command()) + "\nstdin: 0 bytes\n\n\n"));
}

TEST_F(RunLogged, AFloodOnBothStreamsNeverBlocks) {
    fake.plan("flood err 1048576\nflood out 1048576\nerr last words\nexit 1");
    Status run = run_logged(fake_command(), dir.path());
    ASSERT_FALSE(run);
    // The last eight lines: seven whole lines of the flood, then its tail
    // (1048576 = 13273 × 79 + 9) joined with the last words.
    std::string lines;
    // A full line of the flood is 78 letters and a newline, which makes the 79 bytes of the sum
    // above.
    for (int i = 0; i < 7; ++i) lines += std::string(78, 'f') + " | ";
    lines += std::string(9, 'f') + "last words";
    EXPECT_EQ(run.error(), text(fake_command()) + " failed (exit code: 1): " + lines);
    // The message is cut to eight lines, but the log keeps both outputs whole.
    EXPECT_GT(log().size(), 2u * 1048576);
}

TEST_F(RunLogged, StartFailures) {
    const Command missing{dir / "no-such-compiler", {"-c", "a.c"}, {}};
    Status run = run_logged(missing, dir.path());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), text(missing) + ": No such file or directory");
    // The command is logged before the start is tried, so it is there even when nothing ran; no
    // output entries follow.
    EXPECT_EQ(log(), "> " + text(missing) + "\n");

    // An empty program name is still shown, as a pair of quotes, and fails at the start like a
    // missing file.
    const Command empty{"", {"-c"}, {}};
    run = run_analyzer(empty.program, empty.args, dir.path());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), R"("" "-c": No such file or directory)");

    fake.plan("");
    run = run_logged(fake_command(), dir / "no-such-folder");
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), text(fake_command()) + ": No such file or directory");
}

TEST_F(RunLogged, AnalyzerRunsTheProgramWithItsArguments) {
    // One plan serves both runs: the arguments of the first match "functions", and the second
    // falls through to the star.
    fake.plan("when functions\nexit 0\nwhen *\nerr wrong arguments\nexit 1");
    // run_analyzer takes a program and arguments instead of a Command, so fake_command(), which
    // would export the environment, is not used here.
    fake.export_env();
    ASSERT_TRUE(run_analyzer(fake_child_program(), {"functions", "game.ipa", "."}, dir.path()));
    Status run = run_analyzer(fake_child_program(), {"recompile"}, dir.path());
    ASSERT_FALSE(run);
    EXPECT_THAT(run.error(), ::testing::EndsWith(R"( "recompile" failed (exit code: 1): wrong arguments)"));
}

}  // namespace
}  // namespace qvx
