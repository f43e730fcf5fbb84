// The one playing movie, kept in the app state: its current picture, the
// video side that yields the pictures on demand, and the clock it runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie_decoder.h"

namespace qvx {

// A decoded picture not shown yet: its presentation time in seconds and its
// 32-bit pixels (blue, green, red, and a fourth byte that is ignored).
struct PendingPicture {
    double time = 0;
    std::vector<uint8_t> bytes;
};

struct MovieVideo {
    std::optional<PendingPicture> pending;
    std::unique_ptr<platform::MovieVideoSource> reader;
    uint32_t width = 0;
    uint32_t height = 0;
    double video_length = 0;  // the largest time + duration of any picture read so far
    int32_t stride = 0;       // bytes between source rows; negative for bottom-up rows
};

struct MovieState {
    std::string name;              // the last component of the movie's path
    std::vector<uint8_t> rgb_frame;  // width x height x 3, rows top to bottom
    MovieVideo video;
    uint32_t width = 0;
    uint32_t height = 0;
    double sound_length = 0;  // seconds; 0 without sound
    double start_time = 0;    // the UIKit clock just before decoding began
    uint64_t frames_shown = 0;
    uint32_t player = 0;      // the MPMoviePlayerController
};

}  // namespace qvx
