// Movie playback: MPMoviePlayerController's movies read through the guest
// file system, their sound decoded whole into a voice of the audio state and
// their pictures decoded on demand as the run loop's movie clock reaches them.
// One movie plays at a time; the game hears of its end through
// MPMoviePlayerPlaybackDidFinishNotification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_event.h"
#include "movie_decoder.h"
#include "objc/objc_runtime.h"
#include "rc_cpu.h"
#include "support/result.h"
#include "uikit/movie_state.h"

namespace qvx {

struct Machine;

struct DecodedMovie {
    MovieState movie;
    std::optional<platform::MovieSound> sound;  // none: the movie plays silently
};

// The movie's sound and its first picture; the bytes are not kept. A movie
// whose sound fails plays silently; a video failure is the reason.
Result<DecodedMovie> decode_movie(std::string name, const std::vector<uint8_t>& bytes, double start,
                                  uint32_t player);

// Reads the next picture into pending; pending is empty at the stream's end.
void read_video_frame(MovieVideo& video);

// Brings rgb_frame up to movie time t (seconds since the start): only the
// newest due picture is converted. True when rgb_frame changed.
bool advance_movie(MovieState& movie, double t);

// A picture of 32-bit B, G, R, X pixels into rgb (resized to width x height
// x 3, new bytes zero). A negative stride means bottom-up rows; rows that
// would reach past the picture's bytes keep their old content.
void convert_picture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, int32_t stride,
                     std::vector<uint8_t>& rgb);

// The path a movie is played from: with a QVX_MOVIE value, the file of that
// name in the movie's folder; a path without "/" stays.
std::string movie_play_path(const std::string& path, const char* replacement);

// The play method of a movie player and the presenting of its view controller.
void play_movie(Machine& machine, uint32_t player);
// The run loop's end of the movie: its sound stops, its player is queued for
// its finish notification, the window shows the game again.
void end_movie(Machine& machine);
// The stop method: the player's movie ends with no finish notification.
void stop_movie(Machine& machine, uint32_t player);

// The run loop's parts. Skip keys end a playing movie; presses and pointer
// downs and moves never reach the game while it plays.
bool is_movie_skip_event(const InputEvent& event);
void movie_key_step(Machine& machine, std::vector<InputEvent>& events);
// Shows the due picture, or ends the movie at the longer of its lengths.
void movie_playback_step(Machine& machine);
// One finish notification for each queued player, in order.
void post_finished_movies(Machine& machine, Cpu& cpu);
// Lowers wake to the playing movie's next due time.
void movie_wake(const Machine& machine, double& wake);

// Host methods of MPMoviePlayerController, MPMoviePlayerViewController and
// UIViewController's movie presenting.
uint32_t movie_player_init_with_url(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t movie_player_play(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t movie_player_stop(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t movie_view_controller_init_with_url(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t movie_view_controller_player(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t present_movie_player_view_controller(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
