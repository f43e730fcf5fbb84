// A translated game's sound through the audio pump on a fake device: the
// game sets its stream format and render callback with the AudioUnit
// functions and starts its unit; its callback writes a frame-counter ramp,
// so every output frame tells which rendered frame it came from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "guest_machine.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "test_support.h"
#include "uikit/audio_pump.h"

namespace {

using namespace qvx::testing;

// The tests drive qvx::audio_pump by hand and compare what reaches the device with counters read
// out of guest memory. SetUp loads the built game and installs open_fake; start runs guest code to
// set the format and start the unit, and pump then refills the device once per call. The device
// has no link to the fixture, so it appends to the fixture's out vector through this shared
// pointer, which has to be set before the first pump. Tests then check out, the machine's audio
// state and the game's own variables against each other.
std::vector<qvx::StereoFrame>* queued = nullptr;
struct FakeDevice : qvx::AudioDevice {
    // The queue is reported empty however much was queued, so each pump call hands over one more
    // pass of AUDIO_QUEUE_FRAMES frames.
    uint32_t queued_bytes() override { return 0; }
    void queue(const void* data, uint32_t bytes) override {
        // A frame is two 16-bit samples, 4 bytes, so a pass of 24576 bytes appends 6144 frames
        // behind those already there.
        const size_t at = queued->size();
        queued->resize(at + bytes / 4);
        std::memcpy(queued->data() + at, data, bytes / 4 * 4);
    }
};
std::unique_ptr<qvx::AudioDevice> open_fake(std::string&) { return std::make_unique<FakeDevice>(); }

class AudioRender : public ::testing::Test {
protected:
    void SetUp() override {
        const GuestBuild& build = build_guest_game(fixture_path("audio_render.ipa"));
        ASSERT_TRUE(build.ok) << build.log;
        auto loaded = load_guest_machine(build);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        guest = std::make_unique<GuestMachine>(std::move(*loaded));
        qvx::Machine& m = guest->machine();
        m.audio.open_device = open_fake;
        m.gfx.emplace();
        queued = &out;
        // The pump runs the game's callback on this register set, so it needs the guest memory and
        // a stack pointer in r13 before the first pass. The zeroed halt field is what pump checks
        // after each pass.
        std::memset(&cpu, 0, sizeof cpu);
        cpu.mem = m.mem;
        cpu.r[13] = qvx::GUEST_STACK_TOP;
    }
    // The vector belongs to the fixture and dies with it, so the pointer must not outlive the
    // test.
    void TearDown() override { queued = nullptr; }

    qvx::Machine& machine() { return guest->machine(); }
    void start(uint32_t scope, uint32_t rate, uint32_t channels) {
        const qvx::Result<uint32_t> r =
            qvx::run_guest(machine(), guest->code_symbol("_start_sound"), scope, rate, channels, 0);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(*r, 0u);
    }
    void pump(int times) {
        for (int i = 0; i < times; ++i) {
            qvx::audio_pump(machine(), cpu);
            ASSERT_EQ(cpu.halt, 0u) << qvx::halt_text(machine(), cpu.halt, cpu.halt_addr);
        }
    }
    uint32_t game_word(const std::string& name) {
        return qvx::read_guest_u32(machine().mem, guest->data_symbol(name));
    }
    double game_f64(const std::string& name) {
        double d;
        std::memcpy(&d, machine().mem + guest->data_symbol(name), 8);
        return d;
    }

    std::unique_ptr<GuestMachine> guest;
    std::vector<qvx::StereoFrame> out;
    Cpu cpu;
};

TEST_F(AudioRender, At44100HzTheOutputIsEveryRenderedFrameInOrder) {
    start(1, 44100, 2);
    pump(20);
    ASSERT_EQ(out.size(), 20u * qvx::AUDIO_QUEUE_FRAMES);
    for (size_t j = 0; j < out.size(); ++j) {
        // 20 passes give 122880 frames, more than 16 bits hold, so the expected value wraps as the
        // game's ramp does: frame 32768 is -32768, and its negation cast back to 16 bits is -32768
        // again.
        const auto v = static_cast<int16_t>(j);
        ASSERT_EQ(out[j], (qvx::StereoFrame{v, static_cast<int16_t>(-v)})) << "frame " << j;
    }
    // One frame more was rendered than played: it waits as the next left neighbour.
    EXPECT_EQ(game_word("_ramp_next"), out.size() + 1);
    EXPECT_EQ(machine().audio.sample_time, out.size() + 1.0);
    EXPECT_LE(game_word("_max_frames"), qvx::AUDIO_RENDER_CHUNK);
    EXPECT_EQ(game_word("_last_buffers"), 1u);
    EXPECT_EQ(game_word("_last_channels"), 2u);
    EXPECT_EQ(game_word("_last_ts_flags"), 1u);
    EXPECT_EQ(game_word("_last_bus"), 0u);
    EXPECT_EQ(game_word("_bad_refcon"), 0u);
    // sample_time has moved past the last call by the time it is read, so the stamp that call
    // received is the total less the frames it was asked for.
    EXPECT_EQ(game_f64("_last_sample_time"), machine().audio.sample_time - game_word("_last_frames"));
    EXPECT_EQ(machine().audio.frames_out, out.size());
    // The ramp reaches -32768, yet the peak stays within the positive 16-bit range.
    EXPECT_EQ(machine().audio.peak, 32767);
    // What the game read back is the format it set.
    EXPECT_EQ(game_f64("_read_back"), 44100.0);
}

TEST_F(AudioRender, At22050HzMonoHalfAsManyFramesAreRenderedAndInterpolatedEvenly) {
    start(1, 22050, 1);
    pump(5);
    ASSERT_EQ(out.size(), 5u * qvx::AUDIO_QUEUE_FRAMES);
    for (size_t j = 0; j < out.size(); ++j) {
        // Halfway frames fall between n and n + 1 and truncate to n.
        const auto v = static_cast<int16_t>(j / 2);
        ASSERT_EQ(out[j], (qvx::StereoFrame{v, v})) << "frame " << j;
    }
    EXPECT_EQ(game_word("_last_channels"), 1u);
    // 30720 output frames at half the rate use about 15360 rendered ones; the margin of 6 leaves
    // room for frames rendered ahead as neighbours.
    EXPECT_NEAR(machine().audio.sample_time, out.size() / 2.0, 6.0);
    EXPECT_EQ(machine().audio.peak, static_cast<int16_t>((out.size() - 1) / 2));
}

TEST_F(AudioRender, AFormatOnTheOutputScopeAloneIsRenderedAt44100HzWithTwoBuffers) {
    start(2, 22050, 1);
    pump(3);
    // Two buffers of one channel each replace the single buffer of the other tests, and the 22050
    // given to start does not slow the ramp.
    EXPECT_EQ(game_word("_last_buffers"), 2u);
    EXPECT_EQ(game_word("_last_channels"), 1u);
    ASSERT_EQ(out.size(), 3u * qvx::AUDIO_QUEUE_FRAMES);
    for (size_t j = 0; j < out.size(); ++j) {
        const auto v = static_cast<int16_t>(j);
        ASSERT_EQ(out[j], (qvx::StereoFrame{v, v})) << "frame " << j;
    }
}

TEST_F(AudioRender, MuteQueuesSilenceWhileThePeakFollowsTheMix) {
    machine().audio.mute = true;
    start(1, 44100, 2);
    pump(4);
    EXPECT_EQ(machine().audio.frames_out, 4u * qvx::AUDIO_QUEUE_FRAMES);
    ASSERT_EQ(out.size(), 4u * qvx::AUDIO_QUEUE_FRAMES);
    for (const qvx::StereoFrame& f : out) ASSERT_EQ(f, (qvx::StereoFrame{0, 0}));
    // The peak is taken before muting: 24576 frames end the ramp at 24575, which still fits 16
    // bits.
    EXPECT_EQ(machine().audio.peak, static_cast<int16_t>(out.size() - 1));
}

TEST_F(AudioRender, NoRenderBeforeTheUnitStartsButVoicesPlay) {
    start(1, 44100, 2);
    const qvx::Result<uint32_t> stopped = qvx::run_guest(machine(), guest->code_symbol("_stop_sound"), 0, 0, 0, 0);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    // Four samples in two channels are two frames at the output rate, so they come out unchanged
    // and the third frame is already silence.
    qvx::add_voice(machine().audio, 0x1234, {300, -300, 301, -301}, 44100, 2);
    pump(2);
    EXPECT_EQ(game_word("_render_calls"), 0u);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], (qvx::StereoFrame{300, -300}));
    EXPECT_EQ(out[1], (qvx::StereoFrame{301, -301}));
    EXPECT_EQ(out[2], (qvx::StereoFrame{0, 0}));
}

TEST_F(AudioRender, AHaltInTheCallbackDropsThatRefill) {
    start(1, 44100, 2);
    pump(1);  // 6145 frames rendered in 13 calls, 6144 played
    const uint32_t calls = game_word("_render_calls");
    // With 13 calls made so far this is call 16, the third of the next pass, so two calls succeed
    // before the halt.
    qvx::write_guest_u32(machine().mem, guest->data_symbol("_halt_at_call"), calls + 3);
    qvx::write_guest_u32(machine().mem, guest->data_symbol("_halt_target"), 0x10);  // nothing translated there
    const uint32_t sp = cpu.r[13];
    qvx::audio_pump(machine(), cpu);
    EXPECT_NE(cpu.halt, 0u);
    // The stack pointer must be back where it was although the callback never returned normally.
    EXPECT_EQ(cpu.r[13], sp);
    ASSERT_EQ(out.size(), 2u * qvx::AUDIO_QUEUE_FRAMES);
    // The two whole calls before the halt are dropped with it: the pass is silent.
    for (size_t j = qvx::AUDIO_QUEUE_FRAMES; j < out.size(); ++j) ASSERT_EQ(out[j], (qvx::StereoFrame{0, 0})) << j;
    // Frames left waiting here would be played by the next pass, out of the silence that replaced
    // them.
    EXPECT_TRUE(machine().audio.pending_frames.empty());
}

}  // namespace
