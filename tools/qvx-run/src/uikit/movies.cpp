/*
 * Plays one movie at a time in the game's window. play_movie decodes the sound in full and opens
 * the video, which then yields its pictures as the playback step finds them due on the UIKit
 * clock. A movie that ends, is skipped by input or can't be played puts its player on the finished
 * list, and post_finished_movies turns that list into notifications for the game. The sound is an
 * ordinary voice of the audio state under the player's number, so it has to be removed together
 * with the movie.
 */
#include "uikit/movies.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "host/hooks.h"
#include "host/machine.h"
#include "libc/guest_fs.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "render/compose.h"
#include "support/utf8.h"
#include "uikit/notifications.h"
#include "uikit/run_loop.h"

namespace qvx {
namespace {

// A picture without a duration lasts one thirtieth of a second.
constexpr int64_t kDefaultDuration = 333'333;
// Movie times count units of 100 ns: 25,000,000 units are 2.5 s.
constexpr double kHundredNanoseconds = 10'000'000.0;

double now(const Machine& m) { return uikit_now(m.app); }

std::string last_component(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longer of picture and sound decides. video_length grows as pictures are read, so the result
// is final once no picture is pending.
double movie_length(const MovieState& movie) { return std::max(movie.video.video_length, movie.sound_length); }

void drop_from_finished(AppState& app, uint32_t player) {
    std::erase(app.finished_players, player);
}

// The movie taken out of the app state, its sound stopped and the window
// given back to the game.
void take_movie(Machine& m) {
    // Copied first, because the reset destroys the movie that holds it. Callers must have checked
    // that there is a movie.
    const uint32_t player = m.app.movie->player;
    m.app.movie.reset();
    remove_voice(m.audio, player);
    if (m.gfx) m.gfx->movie_active = false;
}

}  // namespace

void convert_picture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, int32_t stride,
                     std::vector<uint8_t>& rgb) {
    const size_t w = width, h = height;
    rgb.resize(w * h * 3);
    // Widened to 64 bits before the sign is turned, so even the smallest int32_t has a positive
    // counterpart.
    const uint64_t step = stride < 0 ? -static_cast<int64_t>(stride) : static_cast<int64_t>(stride);
    const uint64_t row_bytes = uint64_t{w} * 4;
    for (size_t j = 0; j < h; ++j) {
        // With a negative stride the buffer starts with the bottom row: at height 480, output row
        // 0 comes from source row 479.
        const uint64_t source_row = stride >= 0 ? j : h - 1 - j;
        const uint64_t start = step * source_row;
        // Guards against a picture shorter than its stated size. The rows not reached keep what
        // rgb held before. Only the pixels of a row must be present, so the last row may lack its
        // padding.
        if (start + row_bytes > picture.size()) break;
        const uint8_t* src = picture.data() + start;
        uint8_t* out = rgb.data() + j * w * 3;
        for (size_t k = 0; k < w; ++k) {
            out[3 * k] = src[4 * k + 2];
            out[3 * k + 1] = src[4 * k + 1];
            out[3 * k + 2] = src[4 * k];
        }
    }
}

// Leaves the next picture in pending, or clears it at the end of the stream or on a failure. Reads
// that bring neither a picture nor an end are passed over.
void read_video_frame(MovieVideo& video) {
    if (!video.reader) {
        video.pending.reset();
        return;
    }
    for (;;) {
        platform::VideoRead read = video.reader->read_sample();
        if (read.failed) {
            video.pending.reset();
            return;
        }
        // Looked at before the end flag, so a picture that arrives together with it is still kept.
        if (read.has_sample && read.pixels) {
            const double time = static_cast<double>(read.time.value_or(0)) / kHundredNanoseconds;
            const double duration = static_cast<double>(read.duration.value_or(kDefaultDuration)) / kHundredNanoseconds;
            // A picture at 2.0 s without a duration extends the length to about 2.033 s. The
            // maximum keeps a picture with an earlier time from shortening it.
            video.video_length = std::max(video.video_length, time + duration);
            video.pending = PendingPicture{time, std::move(*read.pixels)};
            return;
        }
        if (read.end_of_stream) {
            video.pending.reset();
            return;
        }
    }
}

bool advance_movie(MovieState& movie, double t) {
    bool changed = false;
    MovieVideo& video = movie.video;
    // With pictures at 0.00, 0.03 and 0.07 s and t = 0.05, the first is dropped, the second
    // converted and the third stays pending. The last picture of a stream has no successor and is
    // converted once due.
    while (video.pending && t >= video.pending->time) {
        PendingPicture taken = std::move(*video.pending);
        video.pending.reset();
        read_video_frame(video);
        // A picture overtaken by a later due one is dropped unconverted.
        if (!video.pending || t < video.pending->time) {
            convert_picture(taken.bytes, movie.width, movie.height, video.stride, movie.rgb_frame);
            changed = true;
        }
    }
    return changed;
}

Result<DecodedMovie> decode_movie(std::string name, const std::vector<uint8_t>& bytes, double start,
                                  uint32_t player) {
    DecodedMovie out;
    out.sound = platform::decode_movie_sound(bytes);
    platform::OpenedMovieVideo opened = platform::open_movie_video(bytes);
    if (!opened.source) return make_error(opened.error);

    MovieState& movie = out.movie;
    movie.video.reader = std::move(opened.source);
    movie.video.width = opened.width;
    movie.video.height = opened.height;
    movie.video.stride = opened.stride;
    // Reading one picture now makes a video without pictures fail here, before the app state has
    // been changed.
    read_video_frame(movie.video);
    if (!movie.video.pending) return make_error("no video frames");

    movie.name = std::move(name);
    movie.width = opened.width;
    movie.height = opened.height;
    // Black until the first picture falls due.
    movie.rgb_frame.assign(size_t{movie.width} * movie.height * 3, 0);
    if (out.sound) {
        const auto& s = *out.sound;
        movie.sound_length = static_cast<double>(s.samples.size()) / std::max<uint32_t>(s.channels, 1) /
                             std::max<uint32_t>(s.rate, 1);
    }
    movie.start_time = start;
    movie.frames_shown = 0;
    movie.player = player;
    return out;
}

std::string movie_play_path(const std::string& path, const char* replacement) {
    if (replacement == nullptr || !is_valid_utf8(replacement)) return path;
    const size_t slash = path.rfind('/');
    // With the replacement "b.m4v", "/app/a.m4v" becomes "/app/b.m4v". A path without a slash,
    // such as the empty one of a player with no known movie, stays as it is.
    if (slash == std::string::npos) return path;
    return path.substr(0, slash) + "/" + replacement;
}

void play_movie(Machine& m, uint32_t player) {
    AppState& app = m.app;
    if (app.movie && app.movie->player == player) return;
    // A player whose end is still to be announced can't start again until post_finished_movies has
    // emptied the list.
    if (std::find(app.finished_players.begin(), app.finished_players.end(), player) != app.finished_players.end())
        return;
    const auto known = app.movie_paths.find(player);
    const std::string path =
        movie_play_path(known == app.movie_paths.end() ? std::string() : known->second, std::getenv("QVX_MOVIE"));
    const std::string name = last_component(path);

    if (app.movies_off || !m.gfx) {
        add_run_note(app, fmt::format("movie {} skipped (--no-movies)", name));
        // A skipped movie counts as finished, so a game waiting for the notification moves on.
        app.finished_players.push_back(player);
        return;
    }

    Result<DecodedMovie> decoded = make_error(path + ": not found");
    if (std::optional<std::vector<uint8_t>> bytes = read_guest_file(m.fs, path)) {
        // Taken before decoding, so the time spent decoding counts as playing time and pictures
        // may already be overdue at the first step.
        const double start = now(m);
        decoded = decode_movie(name, *bytes, start, player);
    }
    if (!decoded) {
        add_run_note(app, fmt::format("movie {}: can't play ({}), skipped", name, decoded.error()));
        app.finished_players.push_back(player);
        return;
    }

    DecodedMovie& d = decoded.value();
    add_run_note(app, fmt::format("movie {}: {}x{}, {:.1f} s{}, from frame {}", name, d.movie.width, d.movie.height,
                                  d.movie.sound_length, d.sound ? ", sound" : "", current_frame(m)));
    // The voice can be added while the old movie still plays: that one has another player, so
    // ending it leaves this voice alone.
    if (d.sound) add_voice(m.audio, player, std::move(d.sound->samples), d.sound->rate, d.sound->channels);
    // The movie that played before ends as at its end, without a note.
    if (app.movie) end_movie(m);
    // Must follow end_movie, which would otherwise take away the new movie. The flag below comes
    // last because ending the old one clears it.
    app.movie = std::move(d.movie);
    if (m.gfx) m.gfx->movie_active = true;
}

void end_movie(Machine& m) {
    if (!m.app.movie) return;
    const uint32_t player = m.app.movie->player;
    take_movie(m);
    m.app.finished_players.push_back(player);
}

void stop_movie(Machine& m, uint32_t player) {
    if (!m.app.movie || m.app.movie->player != player) return;
    take_movie(m);
    // Unlike end_movie, a stop doesn't queue the player, so it brings no finished notification.
    drop_from_finished(m.app, player);
}

bool is_movie_skip_event(const InputEvent& event) {
    if (const auto* pad = std::get_if<PadButtonEvent>(&event)) return pad->down;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        constexpr int32_t kSkipKeys[] = {40, 41, 42, 44, 88, 8};  // Return, Escape, Backspace, Space, keypad Enter, E
        return key->down && std::find(std::begin(kSkipKeys), std::end(kSkipKeys), key->scancode) != std::end(kSkipKeys);
    }
    if (const auto* pointer = std::get_if<PointerEvent>(&event)) return pointer->phase == 0;
    return false;
}

void movie_key_step(Machine& m, std::vector<InputEvent>& events) {
    AppState& app = m.app;
    if (!app.movie || events.empty()) return;
    if (std::any_of(events.begin(), events.end(), is_movie_skip_event)) {
        add_run_note(app, fmt::format("movie {} skipped at {:.1f} s, frame {}", app.movie->name,
                                      now(m) - app.movie->start_time, current_frame(m)));
        end_movie(m);
    }
    // Runs even when the movie has just been skipped, so the press that did it doesn't reach the
    // game. Releases pass through, letting the game see the end of a press that began before the
    // movie.
    std::erase_if(events, [](const InputEvent& e) {
        if (const auto* pointer = std::get_if<PointerEvent>(&e)) return pointer->phase < 2;
        if (const auto* key = std::get_if<KeyEvent>(&e)) return key->down;
        if (const auto* pad = std::get_if<PadButtonEvent>(&e)) return pad->down;
        return false;
    });
}

void movie_playback_step(Machine& m) {
    AppState& app = m.app;
    if (!app.movie) return;
    MovieState& movie = *app.movie;
    const double t = now(m) - movie.start_time;
    // Both conditions are needed: with 10 s of video and 12.5 s of sound, the last picture stays
    // up until 12.5 s.
    if (!movie.video.pending && t >= movie_length(movie)) {
        add_run_note(app, fmt::format("movie {} ended at frame {} ({} frames shown)", movie.name, current_frame(m),
                                      movie.frames_shown));
        // The note has to come first, since this destroys the movie that the reference points to.
        end_movie(m);
        return;
    }
    // The first pass shows a picture even when none is due yet.
    if (advance_movie(movie, t) || movie.frames_shown == 0) {
        // Counts presents, not decoded pictures: several overtaken in one step add one.
        movie.frames_shown += 1;
        if (m.gfx) present_movie_frame(*m.gfx, movie.rgb_frame.data(), movie.width, movie.height);
        after_present(m);
    }
}

void post_finished_movies(Machine& m, Cpu& cpu) {
    // The list is emptied before the guest is told, so a handler may start the same player again,
    // and players that finish meanwhile wait for the next call.
    const std::vector<uint32_t> players = std::exchange(m.app.finished_players, {});
    for (uint32_t player : players) post_notification(m, cpu, "MPMoviePlayerPlaybackDidFinishNotification", player);
}

void movie_wake(const Machine& m, double& wake) {
    if (!m.app.movie) return;
    const MovieState& movie = *m.app.movie;
    // Relative to the movie's start, while wake is on the UIKit clock: a start of 100.0 and a
    // picture at 2.5 s give 102.5. An earlier wake is left standing.
    const double due = movie.video.pending ? movie.video.pending->time : movie_length(movie);
    wake = std::min(wake, movie.start_time + due);
}

uint32_t movie_player_init_with_url(Machine& m, Cpu& cpu, const MsgArgs& args) {
    if (std::optional<std::string> path = nsstring_to_string(m, msg_arg(m, cpu, args, 0)))
        m.app.movie_paths[args.receiver] = std::move(*path);
    return args.receiver;
}

uint32_t movie_player_play(Machine& m, Cpu&, const MsgArgs& args) {
    play_movie(m, args.receiver);
    return 0;
}

uint32_t movie_player_stop(Machine& m, Cpu&, const MsgArgs& args) {
    stop_movie(m, args.receiver);
    return 0;
}

uint32_t movie_view_controller_init_with_url(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const uint32_t player = allocate_object(m, class_by_name(m, "MPMoviePlayerController"));
    // The controller gets a player of its own. The path is filed under that player, because
    // play_movie looks it up there.
    m.app.movie_view_controllers[args.receiver] = player;
    if (std::optional<std::string> path = nsstring_to_string(m, msg_arg(m, cpu, args, 0)))
        m.app.movie_paths[player] = std::move(*path);
    return args.receiver;
}

uint32_t movie_view_controller_player(Machine& m, Cpu&, const MsgArgs& args) {
    const auto it = m.app.movie_view_controllers.find(args.receiver);
    return it == m.app.movie_view_controllers.end() ? 0 : it->second;
}

uint32_t present_movie_player_view_controller(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const auto it = m.app.movie_view_controllers.find(msg_arg(m, cpu, args, 0));
    // An unknown controller is ignored, and no movie starts.
    if (it != m.app.movie_view_controllers.end()) play_movie(m, it->second);
    return 0;
}

}  // namespace qvx
