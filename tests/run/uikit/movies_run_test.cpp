// Whole runs of a game that plays its bundle's movie through
// MPMoviePlayerController and waits for the finish notification: the movie is
// noted, its sine reaches SDL's disk audio file, and the notification follows
// its end; with --no-movies it comes at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::HasSubstr;

std::string line_matching(const std::string& out, const std::string& pattern, std::smatch& m) {
    const std::regex re(pattern);
    for (const std::string& line : split_lines(out))
        if (std::regex_search(line, m, re)) return line;
    return {};
}

TEST(MoviesRun, MoviePlaysWithSoundAndItsEndReachesTheGame) {
    const GuestBuild& build = build_guest_game(fixture_path("movie_app.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    const TempDir dir("movie-audio");
    const std::string audio = (dir / "audio.raw").string();
    const GuestRun run = run_guest_game(build, {"--no-shortcut", "--frames=80"},
                                        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("NSLog: play sent")) << run.out;
    std::smatch m;
    EXPECT_NE(line_matching(run.out, R"(movie movie\.mp4: 160x120, 3\.0 s, sound, from frame 0$)", m), "")
        << run.out;
    const std::string ended = line_matching(run.out, R"(movie movie\.mp4 ended at frame (\d+) \((\d+) frames shown\))", m);
    ASSERT_NE(ended, "") << run.out;
    // One picture a pass as the clock reaches it, fewer when passes are late.
    EXPECT_GE(std::stoi(m[2]), 30) << ended;
    EXPECT_LE(std::stoi(m[2]), 60) << ended;
    // The notification comes once the sound's three seconds have passed.
    const std::string finished =
        line_matching(run.out, R"(NSLog: movie finished after \d+ steps, (\d+) ns, from our player 1)", m);
    ASSERT_NE(finished, "") << run.out;
    const double waited = std::stod(m[1]) / 1e9;
    EXPECT_GE(waited, 3.0) << finished;
    EXPECT_LT(waited, 5.0) << finished;

    // The mix holds the movie's 440 Hz tone, once. A pass that comes late
    // leaves the output queue dry, and SDL fills the gap with zeros: those
    // runs are not counted as time of the tone.
    const std::vector<uint8_t> bytes = read_file_bytes(audio);
    const size_t frames = bytes.size() / 4;
    ASSERT_GE(frames, 44100u) << "at least a second of sound";
    auto left = [&](size_t i) { return int16_t(bytes[4 * i] | bytes[4 * i + 1] << 8); };
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::abs(left(i)) > 1000) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last) << "no sound above silence";
    size_t gaps = 0, zeros = 0;
    int crossings = 0;
    for (size_t i = first; i <= last; ++i) {
        zeros = left(i) == 0 ? zeros + 1 : 0;
        if (zeros == 16) gaps += 16;
        else if (zeros > 16) gaps += 1;
        if (i > first && (left(i - 1) < 0) != (left(i) < 0)) ++crossings;
    }
    const double seconds = double(last - first - gaps) / 44100;
    EXPECT_NEAR(seconds, 3.0, 0.1) << "the whole sound track, once; gaps " << gaps;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440, 5) << "crossings " << crossings;
}

TEST(MoviesRun, NoMoviesSendsTheNotificationInTheNextPass) {
    const GuestRun run = run_guest_game(fixture_path("movie_app.ipa"), {}, {"--no-shortcut", "--no-movies", "--frames=10"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("movie movie.mp4 skipped (--no-movies)")) << run.out;
    std::smatch m;
    EXPECT_NE(line_matching(run.out, R"(NSLog: movie finished after 0 steps, \d+ ns, from our player 1$)", m), "")
        << run.out;
}

}  // namespace
