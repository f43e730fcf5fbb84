// The first whole run: a small game in C and a stand-in library, compiled for
// armv7, mapped and translated, built into rc_game.dll and run by qvx-run.
// Its initialisers run libraries first, its _main returns what the same C
// returns natively, its output shows in the report, and the import nobody
// serves shows as a missing OS function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using namespace qvx::testing;

constexpr uint32_t kLibraryBase = 0x01000000;

GuestRun first_run(const std::vector<std::string>& options = {"--no-shortcut"}) {
    return run_guest_game(fixture_path("run_first.ipa"), {{fixture_path("run_first_lib.dylib"), kLibraryBase}},
                          options);
}

// The lines of out from the first that starts with `first` on.
std::vector<std::string> lines_from(const std::string& out, const std::string& first) {
    std::vector<std::string> lines = split_lines(out);
    auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(first); });
    return std::vector<std::string>(start, lines.end());
}

TEST(FirstWholeRun, FromCSourceToTheEndOfRunReport) {
    const GuestRun run = first_run();
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const ProcessRun native = run_process({RUN_FIRST_NATIVE});
    ASSERT_EQ(native.code, 0);
    const std::string main_line = split_lines(native.out).back();
    ASSERT_TRUE(main_line.starts_with("main returned ")) << native.out;

    EXPECT_THAT(lines_from(run.out, "loaded "),
                ::testing::ElementsAre(
                    "loaded run_first.ipa at 0x1000", "loaded run_first_lib.dylib at 0x1000000",
                    "linked: 3 to library exports, 6 to OS functions, 0 to Apple classes, 1 to 1 OS data symbols",
                    // Libraries first: the game's initialiser adds what the library's has set.
                    "run_first_lib.dylib: 1 static initialisers ran to the end, 0 stopped",
                    "run_first.ipa: 1 static initialisers ran to the end, 0 stopped",
                    ::testing::StartsWith("first call to missing OS function AudioServicesPlaySystemSound from 0x"),
                    main_line, "", "OS functions used: 3 (2 with a native version, 1 without), in first-use order:",
                    ::testing::MatchesRegex("    0 native         1 calls  first from 0x[0-9a-f]+  puts"),
                    ::testing::MatchesRegex("    1 native         1 calls  first from 0x[0-9a-f]+  fwrite"),
                    ::testing::MatchesRegex("    2 MISSING        1 calls  first from 0x[0-9a-f]+  AudioServicesPlaySystemSound"),
                    "", "Objective-C: 0 game classes, 0 Apple classes made natively",
                    "Methods with no native version yet: 0 (first-use order):",
                    "files: 0 opened, 0 not found (first ones):", "game output (stdout/stderr), last lines:",
                    "    first run", "    to standard error",
                    "input: 0 key presses, 0 controller button presses", "audio: 0 frames out, peak 0", "heap: 1 KB in use",
                    "end of run: " + main_line));
    EXPECT_EQ(run.err, "");
}

// C++ global objects: the initialisers in __TEXT,__StaticInit are found,
// translated and run before _main, in Thumb and in ARM, and main returns
// what the native build returns.
TEST(GlobalObjectsWholeRun, ConstructorsOutsideTextRunBeforeMain) {
    const ProcessRun native = run_process({RUN_GLOBAL_OBJECTS_NATIVE});
    ASSERT_EQ(native.code, 0);
    const std::string main_line = split_lines(native.out).back();
    ASSERT_EQ(main_line, "main returned 3400687");  // the notes made 3, then 4; the summary saw 34
    for (const std::string name : {"run_global_objects", "run_global_objects_arm"}) {
        SCOPED_TRACE(name);
        const GuestRun run = run_guest_game(fixture_path(name + ".ipa"), {}, {"--no-shortcut"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("\n" + name + ".ipa: 1 static initialisers ran to the end, 0 stopped\n"));
        EXPECT_THAT(run.out, HasSubstr("\n" + main_line + "\n"));
        // Each note's destructor was registered.
        EXPECT_THAT(run.out, ::testing::ContainsRegex("  2 calls  first from 0x[0-9a-f]+  __cxa_atexit\n"));
        EXPECT_EQ(run.err, "");
    }
}

TEST(FirstWholeRun, StrictStopsMainAtTheFirstMissingFunction) {
    const GuestRun run = first_run({"--no-shortcut", "--strict"});
    EXPECT_EQ(run.code, 3) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nmain stopped: OS function AudioServicesPlaySystemSound has no native version yet\n"));
    EXPECT_THAT(run.out,
                HasSubstr("\nend of run: main stopped: OS function AudioServicesPlaySystemSound has no native version yet\n"));
}

}  // namespace
