// Decoding an MPEG-4 movie held in memory: its whole sound track at once as
// 16-bit PCM, and its pictures one by one as 32-bit B, G, R, X rows with
// their times. Nothing is written to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx::platform {

// Interleaved signed 16-bit samples at the track's own rate and channel count.
struct MovieSound {
    std::vector<int16_t> samples;
    uint32_t rate = 44100;
    uint32_t channels = 2;
};

// The first audio stream decoded whole. None when the movie has no audio
// stream, it cannot be decoded, or it gives no samples at all.
std::optional<MovieSound> decode_movie_sound(const std::vector<uint8_t>& bytes);

// One read of the video stream. A read that fails ends the stream; a read
// may also bring neither a sample nor the end (and is then made again).
struct VideoRead {
    bool failed = false;
    bool end_of_stream = false;
    bool has_sample = false;
    std::optional<int64_t> time;      // presentation time in 100-ns units
    std::optional<int64_t> duration;  // in 100-ns units
    // The picture's bytes; none when the sample's buffer could not be copied.
    std::optional<std::vector<uint8_t>> pixels;
};

class MovieVideoSource {
public:
    virtual ~MovieVideoSource() = default;
    virtual VideoRead read_sample() = 0;
};

struct OpenedMovieVideo {
    std::unique_ptr<MovieVideoSource> source;  // none on an error
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t stride = 0;  // bytes between source rows; negative for bottom-up rows
    std::string error;   // why the video cannot be read; empty on success
};

// The first video stream, set up to give 32-bit B, G, R, X pictures. The
// source keeps what it needs of the bytes. Errors: "source reader: {}",
// "select: {}", "RGB32 output: {}", "frame size: {}" and the decoder's own
// texts.
OpenedMovieVideo open_movie_video(const std::vector<uint8_t>& bytes);

}  // namespace qvx::platform
