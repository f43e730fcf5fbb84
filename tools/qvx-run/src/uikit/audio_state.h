// The audio part of the machine state: stream formats, the output counters
// and notes that the end-of-run report prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

struct Format {
    double rate = 44100.0;
    uint32_t format_id = 0x6C70636Du;  // 'lpcm'
    uint32_t flags = 12;
    uint32_t bytes_per_frame = 4;
    uint32_t channels = 2;
    uint32_t bits = 16;
};

struct AudioState {
    std::vector<std::string> audio_notes;
    Format default_format;
    uint64_t frames_out = 0;
    int16_t peak = 0;
    bool mute = false;  // --mute
};

}  // namespace qvx
