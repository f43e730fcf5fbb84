// The audio part of the machine state: the stream formats the game set, the
// render callback, the decoded voices of players and movies, the output
// device and the counters and notes that the end-of-run report prints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    bool operator==(const Format&) const = default;
};

// "Format { rate: 44100.0, format_id: 1819304813, ... }"
std::string format_debug_text(const Format& format);

// The game's 40-byte stream description at addr.
Format read_stream_description(const uint8_t* mem, uint32_t addr);
void write_stream_description(uint8_t* mem, uint32_t addr, const Format& format);

// One decoded sound mixed into the output.
struct AudioVoice {
    std::vector<int16_t> samples;  // interleaved
    double position = 0;           // current frame, fractional
    uint32_t player = 0;           // owning guest object; at most one voice each
    uint32_t rate = 0;
    uint32_t channels = 0;
    float volume = 1.0f;
    int32_t loops = 0;  // repeats still to play; -1 for ever
    uint32_t delegate = 0;
    bool playing = false;
};

struct StereoFrame {
    int16_t left = 0, right = 0;
    bool operator==(const StereoFrame&) const = default;
};

// Where the mix goes: 44100 Hz, 2 channels, signed 16-bit host order. Tests
// put a fake in its place.
struct AudioDevice {
    virtual ~AudioDevice() = default;
    virtual uint32_t queued_bytes() = 0;
    virtual void queue(const void* data, uint32_t bytes) = 0;
};

// Opens the output device, or answers null with the reason in error.
using AudioDeviceOpener = std::unique_ptr<AudioDevice> (*)(std::string& error);
std::unique_ptr<AudioDevice> open_sdl_audio_device(std::string& error);

// The four guest blocks a render call uses, made once.
struct RenderScratch {
    uint32_t buffer_list = 0;   // 28 bytes
    uint32_t sample_block = 0;  // 4096 bytes
    uint32_t action_flags = 0;  // 4 bytes
    uint32_t time_stamp = 0;    // 64 bytes
};

struct AudioState {
    std::optional<Format> input_format;   // scope 1
    std::optional<Format> output_format;  // scope 2
    std::vector<StereoFrame> pending_frames;  // resampled, not yet queued
    std::vector<AudioVoice> voices;
    std::vector<std::string> audio_notes;
    std::unique_ptr<AudioDevice> device;  // absent until opened
    AudioDeviceOpener open_device = open_sdl_audio_device;
    Format default_format;
    double sample_time = 0;   // frames rendered by the game's callback so far
    double resample_pos = 0;  // read position, counted from resample_source's first frame
    // The rendered frames the resampler has not moved past: the left
    // neighbour of the next refill's first frame (and any frame after it).
    std::vector<StereoFrame> resample_source;
    uint64_t frames_out = 0;
    std::optional<RenderScratch> render_scratch;
    uint32_t render_proc = 0;
    uint32_t render_refcon = 0;
    int16_t peak = 0;
    bool open_failed = false;
    bool mute = false;  // --mute
    bool unit_started = false;
};

// Replaces the player's voices with a new playing voice of the PCM.
void add_voice(AudioState& audio, uint32_t player, std::vector<int16_t> samples, uint32_t rate, uint32_t channels);
// Removes every voice of the player, keeping the order of the others.
void remove_voice(AudioState& audio, uint32_t player);
// The player's voice, or null.
AudioVoice* find_voice(AudioState& audio, uint32_t player);

}  // namespace qvx
