// Loading the game library: every refusal with its message and exit code
// (qvx-run as a child process, since a failed load ends it), the callbacks
// handed to rc_dll_init only after the Cpu size matched, and the once-only
// record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/process_end.h"
#include "host_fixture.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using qvx::testing::run_process;
namespace fs = std::filesystem;

const std::string kNotSetUp = " (the game isn't set up yet: run qvx-prepare)\n";
const std::string kOtherVersion = ": made for another version of qvx-run (set up the game again)\n";

struct LoadCase {
    std::string folder;       // below the test libraries
    std::string message_end;  // how the one error line ends
    bool init_runs;
};

TEST(GameLibrary, RefusedLibrariesEndTheRunWithCode1) {
    const std::vector<LoadCase> cases = {
        {"size_361", kOtherVersion, false},
        {"init_0", kOtherVersion, true},
        {"init_2", kOtherVersion, true},
        {"no_trap", kNotSetUp, true},  // a missing export fails after init has run
        {"no_cpu_size", kNotSetUp, false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string library = host_test::kLibraries + "/" + c.folder + "/rc_game.dll";
        const auto run = run_process({QVX_RUN_EXE, host_test::kLibraries + "/" + c.folder});
        EXPECT_EQ(run.code, 1);
        EXPECT_THAT(run.err, HasSubstr(library + ": "));
        EXPECT_TRUE(run.err.ends_with(c.message_end)) << run.err;
        EXPECT_EQ(run.err.find("rc_dll_init ran") != std::string::npos, c.init_runs) << run.err;
        EXPECT_THAT(run.out, Not(HasSubstr("game code:")));
    }
}

TEST(GameLibrary, MissingLibraryNamesTheJoinedPath) {
    const fs::path empty = qvx::testing::unique_temp_dir("qvx-run-nolib");
    const auto run = run_process({QVX_RUN_EXE}, empty);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.starts_with("build/rc_game.dll: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(kNotSetUp)) << run.err;
    // The loader's own text sits between the path and the advice.
    EXPECT_GT(run.err.size(), std::string("build/rc_game.dll: ").size() + kNotSetUp.size());
    fs::remove_all(empty);
}

// A good library gets as far as the images list, whose stop (exit 101)
// comes after the library line, which a stop must not lose on a pipe.
TEST(GameLibrary, LoadedLibraryIsNamedAndAStopKeepsEarlierOutput) {
    const std::string folder = host_test::kLibraries + "/game";
    const auto run = run_process({QVX_RUN_EXE, folder});
    EXPECT_EQ(run.code, 101);
    EXPECT_TRUE(run.out.ends_with("\ngame code: " + folder + "/rc_game.dll\n")) << run.out;
    EXPECT_EQ(run.err, folder + "/recomp/images.json: No such file or directory (run `qvx-analyze recompile` first)\n");
}

TEST(GameLibrary, SecondLoadKeepsTheFirstLibrary) {
    host_test::load_test_game();
    ASSERT_TRUE(qvx::load_game_library(host_test::kLibraries + "/other_game").ok());
    Cpu cpu{};
    cpu.r[0] = 2;
    cpu.r[1] = 3;
    qvx::game_library().rc_lookup(0x1000)(&cpu);
    EXPECT_EQ(cpu.r[0], 5u);  // the other library would give 0xBEEF
}

TEST(GameLibrary, HookFlagsOnlyBelowTheFlagTable) {
    host_test::load_test_game();
    const qvx::GameLibrary& library = qvx::game_library();
    qvx::set_hook_flag(0x1A348);
    qvx::set_hook_flag(0x3FFFFE);
    qvx::set_hook_flag(0x400000);  // past the table: nothing to set, nothing written
    EXPECT_EQ(library.flags[0x1A348 / 2] & RC_FLAG_HOOK, RC_FLAG_HOOK);
    EXPECT_EQ(library.flags[0x3FFFFE / 2] & RC_FLAG_HOOK, RC_FLAG_HOOK);
}

TEST(GameLibraryDeathTest, UseBeforeLoadingStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child that has loaded nothing
    EXPECT_EXIT(qvx::game_library(), ::testing::ExitedWithCode(1), "game code not loaded");
}

// Buffered output survives an end from any thread.
TEST(ProcessEndDeathTest, FlushesBeforeEnding) {
    EXPECT_EXIT(
        {
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fputs("still shown\n", stderr);
            qvx::end_process(5);
        },
        ::testing::ExitedWithCode(5), "still shown");
}

}  // namespace
