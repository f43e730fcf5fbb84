// Whole runs: a guest game (built from source by qvx_guest_game and
// qvx_guest_library in tests/fixtures) carried through the real chain:
// `qvx-analyze functions` on the .ipa and on each library (moved to its
// base), `qvx-analyze recompile <ipa> <out> all --lib=...`, the host C
// compiler building rc_game.dll from recomp/*.c and runtime/rc_runtime.c, and
// `qvx-run` on that build folder, headless, as a child process.
//
// A test program linking qvx_guest_run:
//
//   TEST(MyFeature, ShowsEndToEnd) {
//       using namespace qvx::testing;
//       const GuestRun run = run_guest_game(fixture_path("my_game.ipa"),
//                                           {{fixture_path("my_lib.dylib"), 0x01000000}},
//                                           {"--no-shortcut"});
//       ASSERT_EQ(run.code, 0) << run.out << run.err;
//       EXPECT_THAT(run.out, HasSubstr("main returned 7\n"));
//   }
//
// Builds are made once per distinct game and library list in a test process,
// each in its own temporary folder (removed when the process ends), so tests
// run in parallel and several runs of one game share its build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvx::testing {

// A dylib of the run and the base `qvx-analyze functions --base=` moves it to.
struct GuestLibrary {
    std::string path;
    uint32_t base = 0;
};

// A build folder for qvx-run: the maps, recomp/ and rc_game.dll.
struct GuestBuild {
    bool ok = false;
    std::filesystem::path folder;
    std::string log;  // the commands and what they printed
};

struct GuestRun {
    int code = -1;  // qvx-run's exit code; -1 when it could not run (or the build failed)
    std::string out;
    std::string err;  // after a failed build: the build log
};

// A file built by the fixture build.
std::string fixture_path(const std::string& name);

// Maps, translates and compiles the game and its libraries (cached).
const GuestBuild& build_guest_game(const std::string& ipa, const std::vector<GuestLibrary>& libraries = {});

// Runs qvx-run <build folder> <options...> in the build folder, with the
// environment of the test plus SDL_VIDEODRIVER=offscreen, SDL_AUDIODRIVER=dummy,
// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in the temporary folder (so that a
// shortcut never lands in the user's own folders), then env.
GuestRun run_guest_game(const GuestBuild& build, const std::vector<std::string>& options = {},
                        const std::map<std::string, std::string>& env = {});

// The same with another program in qvx-run's place (one built on qvx-run's
// core with a test seam of its own).
GuestRun run_guest_program(const std::string& program, const GuestBuild& build,
                           const std::vector<std::string>& options = {},
                           const std::map<std::string, std::string>& env = {});

// build_guest_game, then run_guest_game.
GuestRun run_guest_game(const std::string& ipa, const std::vector<GuestLibrary>& libraries,
                        const std::vector<std::string>& options = {},
                        const std::map<std::string, std::string>& env = {});

}  // namespace qvx::testing
