// Whole runs of the guest C library: games compiled for armv7, mapped and
// translated, built into rc_game.dll and run by qvx-run. Every OS function
// they call is served, main returns what the same C returns natively, and
// the heap line counts the blocks the game leaves alive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvx::testing;

// The native build's "main returned" line (localtime_r there reads TZ).
std::string native_main_line(const std::string& program) {
    const ProcessRun native = run_process({program}, {}, {{"TZ", "UTC"}});
    EXPECT_EQ(native.code, 0) << native.out << native.err;
    const std::vector<std::string> lines = split_lines(native.out);
    return lines.empty() ? "" : lines.back();
}

GuestRun run_game(const std::string& name, const std::vector<GuestLibrary>& libraries = {}) {
    return run_guest_game(fixture_path(name + ".ipa"), libraries, {"--no-shortcut"});
}

TEST(LibcWholeRun, StringsHeapCxxRuntimeThreadsAndTime) {
    const GuestRun run = run_game("libc_clib");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::string main_line = native_main_line(LIBC_CLIB_NATIVE);
    ASSERT_TRUE(main_line.starts_with("main returned ")) << main_line;
    EXPECT_THAT(run.out, HasSubstr("\n" + main_line + "\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("missing OS function")));
    EXPECT_THAT(run.out, Not(HasSubstr("MISSING")));
    // Alive at the end: 5000 bytes of malloc (an 8 KiB block) and the
    // guarded static's 8-byte object (16 bytes): 8208 bytes, 9 KB.
    EXPECT_THAT(run.out, HasSubstr("\nheap: 9 KB in use\n"));
    for (const char* name : {"pthread_once", "__cxa_guard_acquire", "__cxa_atexit", "_Znwm", "_ZdaPv", "realloc",
                             "localtime_r", "mach_absolute_time", "strstr"})
        EXPECT_THAT(run.out, ::testing::ContainsRegex(std::string("calls  first from 0x[0-9a-f]+  ") + name + "\n"))
            << name;
}

TEST(LibcWholeRun, SoftFloatAndDivisionHelpers) {
    const GuestRun run = run_game("libc_softfloat");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n" + native_main_line(LIBC_SOFTFLOAT_NATIVE) + "\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("missing OS function")));
    // Every one of the 56 helpers was called.
    EXPECT_THAT(run.out, HasSubstr("OS functions used: 56 (56 with a native version, 0 without)"));
}

TEST(LibcWholeRun, ALibrarysOwnHelperGivesTheHostAnswer) {
    const GuestRun run = run_game("libc_wrong_udiv", {{fixture_path("libc_wrong_udiv.dylib"), 0x01000000}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nmain returned 142125111\n"));
}

// Own helpers that translate, in a library (Thumb and ARM) and in the game,
// reached by bl, blx, a tail call and a pointer: every call gets the host's
// answer, one bit of main's value per call.
TEST(LibcWholeRun, OwnTranslatableHelpersGiveTheHostAnswer) {
    const GuestRun run = run_game("libc_own_helpers", {{fixture_path("libc_own_helpers.dylib"), 0x01000000}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nmain returned 31\n"));
    for (const char* name : {"__udivsi3", "__umodsi3", "__divsi3"})
        EXPECT_THAT(run.out, ::testing::ContainsRegex(std::string("calls  first from 0x[0-9a-f]+  ") + name + "\n"))
            << name;
}

// The game checks qsort's calls and results against its own models.
TEST(LibcWholeRun, QsortFromGameCode) {
    const GuestRun run = run_game("libc_qsort");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nmain returned 31\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("missing OS function")));
}

}  // namespace
