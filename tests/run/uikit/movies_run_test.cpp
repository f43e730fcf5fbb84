// Whole runs of a game that plays its bundle's movie through
// MPMoviePlayerController and waits for the finish notification: with
// --no-movies it comes in the first pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::HasSubstr;

TEST(MoviesRun, NoMoviesSendsTheNotificationInTheNextPass) {
    const GuestRun run = run_guest_game(fixture_path("movie_app.ipa"), {}, {"--no-shortcut", "--no-movies", "--frames=10"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("movie movie.mp4 skipped (--no-movies)")) << run.out;
    EXPECT_THAT(run.out, HasSubstr("NSLog: movie finished after 0 steps, from our player 1")) << run.out;
}

}  // namespace
