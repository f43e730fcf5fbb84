// A whole run under qvx-run with SDL2's disk audio driver: the game plays a
// 1 s tone through AVAudioPlayer and, at its finish message, starts its own
// audio unit whose callback writes a ramp. The file SDL2 wrote holds the
// decoded tone whole, then the ramp with no frame lost or silent, and its
// loudest sample is the peak of the report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "guest_run.h"
#include "test_support.h"
#include "uikit/audio_player.h"

namespace {

using namespace qvx::testing;
using ::testing::HasSubstr;
using ::testing::Not;

struct Frame {
    int16_t left = 0, right = 0;
    bool silent() const { return left == 0 && right == 0; }
};

std::vector<Frame> read_frames(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path.string());
    std::vector<Frame> frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
}

// When the queue runs dry, the device plays silence up to the end of its
// 1024-frame buffer (and whole buffers after it) and then goes on with the
// queue: a frame expected to sound that is silent starts such a gap, which
// must end at a buffer boundary. Moves at past the gap.
void skip_underrun(const std::vector<Frame>& frames, size_t& at, Frame expected) {
    if (expected.silent() || at >= frames.size() || !frames[at].silent()) return;
    size_t end = at;
    while (end < frames.size() && frames[end].silent()) ++end;
    if (end == frames.size()) {
        at = end;
        return;
    }
    ASSERT_EQ(end % 1024, 0u) << "silence from file frame " << at << " to " << end << " is no device underrun";
    at = end;
}

int16_t ramp_value(size_t n) { return static_cast<int16_t>(1 + n % 20000); }

class SoundRun : public ::testing::Test {
protected:
    GuestRun run(const std::vector<std::string>& options) {
        const GuestBuild& build = build_guest_game(fixture_path("audio_sound_game.ipa"));
        EXPECT_TRUE(build.ok) << build.log;
        std::vector<std::string> all = {"--no-shortcut", "--frames=150"};
        all.insert(all.end(), options.begin(), options.end());
        return run_guest_game(build, all,
                              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "out.raw").string()}});
    }
    TempDir folder{"sound-run"};
};

TEST_F(SoundRun, TheToneThenTheRampReachTheDevice) {
    const GuestRun r = run({});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("NSLog: hardware rate 44100\n"));
    EXPECT_THAT(r.out, HasSubstr("NSLog: music: 1, plays 1, 1.00 s\n"));
    EXPECT_THAT(r.out, HasSubstr("NSLog: music finished: same player 1, ok 1\n"));
    EXPECT_THAT(r.out, HasSubstr("  AVAudioPlayer: 44100 Hz, 2 ch, 1.0 s\n"));
    EXPECT_THAT(r.out, HasSubstr("  AudioUnit render callback 0x"));
    EXPECT_THAT(r.out, Not(HasSubstr("audio output:")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\naudio: (\d+) frames out, peak (\d+)\n)"))) << r.out;
    const int peak = std::stoi(m[2]);

    const qvx::DecodedAudio tone = qvx::decode_audio_file(read_file_bytes(fixture_path("tone_44100_stereo.mp3")));
    ASSERT_EQ(tone.error, "");
    const size_t tone_frames = tone.samples.size() / 2;
    EXPECT_NEAR(tone_frames / 44100.0, 1.0, 0.05);

    const std::vector<Frame> frames = read_frames(folder / "out.raw");
    size_t at = 0;
    while (at < frames.size() && frames[at].silent()) ++at;
    // The tone begins with its first non-silent frame.
    size_t first_sound = 0;
    while (first_sound < tone_frames && tone.samples[2 * first_sound] == 0 && tone.samples[2 * first_sound + 1] == 0)
        ++first_sound;
    ASSERT_GE(frames.size(), at + tone_frames - first_sound) << "the file ends inside the tone";
    for (size_t i = first_sound; i < tone_frames; ++i, ++at) {
        skip_underrun(frames, at, {tone.samples[2 * i], tone.samples[2 * i + 1]});
        ASSERT_LT(at, frames.size()) << "the file ends inside the tone";
        ASSERT_EQ(frames[at].left, tone.samples[2 * i]) << "tone frame " << i << ", file frame " << at;
        ASSERT_EQ(frames[at].right, tone.samples[2 * i + 1]) << "tone frame " << i << ", file frame " << at;
    }
    while (at < frames.size() && frames[at].silent()) ++at;
    // Then the ramp, from its first value, until the run ended.
    size_t n = 0;
    for (; at < frames.size(); ++at, ++n) {
        const Frame expected{ramp_value(n), static_cast<int16_t>(-ramp_value(n))};
        skip_underrun(frames, at, expected);
        if (at == frames.size() || frames[at].silent()) break;  // the run ended
        ASSERT_EQ(frames[at].left, expected.left) << "ramp frame " << n << ", file frame " << at;
        ASSERT_EQ(frames[at].right, expected.right) << "ramp frame " << n << ", file frame " << at;
    }
    EXPECT_GT(n, 22050u) << "less than half a second of the ramp";
    for (; at < frames.size(); ++at) ASSERT_TRUE(frames[at].silent()) << "sound after the ramp, file frame " << at;

    int loudest = 0;
    for (const Frame& f : frames) loudest = std::max({loudest, std::abs(int{f.left}), std::abs(int{f.right})});
    EXPECT_EQ(loudest, peak);
    EXPECT_EQ(peak, 20000);
}

TEST_F(SoundRun, MuteWritesSilenceButCountsTheFrames) {
    const GuestRun r = run({"--mute"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("NSLog: music finished: same player 1, ok 1\n"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\naudio: (\d+) frames out, peak (\d+) \(muted\)\n)")))
        << r.out;
    EXPECT_GT(std::stoull(m[1]), 44100u);
    EXPECT_EQ(std::stoi(m[2]), 20000);
    for (const Frame& f : read_frames(folder / "out.raw")) ASSERT_TRUE(f.silent());
}

}  // namespace
