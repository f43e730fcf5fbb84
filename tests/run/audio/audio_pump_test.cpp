// The audio pump on a fake output device: when it opens the device, how much
// it queues, the voices it mixes (rates, channels, loops, volume, their finish
// messages), clamping, the peak and mute; and the resampler over refills.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "uikit/audio_pump.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the pump queued, as whole stereo frames, and what it finds queued.
struct FakeOutput {
    std::vector<qvx::StereoFrame> frames;
    // Set by the tests and not raised by queue(). Left at 0, it makes the device look drained at
    // each pump, so every pump queues a full 6144 frames.
    uint32_t queued = 0;  // bytes the device reports as still queued
    int opens = 0;
    bool fail = false;
};
// open_fake receives nothing but the error string, so it and FakeDevice reach the running test's
// output through this pointer. SetUp must set it before the first pump.
FakeOutput* fake = nullptr;

struct FakeDevice : qvx::AudioDevice {
    uint32_t queued_bytes() override { return fake->queued; }
    void queue(const void* data, uint32_t bytes) override {
        // A stereo frame is two 16-bit samples, 4 bytes.
        const size_t n = bytes / 4;
        const size_t at = fake->frames.size();
        fake->frames.resize(at + n);
        std::memcpy(fake->frames.data() + at, data, n * 4);
    }
};

std::unique_ptr<qvx::AudioDevice> open_fake(std::string& error) {
    // Counted before the failure check, so that failed attempts show up in opens too.
    fake->opens += 1;
    if (fake->fail) {
        error = "no such device";
        return nullptr;
    }
    return std::make_unique<FakeDevice>();
}

class AudioPump : public UikitTest {
protected:
    void SetUp() override {
        UikitTest::SetUp();
        fake = &output;
        machine.audio.open_device = open_fake;
        // Without this the pump neither opens the device nor moves a voice.
        machine.gfx.emplace();  // the window exists
        delegate = object(test_class);
        answer(test_class, "audioPlayerDidFinishPlaying:successfully:");
    }
    void TearDown() override {
        fake = nullptr;
        UikitTest::TearDown();
    }
    void pump(int times = 1) {
        for (int i = 0; i < times; ++i) qvx::audio_pump(machine, cpu);
    }
    // A playing voice of the interleaved samples.
    qvx::AudioVoice& voice(uint32_t player, std::vector<int16_t> samples, uint32_t rate, uint32_t channels) {
        // Adding a voice for a player that already has one replaces it. The tests finish with the
        // returned reference before they add another voice.
        qvx::add_voice(machine.audio, player, std::move(samples), rate, channels);
        return *qvx::find_voice(machine.audio, player);
    }
    std::vector<qvx::StereoFrame> first(size_t n) const {
        // Cut to what was queued, so an output that is too short fails the comparison instead of
        // being read past its end.
        return {output.frames.begin(), output.frames.begin() + static_cast<std::ptrdiff_t>(std::min(n, output.frames.size()))};
    }
    size_t finish_messages() const {
        size_t n = 0;
        for (const Received& r : received) n += r.selector == "audioPlayerDidFinishPlaying:successfully:";
        return n;
    }

    FakeOutput output;
    uint32_t delegate = 0;
};

TEST_F(AudioPump, NothingHappensBeforeTheWindowExists) {
    machine.gfx.reset();
    qvx::AudioVoice& v = voice(0x100, {1, 2, 3, 4}, 44100, 1);
    pump(3);
    EXPECT_EQ(output.opens, 0);
    // The voice is playing but must not advance while there is no device, or the start of its
    // sound would be lost.
    EXPECT_EQ(v.position, 0.0);
    EXPECT_EQ(machine.audio.frames_out, 0u);
    machine.gfx.emplace();
    pump();
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(machine.audio.frames_out, qvx::AUDIO_QUEUE_FRAMES);
}

// Four pumps make one attempt and leave one note. The voice keeps its position, since no frames
// are mixed without a device.
TEST_F(AudioPump, AFailedOpenIsNotedOnceAndNeverRetried) {
    output.fail = true;
    voice(0x100, {1, 2, 3, 4}, 44100, 1);
    pump(4);
    EXPECT_EQ(output.opens, 1);
    EXPECT_THAT(machine.audio.audio_notes, ElementsAre("audio output: no such device"));
    EXPECT_EQ(machine.audio.frames_out, 0u);
    EXPECT_EQ(machine.audio.voices[0].position, 0.0);
}

// The pump counts whole queued frames, 4 bytes each, and refills when fewer than 3072 are left.
// 12287 bytes are 3071 whole frames, so 6144 - 3071 = 3073 are added; 12288 bytes are 3072 frames
// and nothing is queued. With no voices the refill is silence.
TEST_F(AudioPump, RefillsOnlyAtOrBelowTheThresholdAndTopsUpTo6144Frames) {
    const std::pair<uint32_t, uint64_t> cases[] = {
        {0, 6144}, {4, 6143}, {12287, 6144 - 3071}, {12288, 0}, {40000, 0},
    };
    for (const auto& [queued, frames] : cases) {
        output.queued = queued;
        // Both totals grow from case to case, so each case compares differences.
        const uint64_t before = machine.audio.frames_out;
        const size_t queued_before = output.frames.size();
        pump();
        EXPECT_EQ(machine.audio.frames_out - before, frames) << "queued " << queued;
        EXPECT_EQ(output.frames.size() - queued_before, frames) << "queued " << queued;
    }
}

// A voice moves on by rate / 44100 source frames per output frame and plays the frame at the whole
// part of its position. At 22050 Hz the positions 0, 0.5, 1, 1.5 give frames 0, 0, 1, 1; at 88200
// Hz they are 0 and 2. The left side takes the first channel and the right side the last. The
// closing zero frame in each row shows silence after the end.
TEST_F(AudioPump, VoicesPlayAtTheirRateWithoutInterpolationOnBothSides) {
    struct Case {
        const char* what;
        std::vector<int16_t> samples;
        uint32_t rate, channels;
        std::vector<qvx::StereoFrame> expected;
    };
    const Case cases[] = {
        {"mono on both sides", {10, -20, 30}, 44100, 1, {{10, 10}, {-20, -20}, {30, 30}, {0, 0}}},
        {"stereo", {1, 2, 3, 4}, 44100, 2, {{1, 2}, {3, 4}, {0, 0}}},
        {"first and last of three channels", {1, 2, 3, 4, 5, 6}, 44100, 3, {{1, 3}, {4, 6}, {0, 0}}},
        {"22050 Hz holds each frame twice", {100, 200}, 22050, 1, {{100, 100}, {100, 100}, {200, 200}, {200, 200}, {0, 0}}},
        {"88200 Hz skips every other frame", {1, 2, 3, 4}, 88200, 1, {{1, 1}, {3, 3}, {0, 0}}},
        {"a partial frame is not played", {7, 8, 9}, 44100, 2, {{7, 8}, {0, 0}}},
    };
    uint32_t player = 0x100;
    for (const Case& c : cases) {
        output.frames.clear();
        // Each case uses a new player number. Voices from earlier cases have finished by then and
        // add only silence.
        qvx::AudioVoice& v = voice(++player, c.samples, c.rate, c.channels);
        pump();
        EXPECT_EQ(first(c.expected.size()), c.expected) << c.what;
        EXPECT_FALSE(v.playing) << c.what;
        // A finished voice is rewound, so playing it again would start at the beginning.
        EXPECT_EQ(v.position, 0.0) << c.what;
    }
}

TEST_F(AudioPump, LoopsReplayTheSoundThenOneFinishMessage) {
    qvx::AudioVoice& v = voice(0x100, {5, 6, 7}, 44100, 1);
    // loops counts the replays after the first pass: 2 gives three passes, 9 frames of this
    // 3-frame sound, and the finish message is sent after the last one only.
    v.loops = 2;
    v.delegate = delegate;
    pump();
    const std::vector<qvx::StereoFrame> expected = {{5, 5}, {6, 6}, {7, 7}, {5, 5}, {6, 6}, {7, 7},
                                                     {5, 5}, {6, 6}, {7, 7}, {0, 0}};
    EXPECT_EQ(first(expected.size()), expected);
    EXPECT_THAT(received, ElementsAre(Received{delegate, "audioPlayerDidFinishPlaying:successfully:", 0x100}));
    EXPECT_FALSE(v.playing);
    pump(3);
    EXPECT_EQ(finish_messages(), 1u);
}

TEST_F(AudioPump, EndlessLoopsNeverFinish) {
    std::vector<int16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
    qvx::AudioVoice& v = voice(0x100, samples, 44100, 1);
    // A negative count is not used up. Twenty pumps queue 122880 frames, and 6144 is no multiple
    // of 1000, so the sound wraps inside refills and also runs on between them: the second refill
    // begins at sample 144.
    v.loops = -1;
    v.delegate = delegate;
    pump(20);
    EXPECT_TRUE(v.playing);
    EXPECT_EQ(v.loops, -1);
    EXPECT_EQ(finish_messages(), 0u);
    for (size_t i = 0; i < output.frames.size(); ++i) ASSERT_EQ(output.frames[i].left, static_cast<int16_t>(i % 1000)) << i;
}

// The finish message goes out only if the voice has a delegate and that delegate's class answers
// the selector, which SetUp arranges for test_class alone.
TEST_F(AudioPump, FinishMessagesOnlyToDelegatesThatAnswerThem) {
    const uint32_t deaf = object(other_class);
    qvx::AudioVoice& a = voice(0x100, {1}, 44100, 1);
    a.delegate = deaf;
    voice(0x200, {1}, 44100, 1);  // no delegate
    qvx::AudioVoice& c = voice(0x300, {}, 44100, 1);  // no whole frame: finishes at once
    // Replays don't matter for an empty sound: it sends a single message and ends, where looping
    // over zero frames would never advance.
    c.loops = 3;
    c.delegate = delegate;
    pump();
    EXPECT_THAT(received, ElementsAre(Received{delegate, "audioPlayerDidFinishPlaying:successfully:", 0x300}));
    EXPECT_TRUE(machine.objc.missing.empty());
}

TEST_F(AudioPump, VolumeScalesAndTheMixIsClampedWithItsPeak) {
    const struct {
        float volume_a, volume_b;
        int16_t a, b;
        int16_t out, peak;
    } cases[] = {
        {1.0f, 1.0f, 1000, 2000, 3000, 3000},
        {0.5f, 1.0f, 1001, 0, 500, 500},  // truncated
        {2.0f, -1.0f, 1000, 1000, 1000, 1000},
        {std::nanf(""), 1.0f, 1000, 7, 7, 7},
        {1.0f, 1.0f, 30000, 30000, 32767, 32767},
        {1.0f, 1.0f, -30000, -30000, -32768, 32767},
    };
    for (const auto& c : cases) {
        // The peak is kept from pump to pump, so the 3000 of the first case would otherwise hide
        // the 500 of the second.
        machine.audio.peak = 0;
        output.frames.clear();
        voice(0x100, {c.a}, 44100, 1).volume = c.volume_a;
        voice(0x200, {c.b}, 44100, 1).volume = c.volume_b;
        pump();
        ASSERT_FALSE(output.frames.empty());
        EXPECT_EQ(output.frames[0], (qvx::StereoFrame{c.out, c.out})) << c.a << " + " << c.b;
        EXPECT_EQ(machine.audio.peak, c.peak) << c.a << " + " << c.b;
    }
}

// Muting replaces only what is queued. The voices are still mixed and measured, so the peak is
// 4321 although every queued frame is zero, and it survives the second, silent pump.
TEST_F(AudioPump, MuteQueuesSilenceButCountsFramesAndPeak) {
    machine.audio.mute = true;
    voice(0x100, {-1234, 4321}, 44100, 1);
    pump(2);
    EXPECT_EQ(machine.audio.frames_out, 2u * qvx::AUDIO_QUEUE_FRAMES);
    EXPECT_EQ(output.frames.size(), 2u * qvx::AUDIO_QUEUE_FRAMES);
    for (const qvx::StereoFrame& f : output.frames) ASSERT_EQ(f, (qvx::StereoFrame{0, 0}));
    EXPECT_EQ(machine.audio.peak, 4321);
}

TEST_F(AudioPump, StoppedVoicesKeepTheirPlace) {
    qvx::AudioVoice& v = voice(0x100, std::vector<int16_t>(20000, 9), 44100, 1);
    pump();
    EXPECT_EQ(v.position, 6144.0);
    // Stopping does not rewind, unlike finishing: the voice stays at frame 6144 of 20000, and the
    // next refill is silence.
    v.playing = false;
    pump();
    EXPECT_EQ(v.position, 6144.0);
    EXPECT_EQ(output.frames.back(), (qvx::StereoFrame{0, 0}));
}

TEST(AudioVoices, OneVoicePerPlayerInOrder) {
    qvx::AudioState audio;
    qvx::add_voice(audio, 1, {1}, 44100, 1);
    qvx::add_voice(audio, 2, {2}, 22050, 2);
    qvx::add_voice(audio, 3, {3}, 44100, 1);
    qvx::add_voice(audio, 1, {4, 5}, 8000, 1);  // replaces player 1's, at the end
    std::vector<uint32_t> players;
    for (const qvx::AudioVoice& v : audio.voices) players.push_back(v.player);
    EXPECT_THAT(players, ElementsAre(2u, 3u, 1u));
    const qvx::AudioVoice& v = audio.voices.back();
    EXPECT_THAT(v.samples, ElementsAre(4, 5));
    EXPECT_EQ(v.rate, 8000u);
    EXPECT_TRUE(v.playing);
    EXPECT_EQ(v.volume, 1.0f);
    EXPECT_EQ(v.loops, 0);
    EXPECT_EQ(v.delegate, 0u);
    qvx::remove_voice(audio, 2);
    // Removing a player that has no voice changes nothing.
    qvx::remove_voice(audio, 9);
    players.clear();
    for (const qvx::AudioVoice& w : audio.voices) players.push_back(w.player);
    EXPECT_THAT(players, ElementsAre(3u, 1u));
    EXPECT_EQ(qvx::find_voice(audio, 2), nullptr);
}

// Feeds a ramp (frame i has the value 4 i on the left, -4 i on the right) to
// the resampler in refills of the given sizes and checks that output frame j
// is the ramp read at j * step, interpolated, with nothing skipped or repeated.
TEST(Resampler, RunsOnAcrossRefills) {
    const struct {
        double step;
        std::vector<size_t> refills;
    } cases[] = {
        {1.0, {512, 512, 1, 300, 1, 1, 700}},
        {0.5, {256, 256, 1, 2, 100}},
        {22050.0 / 44100, {3, 3, 3}},
        {11025.0 / 44100, {1, 1, 1, 1, 5}},
        {48000.0 / 44100, {100, 1, 57, 2, 300}},
        {2.0, {10, 1, 1, 7, 33}},
    };
    for (const auto& c : cases) {
        std::vector<qvx::StereoFrame> source, out;
        double pos = 0;
        int32_t next = 0;
        // source, pos and out carry over between refills. Each call appends to out, drops the
        // source frames it has used up, and leaves the rest for the next call, at most ceil(step)
        // + 1 frames: 2 for a step of 0.5, 3 for a step of 2.
        for (size_t n : c.refills) {
            for (size_t i = 0; i < n; ++i, ++next)
                source.push_back({static_cast<int16_t>(4 * next), static_cast<int16_t>(-4 * next)});
            qvx::resample_frames(source, pos, c.step, out);
            ASSERT_LE(source.size(), static_cast<size_t>(std::ceil(c.step)) + 1) << "step " << c.step;
        }
        // Every frame up to the last rendered one is read.
        ASSERT_GE(static_cast<double>(out.size()), (next - 1) / c.step - 1) << "step " << c.step;
        for (size_t j = 0; j < out.size(); ++j) {
            const double at = static_cast<double>(j) * c.step;
            // Output must not run ahead of the last rendered frame, as there is nothing beyond it
            // to interpolate towards.
            ASSERT_LE(at, next - 1) << "step " << c.step;
            // Positions add up step by step, so allow one unit of rounding.
            ASSERT_NEAR(out[j].left, 4 * at, 1.0) << "step " << c.step << ", frame " << j;
            ASSERT_NEAR(out[j].right, -4 * at, 1.0) << "step " << c.step << ", frame " << j;
            if (j > 0) {
                // The ramp climbs by 4 per source frame, so even the smallest step, 0.25, raises
                // the left side by 1 per output frame. A repeated frame would break the strict
                // increase.
                ASSERT_GT(out[j].left, out[j - 1].left) << "step " << c.step << ", frame " << j;
            }
        }
    }
}

TEST(Resampler, StepOneGivesTheRenderedFramesInOrder) {
    std::vector<qvx::StereoFrame> source = {{1, -1}, {2, -2}}, out;
    double pos = 0;
    // The newest frame is held back until its successor is there to interpolate with, so two
    // source frames give one output frame. The next call then starts with the frame held back.
    qvx::resample_frames(source, pos, 1.0, out);
    EXPECT_THAT(out, ElementsAre(qvx::StereoFrame{1, -1}));
    source.push_back({3, -3});
    qvx::resample_frames(source, pos, 1.0, out);
    EXPECT_THAT(out, ElementsAre(qvx::StereoFrame{1, -1}, qvx::StereoFrame{2, -2}));
    EXPECT_THAT(source, ElementsAre(qvx::StereoFrame{3, -3}));
    EXPECT_EQ(pos, 0.0);
}

TEST(FormatText, DebugRendering) {
    qvx::Format f;
    EXPECT_EQ(qvx::format_debug_text(f),
              "Format { rate: 44100.0, format_id: 1819304813, flags: 12, bytes_per_frame: 4, channels: 2, bits: 16 }");
    f.rate = 22050.5;
    f.channels = 1;
    // Set along with the channels because the text prints the fields as they are: one 16-bit
    // channel takes 2 bytes per frame. Whole rates keep a ".0".
    f.bytes_per_frame = 2;
    EXPECT_EQ(qvx::format_debug_text(f),
              "Format { rate: 22050.5, format_id: 1819304813, flags: 12, bytes_per_frame: 2, channels: 1, bits: 16 }");
}

}  // namespace
