// The MP3 decoder behind AVAudioPlayer: a whole file in memory to
// interleaved signed 16-bit PCM at the stream's own rate and channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

struct DecodedAudio {
    std::vector<int16_t> samples;  // interleaved
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::string error;  // empty on success: "probe: ...", "decoder: ...", "read: ...", "no audio decoded"
};

DecodedAudio decode_audio_file(const std::vector<uint8_t>& bytes);

}  // namespace qvx
