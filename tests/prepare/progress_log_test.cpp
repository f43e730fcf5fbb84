// Progress lines written and read back, and the log: whole entries from
// many threads, said lines on standard output before the log, and a run
// without a usable log.
#include "prepare_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "test_support.h"

namespace qvx {
namespace {

using qvx::testing::read_file_text;
using qvx::testing::TempDir;

// The fraction is held to the range 0 to 1 and printed with three decimals, and the text follows
// unchanged, so an empty text leaves a trailing space. The rows pin the edges: NaN counts as 0,
// each infinity goes to its nearer end, -0.0 loses its sign, and 0.9995 rounds up to 1.000 instead
// of being cut to 0.999.
TEST(ProgressLine, Written) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double fraction;
        std::string text, line;
    } cases[] = {
        {1.5, "x", "progress 1.000 x"},
        {-0.2, "", "progress 0.000 "},
        {0.8133, "Linking", "progress 0.813 Linking"},
        {0.25, "a  b", "progress 0.250 a  b"},
        {1, "Done", "progress 1.000 Done"},
        {0.9995, "t", "progress 1.000 t"},
        {std::nan(""), "t", "progress 0.000 t"},
        {kInf, "t", "progress 1.000 t"},
        {-kInf, "t", "progress 0.000 t"},
        {-0.0, "t", "progress 0.000 t"},
    };
    for (const Case& c : cases) EXPECT_EQ(progress_line(c.fraction, c.text), c.line) << c.fraction;
}

// A line qualifies when it starts with "progress " in exactly that case and has another space
// later. The word between the two spaces is the number, and the rest is the text with its spaces
// kept. So "progress  two spaces" has an empty number and the text "two spaces", while "progress
// 0.500" has no second space and is refused.
TEST(ProgressLine, ReadBack) {
    struct Case {
        std::string line;
        bool qualifies;
        // Empty when the word is not an accepted number, which does not disqualify the line.
        // Decimal forms such as .5e1 and +7. are read and 1e999 overflows to infinity, but NaN and
        // hexadecimal words are not taken. Nothing is clamped at this stage: 7.0 comes back as
        // 7.0.
        std::optional<double> fraction;
        std::string text;
    } cases[] = {
        {"progress 0.500 Upscaling the game's images (3 of 6)", true, 0.5, "Upscaling the game's images (3 of 6)"},
        {"progress 0.000 Reading the game's images", true, 0.0, "Reading the game's images"},
        {"progress 1 ", true, 1.0, ""},
        {"progress abc text", true, std::nullopt, "text"},
        {"progress  two spaces", true, std::nullopt, "two spaces"},
        {"progress nan x", true, std::nullopt, "x"},
        {"progress -NaN x", true, std::nullopt, "x"},
        {"progress 0x1p-1 x", true, std::nullopt, "x"},
        {"progress .5e1 x", true, 5.0, "x"},
        {"progress +7. x", true, 7.0, "x"},
        {"progress -1e-1 x", true, -0.1, "x"},
        {"progress 1e x", true, std::nullopt, "x"},
        {"progress . x", true, std::nullopt, "x"},
        {"progress INFINITY x", true, std::numeric_limits<double>::infinity(), "x"},
        {"progress 1e999 x", true, std::numeric_limits<double>::infinity(), "x"},
        {"progress 0.5 a  b ", true, 0.5, "a  b "},
        {"progress 0.500", false, {}, ""},
        {"progress ", false, {}, ""},
        {"progression 0.5 x", false, {}, ""},
        {"Progress 0.5 x", false, {}, ""},
        {"textures: 12 images", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ProgressLine> read = read_progress_line(c.line);
        ASSERT_EQ(read.has_value(), c.qualifies);
        if (!read) continue;
        // Both sides are optionals, so a word wrongly read as 0 does not pass for one that gave no
        // number.
        EXPECT_EQ(read->fraction, c.fraction);
        EXPECT_EQ(read->text, c.text);
    }
}

TEST(ProgressLine, TexturePreparationIsRescaledIntoItsRange) {
    auto shown = [](const std::string& child_line) {
        const std::optional<ProgressLine> read = read_progress_line(child_line);
        return read ? progress_line(texture_preparation_fraction(read->fraction), read->text) : "";
    };
    // The range runs from 0.82 to 1: 0.82 + 0.18 * 0.5 = 0.91. A line without a number is shown at
    // the start of the range, 0.820.
    EXPECT_EQ(shown("progress 0.500 Upscaling"), "progress 0.910 Upscaling");
    EXPECT_EQ(shown("progress 1.000 Images upscaled"), "progress 1.000 Images upscaled");
    EXPECT_EQ(shown("progress abc Reading"), "progress 0.820 Reading");
    EXPECT_EQ(shown("progress  Reading"), "progress 0.820 Reading");
    EXPECT_EQ(shown("progress nan x"), "progress 0.820 x");
    // The fraction is not clamped before it is rescaled: 0.82 + 0.18 * -5 = -0.08, which
    // progress_line then raises to 0.000.
    EXPECT_EQ(shown("progress -5 x"), "progress 0.000 x");
}

TEST(Log, SayPrintsTheLineThenLogsIt) {
    TempDir dir("log");
    ASSERT_TRUE(install_log(dir / "prepare.log"));
    ::testing::internal::CaptureStdout();
    say("hello");
    report_progress(0.02, "Mapping the game's code");
    log_line("only in the log");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\nprogress 0.020 Mapping the game's code\n");
    // The log is still installed when it is read here, so each entry has to reach the file before
    // the call that wrote it returns.
    EXPECT_EQ(read_file_text((dir / "prepare.log").string()),
              "hello\nprogress 0.020 Mapping the game's code\nonly in the log\n");

    // Installing another log closes the first; an older file is emptied.
    qvx::testing::write_file_text(dir / "second.log", "old contents\n");
    ASSERT_TRUE(install_log(dir / "second.log"));
    log_line("second");
    EXPECT_EQ(read_file_text((dir / "second.log").string()), "second\n");
    EXPECT_THAT(read_file_text((dir / "prepare.log").string()), ::testing::Not(::testing::HasSubstr("second")));
}

TEST(Log, EntriesFromManyThreadsStayWhole) {
    TempDir dir("log");
    ASSERT_TRUE(install_log(dir / "prepare.log"));
    const std::string body(300, 'x');
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t; body can be
    // shared by reference, as it outlives the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) log_line(std::to_string(t) + body + "\nsecond line of " + std::to_string(t));
        });
    for (std::thread& t : threads) t.join();
    const std::vector<std::string> lines = qvx::testing::split_lines(read_file_text((dir / "prepare.log").string()));
    ASSERT_EQ(lines.size(), 8u * 500 * 2);
    // An entry is two lines that name the same thread. Its first line is one digit and 300 x's,
    // 301 characters, so a torn or interleaved entry breaks either the length or the pairing.
    for (size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i].size(), 301u);
        ASSERT_EQ(lines[i + 1], "second line of " + lines[i].substr(0, 1));
    }
}

TEST(Log, ARunWithoutAUsableLogGoesOn) {
    TempDir dir("log");
    // The missing folder is not created; the install reports failure, and later log calls do
    // nothing.
    EXPECT_FALSE(install_log(dir / "no-such-folder" / "prepare.log"));
    ::testing::internal::CaptureStdout();
    say("still shown");
    log_line("nowhere");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "still shown\n");

    // A log whose writes all fail (a full disk) is ignored the same way.
    ASSERT_TRUE(install_log("/dev/full"));
    ::testing::internal::CaptureStdout();
    // Opening /dev/full succeeds and only the writes fail, so the failure first shows up here,
    // after a successful install.
    log_line("lost");
    say("shown anyway");
    report_progress(0.5, "half");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shown anyway\nprogress 0.500 half\n");
    // The failed writes must not carry over: a newly installed log takes entries again.
    install_log(dir / "last.log");
    log_line("written again");
    EXPECT_EQ(read_file_text((dir / "last.log").string()), "written again\n");
}

}  // namespace
}  // namespace qvx
