/*
 * Moves stream formats between a host struct and guest memory, keeps the list of decoded voices,
 * and opens the SDL output the mix is queued to. Voices are looked up by their player's number,
 * and adding one clears the player's old entry first, so a lookup has one possible match. The SDL
 * device works as a queue: opening it also starts it, and destroying the object closes it.
 */
#include "uikit/audio_state.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/guest_access.h"

namespace qvx {

std::string format_debug_text(const Format& f) {
    // fmt prints a whole double without a fraction: 44100.0 gives "44100" and gains ".0" below,
    // while 22050.5 stays as it is.
    std::string rate = fmt::format("{}", f.rate);
    if (rate.find_first_of(".eEn") == std::string::npos) rate += ".0";  // n: inf and nan
    return fmt::format("Format {{ rate: {}, format_id: {}, flags: {}, bytes_per_frame: {}, channels: {}, bits: {} }}",
                       rate, f.format_id, f.flags, f.bytes_per_frame, f.channels, f.bits);
}

Format read_stream_description(const uint8_t* mem, uint32_t addr) {
    Format f;
    std::memcpy(&f.rate, mem + addr, 8);
    f.format_id = read_guest_u32(mem, addr + 8);
    f.flags = read_guest_u32(mem, addr + 12);
    // Offsets 16 and 20 are skipped: the packet fields are not kept, and write_stream_description
    // fills them in again as one frame per packet.
    f.bytes_per_frame = read_guest_u32(mem, addr + 24);
    f.channels = read_guest_u32(mem, addr + 28);
    f.bits = read_guest_u32(mem, addr + 32);
    return f;
}

void write_stream_description(uint8_t* mem, uint32_t addr, const Format& f) {
    std::memcpy(mem + addr, &f.rate, 8);
    write_guest_u32(mem, addr + 8, f.format_id);
    write_guest_u32(mem, addr + 12, f.flags);
    write_guest_u32(mem, addr + 16, f.bytes_per_frame);  // bytes per packet
    write_guest_u32(mem, addr + 20, 1);                  // frames per packet
    write_guest_u32(mem, addr + 24, f.bytes_per_frame);
    write_guest_u32(mem, addr + 28, f.channels);
    write_guest_u32(mem, addr + 32, f.bits);
    write_guest_u32(mem, addr + 36, 0);
}

void add_voice(AudioState& audio, uint32_t player, std::vector<int16_t> samples, uint32_t rate, uint32_t channels) {
    remove_voice(audio, player);
    AudioVoice v;
    v.samples = std::move(samples);
    v.player = player;
    v.rate = rate;
    v.channels = channels;
    v.playing = true;
    audio.voices.push_back(std::move(v));
}

void remove_voice(AudioState& audio, uint32_t player) {
    std::erase_if(audio.voices, [player](const AudioVoice& v) { return v.player == player; });
}

// The pointer goes into the vector, so a later add_voice or remove_voice can leave it dangling.
AudioVoice* find_voice(AudioState& audio, uint32_t player) {
    for (AudioVoice& v : audio.voices)
        if (v.player == player) return &v;
    return nullptr;
}

namespace {

struct SdlAudioDevice : AudioDevice {
    SDL_AudioDeviceID id = 0;
    ~SdlAudioDevice() override { SDL_CloseAudioDevice(id); }
    uint32_t queued_bytes() override { return SDL_GetQueuedAudioSize(id); }
    void queue(const void* data, uint32_t bytes) override { SDL_QueueAudio(id, data, bytes); }
};

}  // namespace

std::unique_ptr<AudioDevice> open_sdl_audio_device(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // a queue: the pump pushes whole buffers
    // No change to the wanted format is allowed, so SDL converts where the hardware differs and
    // callers can keep queueing 44100 Hz stereo.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // SDL opens a device paused; without this the queue would fill and not play.
    SDL_PauseAudioDevice(id, 0);
    auto device = std::make_unique<SdlAudioDevice>();
    device->id = id;
    return device;
}

}  // namespace qvx
