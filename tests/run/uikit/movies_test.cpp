// Movie playback: decoding the test build's movies from memory, the picture
// conversion, the movie clock over a reader of the test's own, and playing,
// stopping and skipping on a machine with a bundle of movies and a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libc/guest_fs.h"
#include "objc/host_objects.h"
#include "objc_machine.h"
#include "offscreen_window.h"
#include "test_support.h"
#include "uikit/movies.h"

namespace {

namespace fs = std::filesystem;
using qvx::MovieState;
using qvx::MovieVideo;

const fs::path kMovies = fs::path(QVX_FIXTURE_DIR) / "movies";

std::vector<uint8_t> file_bytes(const fs::path& path) { return qvx::testing::read_file_bytes(path.string()); }

// Every picture of the movie, read through read_video_frame.
std::vector<qvx::PendingPicture> all_pictures(MovieVideo& video) {
    std::vector<qvx::PendingPicture> pictures;
    // decode_movie has already left the first picture in pending, so each picture is copied out
    // before read_video_frame replaces it. The loop ends when a read leaves pending empty.
    // Afterwards the reader is used up, so the same movie cannot be shown from its start.
    while (video.pending) {
        pictures.push_back(*video.pending);
        qvx::read_video_frame(video);
    }
    return pictures;
}

TEST(MovieDecode, MoviesOfTheTestBuild) {
    // The 1.5 and 0x4000 passed to decode_movie below are arbitrary: they only have to come back
    // unchanged as start_time and player. A case with an error_start leaves the loop body early,
    // as there is no MovieState to look at.
    struct Case {
        const char* file;
        const char* error_start;  // null: plays
        bool sound;
        double sound_length;
    };
    const Case cases[] = {
        {"movie.mp4", nullptr, true, 3.0},
        {"silent.mp4", nullptr, false, 0.0},
        {"text.mp4", "source reader: ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoded = qvx::decode_movie(c.file, file_bytes(kMovies / c.file), 1.5, 0x4000);
        if (c.error_start) {
            ASSERT_FALSE(decoded.ok());
            // rfind with position 0 can match only at the very start, so this is a starts-with
            // test. The next check wants the error longer than the bare prefix.
            EXPECT_EQ(decoded.error().rfind(c.error_start, 0), 0u) << decoded.error();
            EXPECT_GT(decoded.error().size(), std::string(c.error_start).size()) << "the decoder's own text follows";
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const MovieState& movie = decoded->movie;
        EXPECT_EQ(movie.name, c.file);
        EXPECT_EQ(movie.width, 160u);
        EXPECT_EQ(movie.height, 120u);
        // Four bytes a pixel without padding: 160 * 4 = 640. The positive sign means the rows are
        // stored from the top down; see the conversion table for what a negative stride does.
        EXPECT_EQ(movie.video.stride, 640);
        EXPECT_EQ(movie.rgb_frame, std::vector<uint8_t>(160 * 120 * 3, 0)) << "black until the first conversion";
        EXPECT_EQ(movie.start_time, 1.5);
        EXPECT_EQ(movie.player, 0x4000u);
        EXPECT_EQ(movie.frames_shown, 0u);
        // Decoding reads one picture ahead, so the first one waits in pending before the clock has
        // moved. It is still in four-byte pixels; rgb_frame stays black until advance_movie
        // converts it.
        ASSERT_TRUE(movie.video.pending);
        EXPECT_EQ(movie.video.pending->time, 0.0);
        EXPECT_EQ(movie.video.pending->bytes.size(), 160u * 120 * 4);
        EXPECT_EQ(decoded->sound.has_value(), c.sound);
        EXPECT_NEAR(movie.sound_length, c.sound_length, 0.03);
    }
}

TEST(MovieDecode, SoundIsTheSineAtItsOwnRate) {
    auto decoded = qvx::decode_movie("movie.mp4", file_bytes(kMovies / "movie.mp4"), 0, 1);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_TRUE(decoded->sound);
    const auto& sound = *decoded->sound;
    EXPECT_EQ(sound.rate, 44100u);
    ASSERT_EQ(sound.channels, 2u);
    // One second from the middle: both channels the same 440 Hz tone.
    const size_t from = 44100, frames = 44100;
    // Samples are interleaved, so frame i sits at 2 * i and 2 * i + 1. The window ends at frame
    // 88200, which needs 176400 values; a shorter sound must stop the test here, before the loop
    // indexes past the end.
    ASSERT_GE(sound.samples.size(), (from + frames) * 2);
    int crossings = 0;
    double energy = 0;
    for (size_t i = from; i < from + frames; ++i) {
        const int16_t left = sound.samples[2 * i], right = sound.samples[2 * i + 1];
        EXPECT_NEAR(left, right, 2);
        energy += double(left) * left;
        // A crossing is a change of sign between neighbouring left samples, with zero counted as
        // positive. The guard on i leaves the sample just before the window out of the count.
        if (i > from && (sound.samples[2 * (i - 1)] < 0) != (left < 0)) ++crossings;
    }
    // A sine crosses zero twice a period, so 440 Hz gives 880 crossings in this one second. The
    // margin of 6 crossings allows the pitch to be off by 3 Hz.
    EXPECT_NEAR(crossings, 880, 6);
    const double rms = std::sqrt(energy / frames);
    EXPECT_GT(rms, 1000) << "a tone, not silence";
}

TEST(MovieDecode, PicturesCarryTheirTimesAndTheVideoLength) {
    auto decoded = qvx::decode_movie("movie.mp4", file_bytes(kMovies / "movie.mp4"), 0, 1);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const std::vector<qvx::PendingPicture> pictures = all_pictures(decoded->movie.video);
    ASSERT_EQ(pictures.size(), 60u);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_NEAR(pictures[i].time, i / 30.0, 1e-6) << i;
    // video_length is the end of the newest picture read, not a figure known from the start, so it
    // is checked after all the pictures are drained: the last one starts at 59 / 30 s and lasts 1
    // / 30 s, which gives 2.0.
    EXPECT_NEAR(decoded->movie.video.video_length, 2.0, 1e-6);
}

TEST(MovieDecode, CutShortMoviePlaysWhatItHolds) {
    auto decoded = qvx::decode_movie("truncated.mp4", file_bytes(kMovies / "truncated.mp4"), 0, 1);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const std::vector<qvx::PendingPicture> pictures = all_pictures(decoded->movie.video);
    // A file that breaks off still opens and gives pictures until its data runs out. The damage
    // shows as an early end of the stream, somewhere below the full 60 pictures, and not as an
    // error from decode_movie.
    EXPECT_GT(pictures.size(), 0u);
    EXPECT_LT(pictures.size(), 60u);
}

TEST(MovieDecode, FirstPictureMatchesFfmpegsOwnRgb) {
    auto decoded = qvx::decode_movie("movie.mp4", file_bytes(kMovies / "movie.mp4"), 0, 1);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    MovieState& movie = decoded->movie;
    ASSERT_TRUE(qvx::advance_movie(movie, 0.0));
    const std::vector<uint8_t> expected = file_bytes(kMovies / "first.rgb");
    ASSERT_EQ(movie.rgb_frame.size(), expected.size());
    int worst = 0;
    double total = 0;
    // Two limits work together over the 57600 bytes. The mean catches a shift of the whole
    // picture, such as a wrong colour matrix or swapped channels, while the worst byte may be much
    // further off because sharp colour edges depend on how chroma is scaled up.
    for (size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int(movie.rgb_frame[i]) - int(expected[i]));
        worst = std::max(worst, d);
        total += d;
    }
    EXPECT_LE(total / expected.size(), 2.0);
    EXPECT_LE(worst, 48) << "the colour bars' edges may differ by the chroma filter, nothing more";
}

TEST(MoviePicture, ConversionTable) {
    // Pixels as B, G, R, X: pixel n is (n, n + 10, n + 20, 0xEE).
    auto pixels = [](std::vector<int> ns, size_t pad = 0) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < ns.size(); ++i) {
            const int n = ns[i];
            out.insert(out.end(), {uint8_t(n), uint8_t(n + 10), uint8_t(n + 20), 0xEE});
            // The pictures are two pixels wide, so padding goes in after each odd index, which
            // closes a row. With pad 4 a row takes 2 * 4 + 4 = 12 bytes, the stride of the padded
            // case. Were the filler 0x55 read as pixels, it would show up in the output.
            if (pad && i % 2 == 1) out.insert(out.end(), pad, 0x55);
        }
        return out;
    };
    auto rgb = [](std::vector<int> ns) {
        std::vector<uint8_t> out;
        for (int n : ns) out.insert(out.end(), {uint8_t(n + 20), uint8_t(n + 10), uint8_t(n)});
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> picture;
        int32_t stride;
        std::vector<uint8_t> before;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> old = rgb({90, 91, 92, 93});
    // Three pixels are 12 bytes: the first stored row is whole and the second is half there.
    // Top-down, row 0 is written and row 1 keeps its old pixels, as half a row is not used.
    // Bottom-up, the top row needs the incomplete second row, and the expected result keeps both
    // old rows although the bottom row's bytes are present: conversion stops at the first row it
    // cannot fill.
    const Case cases[] = {
        {"top-down rows", pixels({1, 2, 3, 4}), 8, {}, rgb({1, 2, 3, 4})},
        {"bottom-up rows", pixels({1, 2, 3, 4}), -8, {}, rgb({3, 4, 1, 2})},
        {"rows with padding", pixels({1, 2, 3, 4}, 4), 12, {}, rgb({1, 2, 3, 4})},
        {"a short sample keeps the rows it cannot fill", pixels({1, 2, 3}), 8, old, rgb({1, 2, 92, 93})},
        {"bottom-up and short: the top row's source is missing", pixels({1, 2, 3}), -8, old, rgb({90, 91, 92, 93})},
        {"an empty sample leaves black", {}, 8, {}, std::vector<uint8_t>(12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // convert_picture writes into an existing picture, so each case works on a copy of its
        // before. Where that is empty, the function must also size it to 2 * 2 * 3 = 12 bytes,
        // black where nothing is written.
        std::vector<uint8_t> out = c.before;
        qvx::convert_picture(c.picture, 2, 2, c.stride, out);
        EXPECT_EQ(out, c.expected);
    }
}

qvx::platform::VideoRead stream_end() {
    qvx::platform::VideoRead r;
    r.end_of_stream = true;
    return r;
}
qvx::platform::VideoRead failed_read() {
    qvx::platform::VideoRead r;
    r.failed = true;
    return r;
}

// A reader that answers the reads the test lines up.
struct ScriptedSource final : qvx::platform::MovieVideoSource {
    std::vector<qvx::platform::VideoRead> reads;
    int calls = 0;
    qvx::platform::VideoRead read_sample() override {
        // The counter goes up on reads past the script too, so a test can see exactly how often
        // the movie asked. Once the script is used up, the reader reports the end of the stream,
        // which lets a loop that reads past empty samples finish.
        const size_t at = static_cast<size_t>(calls++);
        return at < reads.size() ? reads[at] : stream_end();
    }
};

// A 1 x 1 picture whose red byte is n, at time t (100-ns units).
qvx::platform::VideoRead picture_at(int64_t t, uint8_t n, std::optional<int64_t> duration = 333'333) {
    qvx::platform::VideoRead r;
    r.has_sample = true;
    r.time = t;
    r.duration = duration;
    // The bytes are in B, G, R, X order, so n comes out as rgb_frame[0] after conversion. That one
    // byte tells a test which picture is on show.
    r.pixels = std::vector<uint8_t>{0, 0, n, 0};
    return r;
}

MovieState scripted_movie(ScriptedSource*& source, std::vector<qvx::platform::VideoRead> reads) {
    MovieState movie;
    auto owned = std::make_unique<ScriptedSource>();
    owned->reads = std::move(reads);
    // The movie owns the reader, and source is a plain pointer to it for looking at calls.
    // Returning the MovieState moves the unique_ptr but not the reader itself, so the pointer
    // stays good for as long as the movie keeps that reader.
    source = owned.get();
    movie.video.reader = std::move(owned);
    movie.width = movie.height = movie.video.width = movie.video.height = 1;
    movie.video.stride = 4;
    movie.rgb_frame.assign(3, 0);
    // This puts the first picture in pending, the state decode_movie leaves behind. The script and
    // the picture's size must be set before it, and it already uses up the first read, so calls is
    // at least 1 when the movie is returned.
    qvx::read_video_frame(movie.video);
    return movie;
}

TEST(MovieClock, OnlyTheNewestDuePictureIsConverted) {
    ScriptedSource* source = nullptr;
    MovieState movie = scripted_movie(source, {picture_at(0, 1), picture_at(333'333, 2), picture_at(666'667, 3),
                                                picture_at(1'000'000, 4)});
    EXPECT_TRUE(qvx::advance_movie(movie, 0.0));
    EXPECT_EQ(movie.rgb_frame[0], 1);
    // The second picture is due at 0.0333 s, so at 0.02 s it stays in pending and rgb_frame is
    // left as it was. The false result says there is nothing new to present.
    EXPECT_FALSE(qvx::advance_movie(movie, 0.02)) << "nothing new is due";
    // Pictures 2 and 3 are both due: 2 is overtaken and dropped.
    EXPECT_TRUE(qvx::advance_movie(movie, 0.07));
    // At 0.07 s the pictures of 0.0333 s and 0.0667 s are both due and the one of 0.1 s is not.
    // The reader runs on until it holds a picture that is still to come, and only the newest due
    // one is converted.
    EXPECT_EQ(movie.rgb_frame[0], 3);
    ASSERT_TRUE(movie.video.pending);
    EXPECT_NEAR(movie.video.pending->time, 0.1, 1e-9);
    // However late the clock is, the last picture is still shown once. Reading on then meets the
    // end of the stream, which empties pending but leaves video_length at the last picture's end,
    // 0.1 + 1 / 30 s.
    EXPECT_TRUE(qvx::advance_movie(movie, 5.0));
    EXPECT_EQ(movie.rgb_frame[0], 4);
    EXPECT_FALSE(movie.video.pending) << "the stream has ended";
    EXPECT_NEAR(movie.video.video_length, 0.1 + 1 / 30.0, 1e-6);
}

TEST(MovieClock, ReadsWithoutSampleOrTimeOrDuration) {
    struct Case {
        const char* what;
        std::vector<qvx::platform::VideoRead> reads;
        bool pending;
        double time;
        double video_length;
        int calls;
    };
    // A sample without pixels must not count as a picture, even though this one has a time and a
    // duration. In its case below, pending and video_length come from the sample after it, at 0.5
    // s.
    qvx::platform::VideoRead no_buffer = picture_at(0, 9);
    no_buffer.pixels.reset();
    qvx::platform::VideoRead no_time = picture_at(0, 9, std::nullopt);
    no_time.time.reset();
    // The calls column shows which reads are retried: a sample without pixels and an empty read
    // each cost a second call, while a failure or the end stops after one. After a failure the
    // picture that follows in the script is not asked for, and video_length stays 0.
    const Case cases[] = {
        {"no duration lasts a thirtieth", {picture_at(10'000'000, 1, std::nullopt)}, true, 1.0, 1.0 + 333'333 / 1e7, 1},
        {"no time is time 0", {no_time}, true, 0.0, 333'333 / 1e7, 1},
        {"a sample without a buffer is read past", {no_buffer, picture_at(5'000'000, 2)}, true, 0.5,
         0.5 + 333'333 / 1e7, 2},
        {"an empty read is read past", {qvx::platform::VideoRead{}, picture_at(0, 2)}, true, 0.0, 333'333 / 1e7, 2},
        {"a failed read ends the stream", {failed_read(), picture_at(0, 2)}, false, 0, 0, 1},
        {"the end of the stream", {stream_end()}, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSource* source = nullptr;
        MovieState movie = scripted_movie(source, c.reads);
        EXPECT_EQ(movie.video.pending.has_value(), c.pending);
        // pending is empty in the last two cases, and reading through an empty optional is
        // undefined behaviour.
        if (c.pending) {
            EXPECT_DOUBLE_EQ(movie.video.pending->time, c.time);
        }
        EXPECT_NEAR(movie.video.video_length, c.video_length, 1e-9);
        EXPECT_EQ(source->calls, c.calls);
    }
}

TEST(MoviePath, QvxMovieNamesAFileInTheMoviesFolder) {
    EXPECT_EQ(qvx::movie_play_path("/a/b/op.mp4", "other.mp4"), "/a/b/other.mp4");
    // The name is joined to the folder of the game's own path, so it may lead into a subfolder. A
    // path without a folder gives nothing to join to and comes back unchanged, as it does when the
    // variable is unset (null).
    EXPECT_EQ(qvx::movie_play_path("/a/b/op.mp4", "more/other.mp4"), "/a/b/more/other.mp4");
    EXPECT_EQ(qvx::movie_play_path("op.mp4", "other.mp4"), "op.mp4");
    EXPECT_EQ(qvx::movie_play_path("/a/b/op.mp4", nullptr), "/a/b/op.mp4");
    EXPECT_EQ(qvx::movie_play_path("/a/b/op.mp4", "\xff.mp4"), "/a/b/op.mp4") << "not valid text";
}

TEST(MovieKeys, SkipEvents) {
    struct Case {
        qvx::InputEvent event;
        bool skips;
    };
    const Case cases[] = {
        {qvx::KeyEvent{41, true}, true},         // Escape
        {qvx::KeyEvent{40, true}, true},         // Return
        {qvx::KeyEvent{42, true}, true},         // Backspace
        {qvx::KeyEvent{44, true}, true},         // Space
        {qvx::KeyEvent{88, true}, true},         // keypad Enter
        {qvx::KeyEvent{8, true}, true},          // E
        {qvx::KeyEvent{41, false}, false},       // a release
        {qvx::KeyEvent{79, true}, false},        // an arrow
        {qvx::PadButtonEvent{3, true}, true},
        {qvx::PadButtonEvent{3, false}, false},
        {qvx::PointerEvent{0, 10, 10}, true},
        {qvx::PointerEvent{1, 10, 10}, false},
        {qvx::PointerEvent{3, 10, 10}, false},
        {qvx::WheelEvent{1}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(qvx::is_movie_skip_event(cases[i].event), cases[i].skips) << "case " << i;
}

// A machine whose bundle holds the test build's movies, with a window (opened
// once for the program and handed from test to test).
class MoviePlayTest : public objc_test::MachineTest {
protected:
    // The test framework builds a new fixture object for each test, so only a static member can
    // carry the window over. Between tests it rests here; during a test it belongs to machine.gfx.
    static inline std::optional<qvx::Gfx> spare_window;

    // The order matters: the base class sets up the machine, then the bundle is laid out on disk,
    // and only then is setup_guest_fs pointed at it. The game sees the app folder under the guest
    // path kept in bundle, not under its place in the temporary folder.
    void SetUp() override {
        MachineTest::SetUp();
        root = std::make_unique<qvx::testing::TempDir>("movies");
        const fs::path app = *root / "source" / "Payload" / "Tarn.app";
        fs::create_directories(app / "Movies");
        ASSERT_TRUE(qvx::testing::write_file_text(app / "Tarn", "binary"));
        for (const char* name : {"movie.mp4", "silent.mp4", "text.mp4"})
            fs::copy_file(kMovies / name, app / "Movies" / name);
        ASSERT_TRUE(qvx::setup_guest_fs(machine.fs, *root / "source", *root / "home").ok());
        if (!spare_window) {
            qvx::Gfx* opened = nullptr;
            qvx::testing::open_offscreen_window(opened, "320x240");
            ASSERT_NE(opened, nullptr);
            spare_window.emplace(std::move(*opened));
        }
        machine.gfx.emplace(std::move(*spare_window));
        // An optional that has been moved from still reports a value. Without this reset,
        // spare_window would look full while the window itself belongs to the machine.
        spare_window.reset();
        // The cast is unchecked and relies on the machine's clock being a ManualClock. The machine
        // keeps ownership; the tests set time through this pointer to move playback without
        // waiting.
        clock = static_cast<qvx::ManualClock*>(machine.app.uikit_clock.get());
    }
    void TearDown() override {
        // A test may have put the window away itself, and then machine.gfx is already empty. The
        // environment variable belongs to the whole process, so it is cleared here, or it would
        // redirect the movies of later tests.
        if (machine.gfx) put_window_away();
        unsetenv("QVX_MOVIE");
    }

    void put_window_away() {
        spare_window.emplace(std::move(*machine.gfx));
        // As in SetUp, the moved-from optional has to be emptied: playback must find no window,
        // and TearDown must not put an empty one away over the real one.
        machine.gfx.reset();
    }

    // A player whose path is the bundle's movie of that name.
    uint32_t player(const std::string& file) {
        // The number stands in for a guest object's address, but no object is allocated there.
        // Counting up keeps the players distinct, so each has its own path and its own entry in
        // finished_players.
        const uint32_t p = next_player++;
        machine.app.movie_paths[p] = bundle + "/Movies/" + file;
        return p;
    }
    const std::vector<std::string>& notes() const { return machine.app.run_notes; }

    const std::string bundle = std::string(qvx::GUEST_HOME) + "/Tarn.app";
    uint32_t next_player = 0x40001000;
    std::unique_ptr<qvx::testing::TempDir> root;
    qvx::ManualClock* clock = nullptr;
};

TEST_F(MoviePlayTest, PlayNotesTheMovieAndOwnsTheWindow) {
    // A start other than 0 shows that start_time is read from the clock and not simply left at its
    // default.
    clock->time = 4.0;
    const uint32_t p = player("movie.mp4");
    qvx::play_movie(machine, p);
    ASSERT_TRUE(machine.app.movie);
    EXPECT_EQ(notes(), std::vector<std::string>{"movie movie.mp4: 160x120, 3.0 s, sound, from frame 0"});
    EXPECT_EQ(machine.app.movie->player, p);
    EXPECT_EQ(machine.app.movie->start_time, 4.0) << "the clock is taken before decoding";
    EXPECT_TRUE(machine.gfx->movie_active);
    EXPECT_TRUE(machine.app.finished_players.empty());
    ASSERT_EQ(machine.audio.voices.size(), 1u);
    const qvx::AudioVoice& voice = machine.audio.voices[0];
    EXPECT_EQ(voice.player, p);
    EXPECT_EQ(voice.rate, 44100u);
    EXPECT_EQ(voice.channels, 2u);
    EXPECT_TRUE(voice.playing) << "the sound plays at once";
    EXPECT_EQ(voice.volume, 1.0f);
    EXPECT_NEAR(voice.samples.size() / 2 / 44100.0, 3.0, 0.03);

    qvx::play_movie(machine, p);
    EXPECT_EQ(notes().size(), 1u) << "a second play of a playing player does nothing";

    const uint32_t q = player("silent.mp4");
    qvx::play_movie(machine, q);
    ASSERT_TRUE(machine.app.movie);
    EXPECT_EQ(machine.app.movie->player, q);
    // The seconds in the note are the length of the sound, so a silent movie reads 0.0 s although
    // it has about a second of pictures.
    EXPECT_EQ(notes().back(), "movie silent.mp4: 160x120, 0.0 s, from frame 0");
    EXPECT_EQ(notes().size(), 2u) << "the replaced movie ends without a note";
    // A movie pushed out by another still counts as finished: its player is queued, so a game
    // waiting for the notification gets it. The window must stay with the new movie, so ending the
    // old one may not leave movie_active cleared.
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
    EXPECT_TRUE(machine.gfx->movie_active);
    EXPECT_TRUE(machine.audio.voices.empty()) << "the first movie's sound stops; the second has none";
}

TEST_F(MoviePlayTest, StopEndsTheMovieWithoutNotification) {
    const uint32_t p = player("movie.mp4"), other = player("silent.mp4");
    qvx::play_movie(machine, p);
    ASSERT_TRUE(machine.app.movie);
    qvx::stop_movie(machine, other);
    EXPECT_TRUE(machine.app.movie) << "another player's stop changes nothing";
    EXPECT_EQ(machine.audio.voices.size(), 1u);
    // The queue is filled by hand with p twice, to show that a stop takes out each of the player's
    // waiting entries and leaves those of other players in their order.
    machine.app.finished_players = {p, other, p};
    qvx::stop_movie(machine, p);
    EXPECT_FALSE(machine.app.movie);
    EXPECT_FALSE(machine.gfx->movie_active);
    EXPECT_TRUE(machine.audio.voices.empty()) << "the sound stops at once";
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{other});
    qvx::stop_movie(machine, p);
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{other}) << "nothing plays: nothing changes";
}

TEST_F(MoviePlayTest, MoviesThatCannotPlayAreQueuedForTheirNotification) {
    struct Case {
        const char* what;
        std::string path;
        const char* qvx_movie;
        bool movies_off;
        std::string note_start;
    };
    const std::string movies = bundle + "/Movies/";
    const Case cases[] = {
        {"a missing file", movies + "gone.mp4", nullptr, false,
         "movie gone.mp4: can't play (" + movies + "gone.mp4: not found), skipped"},
        {"a text file", movies + "text.mp4", nullptr, false, "movie text.mp4: can't play (source reader: "},
        {"--no-movies", movies + "movie.mp4", nullptr, true, "movie movie.mp4 skipped (--no-movies)"},
        {"QVX_MOVIE names the file played", movies + "movie.mp4", "gone.mp4", false,
         "movie gone.mp4: can't play (" + movies + "gone.mp4: not found), skipped"},
        {"a path without a folder ignores QVX_MOVIE", "movie.mp4", "silent.mp4", false,
         "movie movie.mp4: can't play (movie.mp4: not found), skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine is shared by the cases, so notes and queue are emptied first; the checks
        // below count exactly one of each. The variable is likewise set or removed for each case,
        // or one case's value would reach the next.
        machine.app.run_notes.clear();
        machine.app.finished_players.clear();
        machine.app.movies_off = c.movies_off;
        if (c.qvx_movie) setenv("QVX_MOVIE", c.qvx_movie, 1);
        else unsetenv("QVX_MOVIE");
        const uint32_t p = next_player++;
        machine.app.movie_paths[p] = c.path;
        qvx::play_movie(machine, p);
        ASSERT_EQ(notes().size(), 1u);
        EXPECT_EQ(notes()[0].rfind(c.note_start, 0), 0u) << notes()[0];
        EXPECT_FALSE(machine.app.movie);
        EXPECT_FALSE(machine.gfx->movie_active);
        // play_movie only queues the player and sends nothing itself. The entry also marks the
        // player as done for now, which is why the second play below adds neither a note nor
        // another entry.
        EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
        qvx::play_movie(machine, p);
        EXPECT_EQ(notes().size(), 1u) << "a play before the notification adds nothing";
        EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
    }
}

TEST_F(MoviePlayTest, QvxMoviePlaysAnotherFileOfTheFolder) {
    setenv("QVX_MOVIE", "silent.mp4", 1);
    qvx::play_movie(machine, player("movie.mp4"));
    ASSERT_TRUE(machine.app.movie);
    // The name is that of the file really opened, so the notes show the replacement and not the
    // movie the game asked for.
    EXPECT_EQ(machine.app.movie->name, "silent.mp4");
    EXPECT_EQ(notes(), std::vector<std::string>{"movie silent.mp4: 160x120, 0.0 s, from frame 0"});
}

TEST_F(MoviePlayTest, NoWindowSkipsAsForNoMovies) {
    put_window_away();
    const uint32_t p = player("movie.mp4");
    // movies_off is still false here, so the missing window alone leads to the skip. The player is
    // queued all the same, otherwise a game without a window would wait for its movie for ever.
    qvx::play_movie(machine, p);
    EXPECT_EQ(notes(), std::vector<std::string>{"movie movie.mp4 skipped (--no-movies)"});
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
}

TEST_F(MoviePlayTest, PicturesFollowTheClockAndTheMovieEndsAtTheLongerLength) {
    const uint32_t p = player("movie.mp4");
    qvx::play_movie(machine, p);
    ASSERT_TRUE(machine.app.movie);
    const uint64_t frames_before = machine.gfx->frames_presented;

    qvx::movie_playback_step(machine);
    EXPECT_EQ(machine.app.movie->frames_shown, 1u) << "the first pass shows a picture";
    qvx::movie_playback_step(machine);
    EXPECT_EQ(machine.app.movie->frames_shown, 1u) << "no new picture at the same time";
    // wake starts far in the future and movie_wake brings it down to the moment the movie next
    // needs a pass: the pending picture's time while there is one, later the end of the sound.
    double wake = 100;
    qvx::movie_wake(machine, wake);
    EXPECT_NEAR(wake, 1 / 30.0, 1e-6) << "the next picture's time";

    // Ten steps of a tenth of a second: one new picture each (two overtaken).
    for (int i = 1; i <= 10; ++i) {
        // The extra microsecond puts the clock just past the picture due at that tenth, so
        // rounding cannot leave it waiting. Three pictures fall due per step, for example those at
        // 0.0667, 0.1 and 0.0333 s in the first, and one of them is shown: 1 + 10 = 11 after the
        // loop.
        clock->time = i * 0.1 + 1e-6;
        qvx::movie_playback_step(machine);
    }
    EXPECT_EQ(machine.app.movie->frames_shown, 11u);
    // The video ends at 2 s; its last picture stays while the sound goes on.
    clock->time = 2.5;
    // The first pass shows the last picture, of 1.967 s, and finds the stream at its end; the
    // second has nothing new. That makes 12 shown, and the window's own counter rises by the same
    // 12, so a pass without a new picture presents nothing.
    qvx::movie_playback_step(machine);
    qvx::movie_playback_step(machine);
    ASSERT_TRUE(machine.app.movie);
    EXPECT_FALSE(machine.app.movie->video.pending);
    EXPECT_EQ(machine.app.movie->frames_shown, 12u);
    wake = 100;
    qvx::movie_wake(machine, wake);
    EXPECT_NEAR(wake, 3.0, 0.03) << "the sound's end";
    EXPECT_EQ(machine.gfx->frames_presented - frames_before, 12u);

    clock->time = 3.1;
    qvx::movie_playback_step(machine);
    EXPECT_FALSE(machine.app.movie);
    EXPECT_FALSE(machine.gfx->movie_active);
    EXPECT_TRUE(machine.audio.voices.empty());
    // The frame number in the note is the window's running count of presented frames, while the
    // number in brackets counts this movie's pictures alone.
    EXPECT_EQ(notes().back(),
              "movie movie.mp4 ended at frame " + std::to_string(machine.gfx->frames_presented) + " (12 frames shown)");
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
}

TEST_F(MoviePlayTest, EachMovieEndsAtTheLongerOfItsLengths) {
    struct Case {
        const char* file;
        double length;  // the sound's 3 s, or the silent movie's 1 s of pictures
    };
    const Case cases[] = {{"movie.mp4", 3.0}, {"silent.mp4", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starting at 10 s shows that the lengths are measured from the movie's start and not from
        // the clock's zero. The clock is set back for each case.
        clock->time = 10.0;
        machine.app.finished_players.clear();
        const uint32_t p = player(c.file);
        qvx::play_movie(machine, p);
        ASSERT_TRUE(machine.app.movie);
        // Past the last picture's own time, but not yet past the lengths.
        clock->time = 10.0 + c.length - 0.02;
        qvx::movie_playback_step(machine);
        // The first pass takes the last picture and empties pending; the second would end the
        // movie if an empty reader were enough. The last picture has to stay for its whole
        // duration, and the sound has to run out too.
        qvx::movie_playback_step(machine);
        ASSERT_TRUE(machine.app.movie) << "ended before its length";
        EXPECT_FALSE(machine.app.movie->video.pending);
        EXPECT_TRUE(machine.app.finished_players.empty());
        // The 0.04 s margin covers a decoded sound track that runs up to 0.03 s over its nominal
        // length.
        clock->time = 10.0 + c.length + 0.04;
        qvx::movie_playback_step(machine);
        EXPECT_FALSE(machine.app.movie);
        EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
    }
}

TEST_F(MoviePlayTest, SkipKeysEndTheMovieAndPressesNeverReachTheGame) {
    const uint32_t p = player("movie.mp4");
    qvx::play_movie(machine, p);
    clock->time = 0.5;
    std::vector<qvx::InputEvent> events = {qvx::KeyEvent{79, true}, qvx::KeyEvent{79, false},
                                           qvx::PointerEvent{1, 1, 1}, qvx::PointerEvent{3, 1, 1}};
    qvx::movie_key_step(machine, events);
    EXPECT_TRUE(machine.app.movie) << "an arrow does not skip";
    // Presses are taken out of the list even when they do not skip, but releases stay, so a key
    // held down since before the movie can still come up for the game.
    EXPECT_EQ(events, (std::vector<qvx::InputEvent>{qvx::KeyEvent{79, false}, qvx::PointerEvent{3, 1, 1}}));

    // Escape ends the movie, yet the pad press behind it in the same batch is swallowed as well:
    // the list is filtered to its end. Otherwise the button that was meant to skip would also act
    // in the game.
    events = {qvx::KeyEvent{41, true}, qvx::PadButtonEvent{0, true}, qvx::PadButtonEvent{0, false}};
    qvx::movie_key_step(machine, events);
    EXPECT_FALSE(machine.app.movie);
    EXPECT_EQ(notes().back(), "movie movie.mp4 skipped at 0.5 s, frame " +
                                  std::to_string(machine.gfx->frames_presented));
    EXPECT_EQ(std::count(notes().begin(), notes().end(), notes().back()), 1) << "only the first skip counts";
    EXPECT_EQ(machine.app.finished_players, std::vector<uint32_t>{p});
    EXPECT_EQ(events, (std::vector<qvx::InputEvent>{qvx::PadButtonEvent{0, false}}));
}

TEST_F(MoviePlayTest, PlayerMethodsKeepPathsAndPlayers) {
    Cpu cpu{};
    cpu.mem = machine.mem;
    const uint32_t player_obj = qvx::allocate_object(machine, qvx::class_by_name(machine, "MPMoviePlayerController"));
    // On ARM the receiver and selector take r0 and r1, so the first method argument is in r2. That
    // is why the test changes cpu.r[2] before the calls and can reuse the same args.
    const qvx::MsgArgs args{player_obj, 0, 2};
    cpu.r[2] = qvx::make_ns_string(machine, bundle + "/Movies/movie.mp4");
    EXPECT_EQ(qvx::movie_player_init_with_url(machine, cpu, args), player_obj);
    cpu.r[2] = player_obj;  // not a string: the earlier path stays
    qvx::movie_player_init_with_url(machine, cpu, args);
    EXPECT_EQ(machine.app.movie_paths[player_obj], bundle + "/Movies/movie.mp4");

    const uint32_t controller =
        qvx::allocate_object(machine, qvx::class_by_name(machine, "MPMoviePlayerViewController"));
    const qvx::MsgArgs controller_args{controller, 0, 2};
    // Until it is initialised with a path the controller has no player, and the getter answers 0,
    // which is nil to the game.
    EXPECT_EQ(qvx::movie_view_controller_player(machine, cpu, controller_args), 0u);
    cpu.r[2] = qvx::make_ns_string(machine, bundle + "/Movies/silent.mp4");
    EXPECT_EQ(qvx::movie_view_controller_init_with_url(machine, cpu, controller_args), controller);
    const uint32_t inner = qvx::movie_view_controller_player(machine, cpu, controller_args);
    ASSERT_NE(inner, 0u);
    // An object's first word is its class pointer, so this proves that the controller's init made
    // a real player object. The path is stored under that inner player, not under the controller.
    EXPECT_EQ(qvx::read_guest_u32(machine.mem, inner), qvx::class_by_name(machine, "MPMoviePlayerController"));
    EXPECT_EQ(machine.app.movie_paths[inner], bundle + "/Movies/silent.mp4");

    cpu.r[2] = player_obj;  // not a movie view controller
    qvx::present_movie_player_view_controller(machine, cpu, {controller, 0, 2});
    EXPECT_FALSE(machine.app.movie);
    cpu.r[2] = controller;
    // Presenting starts the movie at once, without a separate play. The player noted is the inner
    // one, so the finish notification will come from the object the game gets from the
    // controller's getter.
    qvx::present_movie_player_view_controller(machine, cpu, {controller, 0, 2});
    ASSERT_TRUE(machine.app.movie);
    EXPECT_EQ(machine.app.movie->player, inner);
}

}  // namespace
