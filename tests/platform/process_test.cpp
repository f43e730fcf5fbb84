// Child processes: arguments reach the child exactly, without a shell;
// working folder, environment and empty input; captured outputs that fill
// both pipes never block; piped outputs read on threads; exit codes told
// from signals; start failures; a polling wait and a kill.
#include "process.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "fake_child.h"
#include "test_support.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using qvx::testing::fake_child_program;
using qvx::testing::FakeChild;
using qvx::testing::FakeRun;
using qvx::testing::TempDir;

// A fake child program carries out a small scripted plan, and the tests check what the process
// functions report about it. The fixture's fake() stores the plan and builds a ProcessSpec with
// the environment the child needs, and run() takes such a spec through run_process to the final
// outputs and status. Tests that must act while the child is alive call start_process themselves,
// then poll, kill or take pipes, and collect the status with wait_process at the end.
class ProcessTest : public ::testing::Test {
protected:
    TempDir dir{"process"};
    // Must stay below dir: members are built in the order of declaration, and this one is given
    // the folder's path.
    FakeChild child{dir.path()};

    // The fake child following a plan.
    ProcessSpec fake(const std::string& plan, std::vector<std::string> args = {}) {
        child.plan(plan);
        ProcessSpec spec;
        spec.program = fake_child_program();
        spec.args = std::move(args);
        // Tests that need more variables append to this list rather than replace it, so the child
        // keeps what FakeChild handed over.
        spec.env = child.env();
        return spec;
    }
    ProcessRun run(const ProcessSpec& spec) {
        std::string error;
        std::optional<ProcessRun> result = run_process(spec, error);
        EXPECT_TRUE(result) << error;
        // When the run failed, the expectation above has already recorded the error; an empty
        // ProcessRun lets the caller's checks go on without reading an empty optional.
        return result.value_or(ProcessRun{});
    }
};

TEST_F(ProcessTest, ArgumentsReachTheChildExactlyWithoutAShell) {
    // Each entry would be changed by a shell or by joining the arguments into one text: the empty
    // one would vanish, $HOME and * would expand, quotes and the backslash would be eaten, and ; |
    // & would split the command.
    const std::vector<std::string> args = {"a b", "", "$HOME", "*", "'q'", "\"dq\"", "a;b|c&d", "\\", "bad\xff\xfe",
                                           "line\nfeed"};
    ProcessSpec spec = fake("", args);
    spec.working_dir = dir.path();
    ProcessRun done = run(spec);
    EXPECT_TRUE(done.status.success());
    const std::vector<FakeRun> runs = child.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, fake_child_program().string());
    EXPECT_EQ(runs[0].cwd, dir.path().string());
    // The record writes invalid bytes as U+FFFD.
    std::vector<std::string> expected = args;
    // Index 8 is the entry with the bytes FF FE. Each invalid byte is replaced on its own, so two
    // of them give two replacement characters.
    expected[8] = "bad\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(runs[0].args, expected);
}

TEST_F(ProcessTest, RelativeProgramPathIsTakenFromTheCallersFolder) {
    ProcessSpec spec = fake("out here");
    // The path is relative to the test's own current folder, while the child is to run in dir.
    // Resolving it after the change of folder would look in the wrong place.
    spec.program = fs::relative(fake_child_program(), fs::current_path());
    // A name without a slash would be searched in PATH, and the test would then prove something
    // else.
    ASSERT_NE(spec.program.native().find('/'), std::string::npos);
    spec.working_dir = dir.path();
    EXPECT_EQ(run(spec).out, "here\n");
}

TEST_F(ProcessTest, BareNameIsFoundThroughPath) {
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The search uses the PATH of the calling process, so it is changed here and not in spec.env.
    // The fake child's folder goes first and the old folders stay behind it.
    setenv("PATH", (fake_child_program().parent_path().string() + ":" + old_path).c_str(), 1);
    ProcessSpec spec = fake("out found");
    spec.program = "qvx-fake-child";
    ProcessRun done = run(spec);
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(done.out, "found\n");
}

TEST_F(ProcessTest, EnvironmentAdditionsAndEmptyInput) {
    setenv("QVX_PROCESS_TEST_KEPT", "kept", 1);
    setenv("QVX_PROCESS_TEST_REPLACED", "old", 1);
    ProcessSpec spec = fake("env QVX_PROCESS_TEST_KEPT\nenv QVX_PROCESS_TEST_REPLACED\nenv QVX_PROCESS_TEST_NEW\n"
                            "env QVX_PROCESS_TEST_UNSET\nstdin");
    // The parent holds "old" under the same name, so the child may see "new" only if an entry of
    // the spec wins over an inherited variable.
    spec.env.push_back({"QVX_PROCESS_TEST_REPLACED", "new"});
    // The value has an equals sign of its own: only the first one separates name from value.
    spec.env.push_back({"QVX_PROCESS_TEST_NEW", "a=b c"});
    spec.input = InputMode::Empty;
    EXPECT_EQ(run(spec).out,
              "QVX_PROCESS_TEST_KEPT=kept\nQVX_PROCESS_TEST_REPLACED=new\nQVX_PROCESS_TEST_NEW=a=b c\n"
              "QVX_PROCESS_TEST_UNSET unset\nstdin: 0 bytes\n");
}

TEST_F(ProcessTest, BothCapturedOutputsFillWithoutBlocking) {
    // A megabyte on standard error before anything on standard output, then
    // a megabyte there: a reader that waits for one stream first would hang.
    ProcessRun done = run(fake("flood err 1048576\nerr-raw \\xff\\xfe\nflood out 1048576\nout last"));
    EXPECT_TRUE(done.status.success());
    // The raw bytes come without a newline, hence 2 more than the flood. They are captured as they
    // are, with no replacement of invalid UTF-8.
    EXPECT_EQ(done.err.size(), 1048576u + 2);
    EXPECT_EQ(done.err.substr(done.err.size() - 2), "\xff\xfe");
    EXPECT_EQ(done.out.size(), 1048576u + 5);
    // The flood does not end in a newline, so its final f runs straight into "last\n", which adds
    // 5 bytes.
    EXPECT_TRUE(done.out.ends_with("flast\n"));
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
    // Code and signal exclude each other: the one that does not apply must be 0.
    struct Case {
        std::string plan;
        bool signaled;
        uint32_t code;
        int signal;
    } cases[] = {
        {"", false, 0, 0},
        {"exit 3", false, 3, 0},
        {"exit 255", false, 255, 0},
        {"kill 9", true, 0, 9},
        {"kill 15", true, 0, 15},
        {"kill 11", true, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        const ExitStatus status = run(fake(c.plan)).status;
        EXPECT_EQ(status.signaled, c.signaled);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.signal, c.signal);
        // Only the empty plan is a success. A killed child also has code 0, so success() must look
        // at the signal as well.
        EXPECT_EQ(status.success(), c.plan.empty());
    }
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemsText) {
    qvx::testing::write_file_text(dir / "not-executable", "#!/bin/sh\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    // A folder given as the program fails like a file without execute permission. The last row has
    // a good program and a missing working folder, and that failure too must come back as a start
    // error.
    struct Case {
        fs::path program, folder;
        std::string error;
    } cases[] = {
        {dir / "missing", {}, "No such file or directory"},
        {"", {}, "No such file or directory"},
        {"qvx-no-such-program-anywhere", {}, "No such file or directory"},
        {dir / "not-executable", {}, "Permission denied"},
        {dir.path(), {}, "Permission denied"},
        {fake_child_program(), dir / "no-such-folder", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.string());
        ProcessSpec spec;
        spec.program = c.program;
        spec.working_dir = c.folder;
        std::string error;
        // The caller learns of these failures from start_process itself, with the system's text,
        // and not later from an exit code.
        EXPECT_FALSE(start_process(spec, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ProcessTest, PollingWaitThenKill) {
    ProcessSpec spec = fake("out started\nsleep 20000");
    std::string error;
    std::optional<Process> child = start_process(spec, error);
    ASSERT_TRUE(child) << error;
    // A wait of zero only asks. False together with an empty error means that the child is still
    // running.
    EXPECT_FALSE(wait_process_for(*child, std::chrono::milliseconds(0), error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(wait_process_for(*child, std::chrono::milliseconds(100), error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(child->captured_out(), "started\n");  // drained while waiting
    ASSERT_TRUE(kill_process(*child, error)) << error;
    // The kill only sends the signal; the status comes from this wait.
    std::optional<ExitStatus> status = wait_process(*child, error);
    ASSERT_TRUE(status) << error;
    EXPECT_TRUE(status->signaled);
    EXPECT_EQ(status->signal, 9);
    // Asked again, the same answer; a kill after the end is no error.
    EXPECT_TRUE(wait_process_for(*child, std::chrono::milliseconds(0), error));
    EXPECT_TRUE(kill_process(*child, error));
}

TEST_F(ProcessTest, PipedOutputsReadOnTheirOwnThreads) {
    ProcessSpec spec = fake("flood err 300000\nflood out 300000\nerr end");
    spec.out = OutputMode::Pipe;
    spec.err = OutputMode::Pipe;
    std::string error;
    std::optional<Process> child = start_process(spec, error);
    ASSERT_TRUE(child) << error;
    // The pipe is taken by value, so each reader owns its end. A read gives no value on failure, 0
    // at the end of the stream and otherwise the number of bytes; the first two end the loop.
    auto read_all = [](OutputPipe pipe) {
        std::string text, error;
        char buffer[8192];
        while (auto n = pipe.read(buffer, sizeof buffer, error)) {
            if (*n == 0) break;
            text.append(buffer, *n);
        }
        return text;
    };
    std::string err_text;
    // The child fills standard error before it writes to standard output, so reading the two in
    // turn, output first, would leave both sides waiting. The lambda is mutable because a captured
    // value is otherwise const and could not be moved on.
    std::thread err_reader([&, pipe = child->take_pipe(Stream::Err)]() mutable { err_text = read_all(std::move(pipe)); });
    const std::string out_text = read_all(child->take_pipe(Stream::Out));
    // err_text is written by the thread and may be read only after this join.
    err_reader.join();
    // A pipe is handed out once; asking again gives one that is not open.
    EXPECT_FALSE(child->take_pipe(Stream::Out).is_open());
    std::optional<ExitStatus> status = wait_process(*child, error);
    ASSERT_TRUE(status && status->success()) << error;
    EXPECT_EQ(out_text.size(), 300000u);
    // The 4 bytes beyond the flood are "end\n".
    EXPECT_EQ(err_text.size(), 300004u);
    EXPECT_EQ(child->captured_out(), "");
}

TEST_F(ProcessTest, DiscardedOutputs) {
    ProcessSpec spec = fake("flood out 200000\nflood err 200000\nexit 4");
    spec.out = OutputMode::Discard;
    spec.err = OutputMode::Discard;
    std::string error;
    std::optional<Process> child = start_process(spec, error);
    ASSERT_TRUE(child) << error;
    std::optional<ExitStatus> status = wait_process(*child, error);
    ASSERT_TRUE(status) << error;
    EXPECT_EQ(status->code, 4u);
    // Code 4 shows that the child got past both floods, although nobody read them and nothing was
    // kept.
    EXPECT_EQ(child->captured_out() + child->captured_err(), "");
}

}  // namespace
}  // namespace qvx::platform
