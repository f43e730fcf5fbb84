/*
 * Keeps the output queue filled: audio_pump opens the device when first needed, works out how many
 * frames to add, gets the game's sound through its render callback, adds the voices, clips the sum
 * and queues it. AudioState carries the stream from pass to pass through the unplayed frames, the
 * resampler's source and position, the sample time and each voice's position. Guest code runs in
 * two places, the render callback and the finish messages, and the messages go out last, when
 * mixing and queueing are over.
 */
#include "uikit/audio_pump.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/guest_heap.h"
#include "objc/dispatch.h"

namespace qvx {
namespace {

constexpr uint32_t kSampleBlockBytes = 4096;
// One chunk of 512 stereo 16-bit frames takes 512 * 2 * 2 = 2048 bytes, so each buffer fills
// exactly half of the block. A larger AUDIO_RENDER_CHUNK needs both constants raised.
constexpr uint32_t kSecondBuffer = 2048;  // offset of the second buffer in the sample block

int16_t clamp_i16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

// Allocated on the guest heap once and reused by all later render calls. The 28 bytes of the
// buffer list are a count word and two entries of 12 bytes each: channels, byte size, data
// address.
RenderScratch& render_scratch(Machine& m) {
    AudioState& a = m.audio;
    if (!a.render_scratch) {
        RenderScratch s;
        s.buffer_list = heap_alloc(m, 28);
        s.sample_block = heap_alloc(m, kSampleBlockBytes);
        s.action_flags = heap_alloc(m, 4);
        s.time_stamp = heap_alloc(m, 64);
        a.render_scratch = s;
    }
    return *a.render_scratch;
}

// One render call of k frames; false when the guest halted in it.
bool render_chunk(Machine& m, Cpu& cpu, uint32_t k, uint32_t ch, uint32_t buffers, std::vector<StereoFrame>& out) {
    AudioState& a = m.audio;
    const RenderScratch& s = render_scratch(m);
    uint8_t* mem = m.mem;
    const uint32_t bytes = k * ch * 2;
    write_guest_u32(mem, s.buffer_list, buffers);
    write_guest_u32(mem, s.buffer_list + 4, ch);
    write_guest_u32(mem, s.buffer_list + 8, bytes);
    write_guest_u32(mem, s.buffer_list + 12, s.sample_block);
    write_guest_u32(mem, s.buffer_list + 16, ch);
    write_guest_u32(mem, s.buffer_list + 20, bytes);
    write_guest_u32(mem, s.buffer_list + 24, s.sample_block + kSecondBuffer);
    write_guest_u32(mem, s.action_flags, 0);
    std::memcpy(mem + s.time_stamp, &a.sample_time, 8);
    write_guest_u32(mem, s.time_stamp + 56, 1);  // sample time valid

    const uint32_t sp = cpu.r[13];
    // The callback takes six arguments: four go in registers, while the frame count and the buffer
    // list go on the stack. Moving by 16 rather than 8 bytes keeps an aligned stack aligned, and
    // the old pointer is put back even when the guest halted.
    cpu.r[13] = sp - 16;
    write_guest_u32(mem, cpu.r[13], k);
    write_guest_u32(mem, cpu.r[13] + 4, s.buffer_list);
    call_guest(cpu, a.render_proc, {a.render_refcon, s.action_flags, s.time_stamp, 0});
    cpu.r[13] = sp;
    if (cpu.halt != HALT_NONE) return false;

    for (uint32_t i = 0; i < k; ++i) {
        if (ch == 2) {
            out.push_back({static_cast<int16_t>(read_guest_u16(mem, s.sample_block + 4 * i)),
                           static_cast<int16_t>(read_guest_u16(mem, s.sample_block + 4 * i + 2))});
        } else {
            const auto v = static_cast<int16_t>(read_guest_u16(mem, s.sample_block + 2 * i));
            out.push_back({v, v});
        }
    }
    // Advances only after a completed call, so the next time stamp continues where the rendered
    // frames ended.
    a.sample_time += k;
    return true;
}

// Fills pending_frames up to frames from the game's render callback.
void render_game_sound(Machine& m, Cpu& cpu, uint32_t frames) {
    AudioState& a = m.audio;
    while (a.pending_frames.size() < frames) {
        const Format& fmt = a.input_format ? *a.input_format : a.output_format ? *a.output_format : a.default_format;
        const uint32_t ch = fmt.channels == 0 ? 1 : std::min(fmt.channels, 2u);
        // Source frames per output frame: 22050 Hz gives 0.5. The lower bound of 1 Hz keeps the
        // step above zero; with a zero step the resampler would never advance.
        const double step = a.input_format ? std::max(fmt.rate, 1.0) / AUDIO_OUTPUT_RATE : 1.0;
        const uint32_t buffers = !a.input_format && a.output_format ? 2 : 1;
        const size_t c0 = a.pending_frames.size();
        // One refill can fall short because the resampler needs a right neighbour. At step 1 with
        // an empty source, 6144 rendered frames yield 6143, and the next turn of the outer loop
        // asks for the last one.
        const double wanted = std::ceil(static_cast<double>(frames - c0) * step);
        const uint32_t n = wanted >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(std::max(wanted, 0.0));

        std::vector<StereoFrame> rendered;
        bool halted = false;
        for (uint32_t done = 0; done < n;) {
            const uint32_t k = std::min(n - done, AUDIO_RENDER_CHUNK);
            if (!render_chunk(m, cpu, k, ch, buffers, rendered)) {
                halted = true;
                break;
            }
            done += k;
        }
        if (halted) return;  // what this refill rendered is dropped

        a.resample_source.insert(a.resample_source.end(), rendered.begin(), rendered.end());
        resample_frames(a.resample_source, a.resample_pos, step, a.pending_frames);
        // A turn that added nothing ends the filling, which prevents an endless loop.
        if (a.pending_frames.size() == c0) return;
    }
}

struct Finished {
    uint32_t player = 0, delegate = 0;
};

// Adds each playing voice to the mix without interpolation, taking the source frame at or before
// its position. Ended voices are collected rather than reported here, since a delegate is guest
// code and could change the voice list during the loop.
void mix_voices(AudioState& a, std::vector<int32_t>& mix, uint32_t frames, std::vector<Finished>& finished) {
    for (AudioVoice& v : a.voices) {
        if (!v.playing) continue;
        const uint32_t ch = std::max(v.channels, 1u);
        const size_t total = v.samples.size() / ch;
        const float vol = v.volume >= 0.0f ? std::min(v.volume, 1.0f) : 0.0f;  // NaN counts as 0
        const double step = static_cast<double>(v.rate) / AUDIO_OUTPUT_RATE;
        for (uint32_t f = 0; f < frames; ++f) {
            size_t i = v.position > 0 ? static_cast<size_t>(std::floor(v.position)) : 0;
            if (i >= total) {
                // A voice with no whole frame has nothing to repeat.
                if (v.loops == 0 || total == 0) {
                    v.playing = false;
                    v.position = 0;
                    finished.push_back({v.player, v.delegate});
                    break;
                }
                // A negative count is never lowered and repeats without end; a count of 2 plays
                // the sound three times.
                if (v.loops > 0) v.loops -= 1;
                v.position = 0;
                i = 0;
            }
            mix[2 * f] += static_cast<int32_t>(std::trunc(v.samples[i * ch] * vol));
            // The right side takes the last channel of the frame, which for mono is the same
            // sample as the left.
            mix[2 * f + 1] += static_cast<int32_t>(std::trunc(v.samples[i * ch + ch - 1] * vol));
            v.position += step;
        }
    }
}

void send_finish_messages(Machine& m, Cpu& cpu, const std::vector<Finished>& finished) {
    if (finished.empty()) return;
    const uint32_t selector = sel_register_name(m, "audioPlayerDidFinishPlaying:successfully:");
    for (const Finished& f : finished) {
        if (f.delegate == 0) continue;
        // The first word of the delegate is its class; a delegate that does not implement the
        // method is skipped.
        if (lookup_imp(m, read_guest_u32(m.mem, f.delegate), selector).kind == ResolvedImp::Missing) continue;
        send_selector(m, cpu, f.delegate, selector, {f.player, 1});
    }
}

}  // namespace

// With three source frames, pos 0 and step 0.5, the output is taken at 0, 0.5, 1 and 1.5; then pos
// is 2, one frame is kept and pos becomes 0.
void resample_frames(std::vector<StereoFrame>& source, double& pos, double step, std::vector<StereoFrame>& out) {
    const size_t n = source.size();
    while (pos >= 0 && std::floor(pos) + 1 < static_cast<double>(n)) {
        const auto i = static_cast<size_t>(std::floor(pos));
        const float f = static_cast<float>(pos - static_cast<double>(i));
        const StereoFrame a = source[i], b = source[i + 1];
        out.push_back({clamp_i16(a.left + (b.left - a.left) * f), clamp_i16(a.right + (b.right - a.right) * f)});
        pos += step;
    }
    if (n == 0) return;
    // At least one frame stays. With step 4 and three frames pos reaches 4 but only two frames can
    // go, so pos stays at 2 and skips into the next refill.
    const size_t keep_from = std::min(static_cast<size_t>(std::max(std::floor(pos), 0.0)), n - 1);
    source.erase(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(keep_from));
    pos -= static_cast<double>(keep_from);
}

void audio_pump(Machine& m, Cpu& cpu) {
    AudioState& a = m.audio;
    if (!a.device) {
        // A failed open is not tried again, while missing graphics only postpones the first
        // attempt.
        if (a.open_failed || !m.gfx) return;
        std::string error;
        a.device = a.open_device(error);
        if (!a.device) {
            a.audio_notes.push_back(fmt::format("audio output: {}", error));
            a.open_failed = true;
            return;
        }
    }
    const uint32_t queued = a.device->queued_bytes();
    if (queued > AUDIO_REFILL_BYTES) return;
    // A queued frame is 4 bytes: 8000 queued bytes leave 6144 - 2000 = 4144 frames to add. The
    // check above keeps this from going below zero.
    const uint32_t frames = AUDIO_QUEUE_FRAMES - queued / 4;
    // 32-bit sums let several loud sources add up beyond 16 bits, to be clipped once at the end.
    std::vector<int32_t> mix(2 * static_cast<size_t>(frames), 0);

    if (a.unit_started && a.render_proc != 0) {
        render_game_sound(m, cpu, frames);
        // If rendering stopped early, the frames not covered hold only the voices; surplus frames
        // wait for the next pass.
        const size_t taken = std::min<size_t>(frames, a.pending_frames.size());
        for (size_t f = 0; f < taken; ++f) {
            mix[2 * f] += a.pending_frames[f].left;
            mix[2 * f + 1] += a.pending_frames[f].right;
        }
        a.pending_frames.erase(a.pending_frames.begin(), a.pending_frames.begin() + static_cast<std::ptrdiff_t>(taken));
    }

    std::vector<Finished> finished;
    mix_voices(a, mix, frames, finished);

    std::vector<int16_t> out(mix.size(), 0);
    for (size_t i = 0; i < mix.size(); ++i) {
        const int32_t v = std::clamp(mix[i], -32768, 32767);
        // The magnitude of -32768 does not fit 16 bits, hence the cap. The peak is measured before
        // muting, and a muted run still queues silence, so playback keeps its pace.
        a.peak = static_cast<int16_t>(std::max<int32_t>(a.peak, std::min(std::abs(v), 32767)));
        if (!a.mute) out[i] = static_cast<int16_t>(v);
    }
    a.frames_out += frames;
    a.device->queue(out.data(), frames * 4);

    send_finish_messages(m, cpu, finished);
}

}  // namespace qvx
