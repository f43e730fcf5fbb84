// The run of the game: its arguments in guest memory, the static
// initialisers in image order with their stops, _main's result text, and the
// sections of the end-of-run report that the host core prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "host/game_run.h"
#include "host/guest_call.h"
#include "host/guest_access.h"
#include "host_fixture.h"
#include "test_support.h"

namespace {

using host_test::HostTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qvx::LoadedImage;
using qvx::read_guest_u32;
using qvx::write_guest_u32;

// Image 0 is the game and runs last, after the libraries in their own order. With no images the
// order is empty, not a lone 0.
TEST(GameRun, InitialiserOrderIsLibrariesThenTheGame) {
    EXPECT_THAT(qvx::initialiser_image_order(4), ElementsAre(1, 2, 3, 0));
    EXPECT_THAT(qvx::initialiser_image_order(1), ElementsAre(0));
    EXPECT_TRUE(qvx::initialiser_image_order(0).empty());
}

// The argument array starts at 0xF07FFF80: its first word points to the program name at
// 0xF07FFFC0, the zero after it ends the list, and one more zero word follows.
TEST_F(HostTest, GuestArguments) {
    qvx::write_guest_arguments(machine.mem);
    EXPECT_EQ(read_guest_u32(machine.mem, 0xF07FFF80), 0xF07FFFC0u);
    EXPECT_EQ(read_guest_u32(machine.mem, 0xF07FFF84), 0u);
    EXPECT_EQ(read_guest_u32(machine.mem, 0xF07FFF88), 0u);
    EXPECT_EQ(qvx::guest_cstr(machine, 0xF07FFFC0), "Tarn");
}

// An initialiser section at addr holding the given words.
LoadedImage with_initialisers(qvx::Machine& machine, const std::string& name, uint32_t addr,
                              const std::vector<uint32_t>& words, uint32_t size) {
    // The words go to guest memory only; the file bytes stay zero and just set how much of the
    // section the file backs. Size is a separate argument so that a test can state a section size
    // that disagrees with the words.
    LoadedImage image{name, {}};
    image.image.sections.push_back({"__DATA", "__mod_init_func", addr, size, 9});
    // One data segment whose file bytes hold the words.
    const uint32_t backed = static_cast<uint32_t>(words.size() * 4);
    image.image.segments = {{addr, backed, 0, backed}};
    image.image.bytes.resize(backed);
    for (size_t i = 0; i < words.size(); ++i) write_guest_u32(machine.mem, addr + 4 * static_cast<uint32_t>(i), words[i]);
    return image;
}

// The images are listed game first but must run libraries first, which the order of the output
// lines and of the stops shows.
TEST_F(HostTest, InitialisersRunInOrderAndStopsAreCountedAndCapped) {
    std::vector<LoadedImage> images;
    // The game: a section of 10 bytes holds two initialisers, one runs and one is not translated.
    images.push_back(with_initialisers(machine, "game.ipa", 0x7000, {0x1000, 0x5000, 0x1000}, 10));
    images.push_back(LoadedImage{"plain.dylib", {}});  // no section: no line
    // 25 words of 4 bytes fill the 100 bytes exactly, and each one stops, more than the end report
    // will print.
    images.push_back(with_initialisers(machine, "lib.dylib", 0x8000, std::vector<uint32_t>(25, 0x2300), 100));
    testing::internal::CaptureStdout();
    const std::vector<std::string> stops = qvx::run_static_initialisers(machine, images);
    const std::string out = testing::internal::GetCapturedStdout();
    // The game's 10 bytes hold 10 / 4 = 2 whole words, so its third word, 0x1000, never runs;
    // otherwise the count here would be 2 to the end. A stop doesn't keep the initialisers after
    // it from running.
    EXPECT_EQ(out,
              "lib.dylib: 0 static initialisers ran to the end, 25 stopped\n"
              "game.ipa: 1 static initialisers ran to the end, 1 stopped\n");
    // 25 stops from the library and 1 from the game; an assertion, since the lines below index up
    // to 25.
    ASSERT_EQ(stops.size(), 26u);
    // 0x2300 stops at r0 with reason r1: argc 1 and argv, so reason 0xf07fff80.
    EXPECT_EQ(stops[0], "  lib.dylib initialiser 0x2300: halted (4034920320) at 0x1");
    // Last in the list because the game runs last. 0x5000 has no row in the function table, so
    // nothing was entered.
    EXPECT_EQ(stops[25], "  game.ipa initialiser 0x5000: 0x5000 is not translated");

    testing::internal::CaptureStdout();
    // All 26 stops are passed in, but the report prints only the first 20; the blank line at index
    // 20 already belongs to the section that follows.
    qvx::print_end_report(machine, stops, "main returned 0");
    const std::vector<std::string> report = qvx::testing::split_lines(testing::internal::GetCapturedStdout());
    ASSERT_GE(report.size(), 21u);
    EXPECT_EQ(std::count_if(report.begin(), report.end(), [](const std::string& l) { return l.find("initialiser") != std::string::npos; }), 20);
    EXPECT_EQ(report[20], "");
}

// The section's stated size is the file's word: about 4 GiB runs only the
// initialisers the file holds.
TEST_F(HostTest, AnInitialiserSectionClaimingFourGiBRunsWhatTheFileHolds) {
    // The stated size would be 0x3FFFFFFC words, while the segment backs 8 bytes, so 2 words
    // count.
    std::vector<LoadedImage> images;
    images.push_back(with_initialisers(machine, "game.ipa", 0x7000, {0x1000, 0x1000}, 0xFFFFFFF0));
    // A valid function address right after the two words (0x7000 + 2 * 4), so reading on past the
    // file's bytes would show as a third run.
    write_guest_u32(machine.mem, 0x7008, 0x1000);  // in memory, past the file's bytes
    testing::internal::CaptureStdout();
    EXPECT_TRUE(qvx::run_static_initialisers(machine, images).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "game.ipa: 2 static initialisers ran to the end, 0 stopped\n");
}

// A missing _main, a return and a stop each give a text for the end of the report, and only the
// return sets the returned flag.
TEST_F(HostTest, MainResultTexts) {
    LoadedImage game{"game.ipa", {}};
    EXPECT_EQ(qvx::run_game_main(machine, game).text, "no _main symbol");
    // The name must match in full and the first match wins: both decoys point to 0x2300, which
    // stops, so a normal return shows that 0x1000 was chosen.
    game.image.code_symbols = {{"_mainly", 0x2300, false}, {"_main", 0x1000, false}, {"_main", 0x2300, false}};
    const qvx::MainResult returned = qvx::run_game_main(machine, game);
    EXPECT_TRUE(returned.returned);
    EXPECT_EQ(returned.text, fmt::format("main returned {}", 1u + 0xF07FFF80u));  // argc + argv
    // The true flag sets bit 0 of the entry address, so 0x5000 is called, and reported, as 0x5001.
    game.image.code_symbols = {{"_main", 0x5000, true}};
    const qvx::MainResult stopped = qvx::run_game_main(machine, game);
    EXPECT_FALSE(stopped.returned);
    EXPECT_EQ(stopped.text, "main stopped: 0x5001 is not translated");
}

// Counted lines appear even at zero. Call targets, game output, notes and the presented frames
// have no line when there is nothing to show.
TEST_F(HostTest, ReportOfAnEmptyRun) {
    testing::internal::CaptureStdout();
    qvx::print_end_report(machine, {}, "main returned 0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "OS functions used: 0 (0 with a native version, 0 without), in first-use order:\n"
              "\n"
              "Objective-C: 0 game classes, 0 Apple classes made natively\n"
              "Methods with no native version yet: 0 (first-use order):\n"
              "files: 0 opened, 0 not found (first ones):\n"
              "input: 0 key presses, 0 controller button presses\n"
              "audio: 0 frames out, peak 0\n"
              "heap: 0 KB in use\n"
              "end of run: main returned 0\n");
}

TEST_F(HostTest, ReportSections) {
    // The second field is the first-use position: glClear has 0 and is printed before memcpy with
    // 1, whatever the order of insertion or of names.
    machine.os_call_stats["memcpy"] = {12, 1, 0x2468, true};
    machine.os_call_stats["glClear"] = {123456789, 0, 0x1234, false};
    machine.data_symbol_names = {"d0", "d1", "d2", "d3"};
    // Here the position comes first and the call count second, so 0x9000 is listed first. Address
    // 0xE0000300 is 0x300 / 0x100 = 3 entries into the data symbols, which names d3.
    machine.unknown_target_stats[0xE0000300] = {1, 5};
    machine.unknown_target_stats[0x9000] = {0, 1};
    machine.touch_log = {"touch began finger 0 at (1, 2) -> UIView"};
    machine.audio.audio_notes = {"AudioUnit render callback 0x1234"};
    machine.audio.frames_out = 44100;
    machine.audio.peak = -32768;
    machine.audio.mute = true;
    machine.app.run_notes = {"window closed"};
    machine.gfx.emplace();
    machine.gfx->frames_presented = 300;
    // One byte over 1 KB is reported as 2 KB: the size is rounded up.
    machine.heap.bytes_in_use = 1025;
    machine.fs.opened_count = 3;
    qvx::note_missing_file(machine.fs, "Documents/none", 2);
    // The text brings its own newline, and the report must not add a second one.
    machine.fs.game_output = {"said\n"};
    testing::internal::CaptureStdout();
    qvx::print_end_report(machine, {}, "main returned 7");
    // The whole text is compared, so a changed order, column width or indent of any section fails
    // here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "OS functions used: 2 (1 with a native version, 1 without), in first-use order:\n"
              "    0 MISSING 123456789 calls  first from 0x1234  glClear\n"
              "    1 native        12 calls  first from 0x2468  memcpy\n"
              "  call to 0x9000 (untranslated code): 1 times\n"
              "  call to 0xe0000300 (imported data d3): 5 times\n"
              "\n"
              "Objective-C: 0 game classes, 0 Apple classes made natively\n"
              "Methods with no native version yet: 0 (first-use order):\n"
              "files: 3 opened, 1 not found (first ones):\n"
              "    Documents/none (No such file or directory)\n"
              "game output (stdout/stderr), last lines:\n"
              "    said\n"
              "  touch began finger 0 at (1, 2) -> UIView\n"
              "input: 0 key presses, 0 controller button presses\n"
              "  AudioUnit render callback 0x1234\n"
              "audio: 44100 frames out, peak -32768 (muted)\n"
              "  window closed\n"
              "frames presented: 300\n"
              "heap: 2 KB in use\n"
              "end of run: main returned 7\n");

    // Leaves d0 to d2, so index 3 has no name and the same address now counts as untranslated
    // code.
    machine.data_symbol_names.resize(3);
    // Only a run with in-between frames gets their line; the report above has none.
    machine.gfx->in_between_presented = 600;
    // Rounding up again: a single byte in use shows as 1 KB, not 0.
    machine.heap.bytes_in_use = 1;
    testing::internal::CaptureStdout();
    qvx::print_end_report(machine, {}, "main returned 7");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("  call to 0xe0000300 (untranslated code): 5 times\n"));
    EXPECT_THAT(out, HasSubstr("frames presented: 300\nin-between frames (--fps): 600\nheap: 1 KB in use\n"));
}

}  // namespace
