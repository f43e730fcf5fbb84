// AVAudioPlayer as host methods: a player decodes its whole MP3 when it is
// initialised and keeps the PCM as its one voice of the audio state; its
// methods switch, loop, seek and scale that voice. A player has no payload
// of its own: everything about it is its voice.
#include <fmt/format.h>
#include <mpg123.h>

#include <array>
#include <bit>
#include <cmath>

#include "host/machine.h"
#include "objc/foundation_methods.h"
#include "objc/method_matchers.h"
#include "uikit/audio_player.h"

namespace qvx {
namespace {

AudioVoice* voice_of(Machine& m, const MsgArgs& a) { return find_voice(m.audio, a.receiver); }

// The guest gets the double's bit pattern, not a value converted to an integer.
uint32_t answer_f64(Cpu& cpu, double value) { return answer_u64(cpu, std::bit_cast<uint64_t>(value)); }

// Decodes into the receiver's voice; the receiver, or 0 (nil) when it failed.
uint32_t init_from_bytes(Machine& m, const MsgArgs& a, const std::vector<uint8_t>& bytes) {
    // Decoding comes before the audio state is touched, so a failed init leaves a note but no
    // voice.
    const DecodedAudio decoded = decode_audio_file(bytes);
    if (!decoded.error.empty()) {
        m.audio.audio_notes.push_back(fmt::format("AVAudioPlayer: can't decode ({})", decoded.error));
        return 0;
    }
    // The sample count covers both channels: 88200 samples at 2 channels and 44100 Hz are 1.0 s.
    // The rate can't be zero here, because decode_audio_file reports such a stream as an error.
    const double seconds =
        static_cast<double>(decoded.samples.size()) / std::max(decoded.channels, 1u) / decoded.rate;
    m.audio.audio_notes.push_back(
        fmt::format("AVAudioPlayer: {} Hz, {} ch, {:.1f} s", decoded.rate, decoded.channels, seconds));
    add_voice(m.audio, a.receiver, decoded.samples, decoded.rate, decoded.channels);
    // add_voice starts its voice at once, but a new player has to stay silent until play. The
    // lookup can't be null, as the voice was added one line above.
    find_voice(m.audio, a.receiver)->playing = false;
    return a.receiver;
}

uint32_t init_with_data(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return init_from_bytes(m, a, foundation_bytes_arg(m, cpu, a, 0));
}

uint32_t init_with_url(Machine& m, Cpu& cpu, const MsgArgs& a) {
    std::string path = foundation_text_arg(m, cpu, a, 0);
    if (path.size() > 6 && path.starts_with("file://")) path.erase(0, 7);
    std::optional<std::vector<uint8_t>> bytes = read_guest_file(m.fs, path);
    if (!bytes) return 0;
    return init_from_bytes(m, a, *bytes);
}

uint32_t play(Machine& m, Cpu&, const MsgArgs& a) {
    AudioVoice* v = voice_of(m, a);
    if (v == nullptr) return 0;
    // The position is left alone, so a voice that was paused goes on from where it stood.
    v->playing = true;
    return 1;
}

// Serves both stop and pause. The voice stays in the list with its position, so neither of them
// rewinds.
uint32_t stop(Machine& m, Cpu&, const MsgArgs& a) {
    if (AudioVoice* v = voice_of(m, a)) v->playing = false;
    return 0;
}

uint32_t is_playing(Machine& m, Cpu&, const MsgArgs& a) {
    const AudioVoice* v = voice_of(m, a);
    return v != nullptr && v->playing ? 1 : 0;
}

uint32_t volume(Machine& m, Cpu&, const MsgArgs& a) {
    const AudioVoice* v = voice_of(m, a);
    // A float result travels as its bits in a 32-bit word; the 0 for a missing voice reads as 0.0.
    return v == nullptr ? 0 : std::bit_cast<uint32_t>(v->volume);
}

uint32_t set_volume(Machine& m, Cpu& cpu, const MsgArgs& a) {
    if (AudioVoice* v = voice_of(m, a)) v->volume = std::bit_cast<float>(foundation_arg(m, cpu, a, 0));
    return 0;
}

uint32_t number_of_loops(Machine& m, Cpu&, const MsgArgs& a) {
    const AudioVoice* v = voice_of(m, a);
    return v == nullptr ? 0 : static_cast<uint32_t>(v->loops);
}

uint32_t set_number_of_loops(Machine& m, Cpu& cpu, const MsgArgs& a) {
    // The argument arrives unsigned, so 0xFFFFFFFF turns into -1, the value for endless repeats.
    if (AudioVoice* v = voice_of(m, a)) v->loops = static_cast<int32_t>(foundation_arg(m, cpu, a, 0));
    return 0;
}

uint32_t delegate(Machine& m, Cpu&, const MsgArgs& a) {
    const AudioVoice* v = voice_of(m, a);
    return v == nullptr ? 0 : v->delegate;
}

uint32_t set_delegate(Machine& m, Cpu& cpu, const MsgArgs& a) {
    if (AudioVoice* v = voice_of(m, a)) v->delegate = foundation_arg(m, cpu, a, 0);
    return 0;
}

// duration and currentTime, told apart by the selector's name.
uint32_t time_of(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const AudioVoice* v = voice_of(m, a);
    // Eight zero bytes are also the double 0.0, so a player without a voice reports zero seconds
    // for both selectors.
    if (v == nullptr) return answer_u64(cpu, 0);
    const double rate = v->rate;
    if (selector_name(m, a.selector) == "duration")
        return answer_f64(cpu, static_cast<double>(v->samples.size()) / std::max(v->channels, 1u) / rate);
    // The position counts frames, not samples, so the channel count plays no part here: frame
    // 22050 at 44100 Hz is 0.5 s.
    return answer_f64(cpu, v->position / rate);
}

uint32_t set_current_time(Machine& m, Cpu& cpu, const MsgArgs& a) {
    if (AudioVoice* v = voice_of(m, a)) {
        const double t = std::bit_cast<double>(foundation_arg_u64(m, cpu, a, 0));
        // Seconds become a whole frame, and a negative time goes to the start: 1.5 s at 44100 Hz
        // is frame 66150, -2 s is frame 0.
        v->position = std::floor(v->rate * std::max(t, 0.0));
    }
    return 0;
}

uint32_t dealloc(Machine& m, Cpu&, const MsgArgs& a) {
    // Voices are found by the receiver's number alone, so one left behind would be taken for that
    // of a later object with the same number.
    remove_voice(m.audio, a.receiver);
    return 0;
}

constexpr std::string_view kPlayer = "AVAudioPlayer";

// Selectors may share a handler: pause uses stop, and duration and currentTime both go to time_of,
// which tells them apart by name. A new selector for time_of needs a branch there, or it answers
// the current position.
constexpr std::array kRows = {
    MethodRow{kPlayer, false, "initWithData:error:", init_with_data},
    MethodRow{kPlayer, false, "initWithContentsOfURL:error:", init_with_url},
    MethodRow{kPlayer, false, "prepareToPlay", method_return_one},
    MethodRow{kPlayer, false, "play", play},
    MethodRow{kPlayer, false, "stop", stop},
    MethodRow{kPlayer, false, "pause", stop},
    MethodRow{kPlayer, false, "isPlaying", is_playing},
    MethodRow{kPlayer, false, "volume", volume},
    MethodRow{kPlayer, false, "setVolume:", set_volume},
    MethodRow{kPlayer, false, "numberOfLoops", number_of_loops},
    MethodRow{kPlayer, false, "setNumberOfLoops:", set_number_of_loops},
    MethodRow{kPlayer, false, "delegate", delegate},
    MethodRow{kPlayer, false, "setDelegate:", set_delegate},
    MethodRow{kPlayer, false, "duration", time_of},
    MethodRow{kPlayer, false, "currentTime", time_of},
    MethodRow{kPlayer, false, "setCurrentTime:", set_current_time},
    MethodRow{kPlayer, false, "dealloc", dealloc},
};

}  // namespace

NativeMethod avaudioplayer_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    return match_method_rows(kRows, class_name, is_meta, selector);
}

// Feeds the whole file to the decoder at once, then reads until the input is used up. Failure is
// marked by a non-empty error, which callers test before they use the samples.
DecodedAudio decode_audio_file(const std::vector<uint8_t>& bytes) {
    DecodedAudio out;
    // A static initialiser runs once, on the first decode, and not again for later files.
    static const bool initialised = [] {
        mpg123_init();  // needed by older libraries, harmless on newer ones
        return true;
    }();
    (void)initialised;

    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) {
        out.error = fmt::format("decoder: {}", mpg123_plain_strerror(err));
        return out;
    }
    // Frees the decoder on each of the returns below, so none of them has to do it.
    struct Closer {
        mpg123_handle* mh;
        ~Closer() { mpg123_delete(mh); }
    } closer{mh};
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Signed 16-bit at whatever rate and channel count the stream has.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    // With the format list emptied first, these entries are the whole choice: 16-bit output at the
    // decoder's own rates. The reading loop relies on it when it treats the buffer as int16_t.
    for (size_t i = 0; i < rate_count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh) != MPG123_OK) {
        out.error = fmt::format("decoder: {}", mpg123_strerror(mh));
        return out;
    }
    // Empty input is not fed. The first read then asks for more data, and the missing format is
    // reported after the loop.
    if (!bytes.empty() && mpg123_feed(mh, bytes.data(), bytes.size()) != MPG123_OK) {
        out.error = fmt::format("decoder: {}", mpg123_strerror(mh));
        return out;
    }

    bool format_seen = false;
    long rate = 0;
    int channels = 0, encoding = 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(mh, buffer.data(), buffer.size(), &done);
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh, &rate, &channels, &encoding);
            format_seen = true;
        }
        // The bytes are stored before r is judged, since the read that reaches the end of the
        // input can still deliver some. done counts bytes, so 4096 of them are 2048 samples.
        if (done > 0) {
            const auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
            out.samples.insert(out.samples.end(), samples, samples + done / 2);
        }
        if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;  // every byte was fed: the end
        out.error = format_seen ? fmt::format("read: {}", mpg123_strerror(mh))
                                : fmt::format("probe: {}", mpg123_strerror(mh));
        // A stream that breaks off with an error yields nothing, not even the part already
        // decoded.
        out.samples.clear();
        return out;
    }
    if (!format_seen) {
        out.error = "probe: no MPEG frame found";
        return out;
    }
    // Success therefore promises at least one sample, a positive rate and a positive channel
    // count; init_from_bytes divides by the rate on the strength of this.
    if (out.samples.empty() || rate <= 0 || channels <= 0) {
        out.samples.clear();
        out.error = "no audio decoded";
        return out;
    }
    out.rate = static_cast<uint32_t>(rate);
    out.channels = static_cast<uint32_t>(channels);
    return out;
}

}  // namespace qvx
