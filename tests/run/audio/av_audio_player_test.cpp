// AVAudioPlayer's host methods on MP3s made by the test build (1 s of a
// 440 Hz tone, stereo at 44100 Hz and mono at 22050 Hz), played through the
// pump on a fake device; and the AudioToolbox functions the game calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

#include "libc/guest_fs.h"
#include "objc/method_matchers.h"
#include "test_support.h"
#include "uikit/audio_calls.h"
#include "uikit/audio_player.h"
#include "uikit/audio_pump.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Two fixtures reach the host audio code from the guest's side. Player sends Objective-C messages
// to AVAudioPlayer objects and looks up the voice that a successful initialisation files under the
// object's address; audio_pump then moves playing voices on, and the tests follow them through
// currentTime, isPlaying and the messages the delegate receives. AudioCalls instead loads
// registers and stack and calls audio_os_function by name, then reads the results from guest
// memory and machine.audio. The decoder is also tested directly, without a machine.
const std::string kHome(qvx::GUEST_HOME);

std::vector<uint8_t> fixture_bytes(const std::string& name) {
    return qvx::testing::read_file_bytes(std::string(QVX_FIXTURE_DIR) + "/" + name);
}

uint32_t queued_frames = 0;
// The samples are discarded, because these tests watch the player's position and not the sound.
// The empty queue makes each pump call take a full pass.
struct CountingDevice : qvx::AudioDevice {
    uint32_t queued_bytes() override { return 0; }
    void queue(const void*, uint32_t bytes) override { queued_frames += bytes / 4; }
};
std::unique_ptr<qvx::AudioDevice> open_counting(std::string&) { return std::make_unique<CountingDevice>(); }

class Player : public UikitTest {
protected:
    // The base set-up comes first because everything after it works on its machine. The app folder
    // is filled before setup_guest_fs is given the source folder, and root stays a member because
    // the sounds are opened only when a test sends its message.
    void SetUp() override {
        UikitTest::SetUp();
        root = std::make_unique<qvx::testing::TempDir>("audio");
        const auto app = *root / "source" / "Payload" / "Tarn.app";
        const auto home = *root / "home";
        std::filesystem::create_directories(app);
        std::filesystem::create_directories(home);
        for (const char* name : {"tone_44100_stereo.mp3", "tone_22050_mono.mp3"})
            std::filesystem::copy_file(std::string(QVX_FIXTURE_DIR) + "/" + name, app / name);
        ASSERT_TRUE(qvx::testing::write_file_text(app / "Tarn", "binary"));
        ASSERT_TRUE(qvx::testing::write_file_text(app / "notes.txt", "These are words, not MPEG audio frames.\n"));
        ASSERT_TRUE(qvx::setup_guest_fs(machine.fs, *root / "source", home).ok());
        machine.audio.open_device = open_counting;
        machine.gfx.emplace();
        queued_frames = 0;
        delegate = object(test_class);
        // The delegate's class has to answer this selector; what it receives is then found in
        // received, which finish_messages and the loop test read.
        answer(test_class, "audioPlayerDidFinishPlaying:successfully:");
    }

    uint32_t player() { return send(class_named("AVAudioPlayer"), "alloc"); }
    uint32_t from_url(uint32_t p, const std::string& url) {
        return send(p, "initWithContentsOfURL:error:", {string(url), 0});
    }
    // NSData is built from a guest address, so the bytes are first copied to a scratch area at
    // 0x30000. An empty vector gives a data object of length 0.
    uint32_t from_bytes(uint32_t p, const std::vector<uint8_t>& bytes) {
        std::memcpy(machine.mem + 0x30000, bytes.data(), bytes.size());
        const uint32_t data = send(class_named("NSData"), "dataWithBytes:length:",
                                   {0x30000, static_cast<uint32_t>(bytes.size())});
        return send(p, "initWithData:error:", {data, 0});
    }
    // A double comes back in two registers, low word in r0 and high word in r1: 1.0 is 0 in r0 and
    // 0x3FF00000 in r1. The message must be sent before r1 is read, and another send would
    // overwrite it.
    double f64_answer(uint32_t p, const std::string& selector) {
        const uint32_t lo = send(p, selector);
        return std::bit_cast<double>(uint64_t{cpu.r[1]} << 32 | lo);
    }
    // A double argument is passed as two words, low one first: 0.5 becomes 0 and 0x3FE00000.
    void seek(uint32_t p, double t) {
        const auto bits = std::bit_cast<uint64_t>(t);
        send(p, "setCurrentTime:", {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
    }
    // Each pass is 6144 frames at 44100 Hz, so a playing sound moves on by about 0.139 s whatever
    // its own rate is.
    void pump(int times = 1) {
        for (int i = 0; i < times; ++i) qvx::audio_pump(machine, cpu);
    }
    size_t finish_messages() const {
        size_t n = 0;
        for (const Received& r : received) n += r.selector == "audioPlayerDidFinishPlaying:successfully:";
        return n;
    }

    std::unique_ptr<qvx::testing::TempDir> root;
    uint32_t delegate = 0;
};

TEST_F(Player, DecodesBothTonesWithTheirRateChannelsAndDuration) {
    const struct {
        const char* file;
        uint32_t rate, channels;
        const char* note;
    } cases[] = {
        {"tone_44100_stereo.mp3", 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 1.0 s"},
        {"tone_22050_mono.mp3", 22050, 1, "AVAudioPlayer: 22050 Hz, 1 ch, 1.0 s"},
    };
    for (const auto& c : cases) {
        // Notes pile up across players, so they are cleared for each file; otherwise the second
        // case would also see the first one's note.
        machine.audio.audio_notes.clear();
        const uint32_t p = player();
        // A successful initialisation answers the receiver itself, a failed one 0.
        EXPECT_EQ(from_url(p, "Tarn.app/" + std::string(c.file)), p) << c.file;
        EXPECT_THAT(machine.audio.audio_notes, ElementsAre(c.note));
        const qvx::AudioVoice* v = qvx::find_voice(machine.audio, p);
        ASSERT_NE(v, nullptr) << c.file;
        EXPECT_EQ(v->rate, c.rate);
        EXPECT_EQ(v->channels, c.channels);
        EXPECT_FALSE(v->playing);
        EXPECT_EQ(send(p, "isPlaying"), 0u);
        // Within one MP3 frame of a second; the tone is loud enough to hear.
        EXPECT_NEAR(f64_answer(p, "duration"), 1.0, 1152.0 / c.rate) << c.file;
        int16_t loudest = 0;
        for (int16_t s : v->samples) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
        EXPECT_GT(loudest, 2000) << c.file;
    }
}

TEST_F(Player, PlayStopResumeAndTheEndGoBackToTheStart) {
    const uint32_t p = player();
    EXPECT_EQ(send(p, "play"), 0u);  // no sound yet
    // Preparing answers yes even while the player has no sound, unlike play just before it.
    EXPECT_EQ(send(p, "prepareToPlay"), 1u);
    ASSERT_EQ(from_url(p, "Tarn.app/tone_44100_stereo.mp3"), p);
    EXPECT_EQ(send(p, "play"), 1u);
    EXPECT_EQ(send(p, "isPlaying"), 1u);
    pump();
    EXPECT_DOUBLE_EQ(f64_answer(p, "currentTime"), 6144.0 / 44100);
    EXPECT_EQ(send(p, "stop"), 0u);
    EXPECT_EQ(send(p, "isPlaying"), 0u);
    // A pass while stopped must leave the position alone, so that the next play goes on from 6144
    // frames and reaches twice that, not the start.
    pump();
    EXPECT_DOUBLE_EQ(f64_answer(p, "currentTime"), 6144.0 / 44100);
    send(p, "play");
    pump();
    EXPECT_DOUBLE_EQ(f64_answer(p, "currentTime"), 2 * 6144.0 / 44100);
    send(p, "pause");
    // A time before the start is taken as 0.
    seek(p, -3.0);
    EXPECT_EQ(f64_answer(p, "currentTime"), 0.0);
    seek(p, 0.5);
    EXPECT_DOUBLE_EQ(f64_answer(p, "currentTime"), 0.5);
    send(p, "play");
    // Half a second is left, about 22050 frames, which four passes cover. The other passes show
    // that the player stays stopped at position 0 and does not start over.
    pump(10);
    EXPECT_EQ(send(p, "isPlaying"), 0u);  // at its end
    EXPECT_EQ(f64_answer(p, "currentTime"), 0.0);
    send(p, "play");
    pump();
    EXPECT_DOUBLE_EQ(f64_answer(p, "currentTime"), 6144.0 / 44100);
}

TEST_F(Player, OneLoopPlaysTwiceThenOneFinishMessage) {
    const uint32_t p = player();
    ASSERT_EQ(from_url(p, "Tarn.app/tone_22050_mono.mp3"), p);
    // The count is of repeats after the first playing, so 1 means two playings. It runs down as
    // they are used, which is why it reads 0 at the end.
    send(p, "setNumberOfLoops:", {1});
    send(p, "setDelegate:", {delegate});
    EXPECT_EQ(send(p, "numberOfLoops"), 1u);
    EXPECT_EQ(send(p, "delegate"), delegate);
    const double duration = f64_answer(p, "duration");
    send(p, "play");
    // For a duration of exactly 1 s this is 88200 / 6144 = 14.36, rounded up to 15 passes. One
    // pass fewer, 86016 frames, still lies inside the second playing, so no message may have come
    // yet.
    const size_t passes_for_two = static_cast<size_t>(std::ceil(2 * duration * 44100 / 6144));
    pump(static_cast<int>(passes_for_two) - 1);
    EXPECT_EQ(finish_messages(), 0u);
    EXPECT_EQ(send(p, "isPlaying"), 1u);
    // The passes beyond the end make sure that the message is not sent again once the player has
    // stopped.
    pump(5);
    EXPECT_THAT(received, ElementsAre(Received{delegate, "audioPlayerDidFinishPlaying:successfully:", p}));
    EXPECT_EQ(send(p, "numberOfLoops"), 0u);
}

TEST_F(Player, VolumeIsKeptAsItsBits) {
    const uint32_t p = player();
    // A float argument travels as its bits in an integer register, so 0.25 is 0x3E800000. Without
    // a voice there is nowhere to keep it, and the volume read after loading is the default 1.0,
    // not this value.
    send(p, "setVolume:", {std::bit_cast<uint32_t>(0.25f)});  // no sound: nothing kept
    EXPECT_EQ(send(p, "volume"), 0u);
    ASSERT_EQ(from_url(p, "Tarn.app/tone_22050_mono.mp3"), p);
    EXPECT_EQ(send(p, "volume"), std::bit_cast<uint32_t>(1.0f));
    send(p, "setVolume:", {std::bit_cast<uint32_t>(0.25f)});
    EXPECT_EQ(send(p, "volume"), std::bit_cast<uint32_t>(0.25f));
}

TEST_F(Player, UrlTextsAndFailures) {
    const struct {
        std::string url;
        bool plays;
    } cases[] = {
        {"file://" + kHome + "/Tarn.app/tone_22050_mono.mp3", true},
        {"Tarn.app/tone_22050_mono.mp3", true},
        {"file://Tarn.app/tone_22050_mono.mp3", true},
        // No double slash: the text is the path, whose "file:" names nothing.
        {"file:/Tarn.app/tone_22050_mono.mp3", false},
        {"file://", false},  // the empty path
        {"file://Tarn.app/none.mp3", false},
        {"", false},
    };
    for (const auto& c : cases) {
        machine.audio.audio_notes.clear();
        const uint32_t p = player();
        EXPECT_EQ(from_url(p, c.url), c.plays ? p : 0u) << c.url;
        EXPECT_EQ(qvx::find_voice(machine.audio, p) != nullptr, c.plays) << c.url;
        // A file that cannot be read fails without a note.
        EXPECT_EQ(machine.audio.audio_notes.size(), c.plays ? 1u : 0u) << c.url;
    }
}

TEST_F(Player, BytesThatAreNoMp3FailWithANoteAndKeepTheOldSound) {
    const uint32_t p = player();
    ASSERT_EQ(from_url(p, "Tarn.app/tone_22050_mono.mp3"), p);
    // A count other than the default shows later whether the failed attempts touched the voice.
    send(p, "setNumberOfLoops:", {3});
    machine.audio.audio_notes.clear();
    // The text file can be read, so this fails in the decoder and leaves a note, unlike a missing
    // file. The empty data takes the same way.
    EXPECT_EQ(from_url(p, "Tarn.app/notes.txt"), 0u);
    EXPECT_EQ(from_bytes(p, {}), 0u);
    ASSERT_EQ(machine.audio.audio_notes.size(), 2u);
    EXPECT_THAT(machine.audio.audio_notes[0], StartsWith("AVAudioPlayer: can't decode (probe: "));
    EXPECT_THAT(machine.audio.audio_notes[1], StartsWith("AVAudioPlayer: can't decode (probe: "));
    EXPECT_EQ(send(p, "numberOfLoops"), 3u);
    // An object that is no data decodes as empty data.
    EXPECT_EQ(send(p, "initWithData:error:", {string("not data"), 0}), 0u);
    // A second good initialisation replaces the voice.
    ASSERT_EQ(from_bytes(p, fixture_bytes("tone_44100_stereo.mp3")), p);
    // The loop count is back at 0 because the new sound gets a fresh voice and takes over no
    // settings from the old one.
    EXPECT_EQ(send(p, "numberOfLoops"), 0u);
    EXPECT_EQ(qvx::find_voice(machine.audio, p)->rate, 44100u);
    // The old voice must be gone: two voices for one player would both be mixed, and find_voice
    // could return the wrong one.
    EXPECT_EQ(machine.audio.voices.size(), 1u);
}

TEST_F(Player, DeallocRemovesTheVoice) {
    const uint32_t a = player(), b = player();
    ASSERT_EQ(from_url(a, "Tarn.app/tone_22050_mono.mp3"), a);
    ASSERT_EQ(from_url(b, "Tarn.app/tone_22050_mono.mp3"), b);
    send(a, "dealloc");
    ASSERT_EQ(machine.audio.voices.size(), 1u);
    // Both players loaded the same file, so the player field is what tells which voice was left.
    EXPECT_EQ(machine.audio.voices[0].player, b);
    EXPECT_EQ(send(a, "play"), 0u);
    EXPECT_EQ(f64_answer(a, "duration"), 0.0);
    // Negative zero also compares equal to 0.0 and differs only in its high word, so r1 is checked
    // by itself. It still holds the answer of the duration message above.
    EXPECT_EQ(cpu.r[1], 0u);
}

TEST_F(Player, OnlyInstanceMethodsOfTheClassItself) {
    EXPECT_NE(qvx::avaudioplayer_method("AVAudioPlayer", false, "play"), nullptr);
    EXPECT_EQ(qvx::avaudioplayer_method("AVAudioPlayer", true, "play"), nullptr);
    // The class name must match as a whole, not just by its beginning, and a selector without a
    // host method gives null too.
    EXPECT_EQ(qvx::avaudioplayer_method("AVAudioPlayerX", false, "play"), nullptr);
    EXPECT_EQ(qvx::avaudioplayer_method("AVAudioPlayer", false, "playAtTime:"), nullptr);
}

TEST(Decoder, ReasonsForWhatIsNoSound) {
    const std::string text = "hello";
    const qvx::DecodedAudio a = qvx::decode_audio_file({text.begin(), text.end()});
    // The error begins with the step that failed; the player puts this text inside the brackets of
    // its "can't decode" note.
    EXPECT_THAT(a.error, StartsWith("probe: "));
    EXPECT_TRUE(a.samples.empty());
    const qvx::DecodedAudio b = qvx::decode_audio_file(fixture_bytes("tone_44100_stereo.mp3"));
    EXPECT_EQ(b.error, "");
    // A cut file keeps what its whole frames gave.
    std::vector<uint8_t> half = fixture_bytes("tone_44100_stereo.mp3");
    // Half the bytes may end in the middle of an MP3 frame. The sample count is therefore only
    // bounded, between a quarter and all of the whole file's, and the cut end is no error.
    half.resize(half.size() / 2);
    const qvx::DecodedAudio c = qvx::decode_audio_file(half);
    EXPECT_EQ(c.error, "");
    EXPECT_LT(c.samples.size(), b.samples.size());
    EXPECT_GT(c.samples.size(), b.samples.size() / 4);
}

// The AudioToolbox functions, called with the game's registers.
class AudioCalls : public UikitTest {
protected:
    // The first four arguments go in r0 to r3 and the rest on the stack from r13 upwards. For the
    // six of AudioUnitSetProperty, the data address lies at r13 and the size at r13 + 4. Registers
    // beyond the given arguments keep what they held.
    uint32_t call(const std::string& name, std::vector<uint32_t> args) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (i < 4)
                cpu.r[i] = args[i];
            else
                put_word(cpu.r[13] + 4 * static_cast<uint32_t>(i - 4), args[i]);
        }
        EXPECT_TRUE(qvx::audio_os_function(machine, cpu, name)) << name;
        return cpu.r[0];
    }
    // The record is an AudioStreamBasicDescription of 40 bytes: the rate as a double, then eight
    // words. With 16-bit samples and one frame per packet, bytes per packet and per frame are both
    // 2 for mono and 4 for stereo.
    void put_format(uint32_t at, double rate, uint32_t channels) {
        std::memcpy(machine.mem + at, &rate, 8);
        const uint32_t words[] = {0x6C70636D, 12, 2 * channels, 1, 2 * channels, channels, 16, 0};
        for (uint32_t i = 0; i < 8; ++i) put_word(at + 8 + 4 * i, words[i]);
    }
    double f64_at(uint32_t at) const {
        double d;
        std::memcpy(&d, machine.mem + at, 8);
        return d;
    }
};

TEST_F(AudioCalls, UnitFormatsCallbackAndStart) {
    EXPECT_EQ(call("AudioComponentFindNext", {0, 0x1000}), 0xA0D10000u);
    // Cleared first, so that the handle found afterwards must have been written by the call.
    put_word(0x1100, 0);
    EXPECT_EQ(call("AudioComponentInstanceNew", {0xA0D10000, 0x1100}), 0u);
    EXPECT_EQ(word(0x1100), 0xA0D10001u);

    put_format(0x2000, 22050, 1);
    call("AudioUnitSetProperty", {0xA0D10001, 8, 1, 0, 0x2000, 40});
    // The same guest memory is used again for the second format, so the first one must have been
    // copied when it was set: input_format still has to read 22050 below.
    put_format(0x2000, 48000, 2);
    // Scope 0 sets the default format, here even with bus 3, and leaves the scope 1 format as it
    // was.
    call("AudioUnitSetProperty", {0xA0D10001, 8, 0, 3, 0x2000, 40});
    // The callback record is two words, the procedure's address and then the value handed back to
    // it on each call.
    put_word(0x2100, 0x4567);
    put_word(0x2104, 0x99);
    call("AudioUnitSetProperty", {0xA0D10001, 23, 0, 0, 0x2100, 8});
    call("AudioUnitSetProperty", {0xA0D10001, 2000, 0, 0, 0x2100, 8});  // another property: nothing
    EXPECT_THAT(machine.audio.audio_notes,
                ElementsAre("AudioUnit format (scope 1, bus 0): Format { rate: 22050.0, format_id: 1819304813, "
                            "flags: 12, bytes_per_frame: 2, channels: 1, bits: 16 }",
                            "AudioUnit format (scope 0, bus 3): Format { rate: 48000.0, format_id: 1819304813, "
                            "flags: 12, bytes_per_frame: 4, channels: 2, bits: 16 }",
                            "AudioUnit render callback 0x4567"));
    EXPECT_EQ(machine.audio.render_proc, 0x4567u);
    EXPECT_EQ(machine.audio.render_refcon, 0x99u);
    ASSERT_TRUE(machine.audio.input_format.has_value());
    EXPECT_EQ(machine.audio.input_format->rate, 22050.0);
    EXPECT_FALSE(machine.audio.output_format.has_value());
    EXPECT_EQ(machine.audio.default_format.rate, 48000.0);

    // Reading back: scope 1 its own, scope 2 falls back to the default.
    const struct {
        uint32_t scope;
        double rate;
        uint32_t channels;
    } reads[] = {{1, 22050, 1}, {2, 48000, 2}, {7, 48000, 2}};
    for (const auto& r : reads) {
        // 48 bytes are filled but the record has 40, so the word at 0x3028 shows a write that runs
        // too far. The filling also keeps an earlier round's values from passing for new ones.
        std::memset(machine.mem + 0x3000, 0xEE, 48);
        // The size word is neither the record's size nor rewritten to it: the whole format is
        // written and 0x77 stays.
        put_word(0x3100, 0x77);
        call("AudioUnitGetProperty", {0xA0D10001, 8, r.scope, 0, 0x3000, 0x3100});
        EXPECT_EQ(f64_at(0x3000), r.rate) << "scope " << r.scope;
        EXPECT_EQ(word(0x3010), 2 * r.channels) << "bytes per packet, scope " << r.scope;
        EXPECT_EQ(word(0x3014), 1u) << "frames per packet, scope " << r.scope;
        EXPECT_EQ(word(0x301C), r.channels) << "scope " << r.scope;
        EXPECT_EQ(word(0x3024), 0u) << "reserved, scope " << r.scope;
        EXPECT_EQ(word(0x3028), 0xEEEEEEEEu) << "past the record, scope " << r.scope;
        EXPECT_EQ(word(0x3100), 0x77u) << "size word, scope " << r.scope;
    }
    call("AudioUnitGetProperty", {0xA0D10001, 8, 1, 0, 0, 0x3100});  // no data: nothing

    EXPECT_FALSE(machine.audio.unit_started);
    call("AudioOutputUnitStart", {0xA0D10001});
    EXPECT_TRUE(machine.audio.unit_started);
    call("AudioOutputUnitStop", {0xA0D10001});
    EXPECT_FALSE(machine.audio.unit_started);
    // These calls have nothing to do but must report success. As r0 goes in as 0x1234, a 0
    // afterwards shows that the result was really set.
    for (const char* name : {"AudioComponentInstanceDispose", "AudioUnitInitialize", "AudioUnitUninitialize",
                             "AudioSessionInitialize", "AudioSessionSetActive", "AudioSessionSetProperty",
                             "AudioSessionAddPropertyListener"})
        EXPECT_EQ(call(name, {0x1234, 0x5678, 0x9ABC, 0xDEF0}), 0u) << name;
    // A name that is not handled here must leave the registers alone, so that its arguments are
    // still there after the refusal.
    Cpu before = cpu;
    EXPECT_FALSE(qvx::audio_os_function(machine, cpu, "AudioQueueNewOutput"));
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
}

TEST_F(AudioCalls, SessionProperties) {
    const uint32_t chou = 0x63686F75, chov = 0x63686F76, chsr = 0x63687372;
    const struct {
        uint32_t property;
        uint32_t size;  // 0xFFFFFFFF: no size word
        // The last byte of each row is the untouched filling and so marks where the write has to
        // stop. The first row is 1.0 as a float and the third 44100.0 as a double, low byte first.
        // Without a size word 4 bytes are written, and a size of 100 is cut to 16.
        std::vector<uint8_t> expected;  // the first 20 bytes at data afterwards
    } cases[] = {
        {chou, 4, {0x00, 0x00, 0x80, 0x3F, 0xEE}},
        {chov, 4, {0, 0, 0, 0, 0xEE}},
        {chsr, 8, {0, 0, 0, 0, 0x80, 0x88, 0xE5, 0x40, 0xEE}},
        {chsr, 4, {0, 0, 0, 0, 0xEE}},
        {chsr, 0xFFFFFFFF, {0, 0, 0, 0, 0xEE}},
        {0x12345678, 2, {0, 0, 0xEE}},
        {0x12345678, 0, {0xEE}},
        {0x12345678, 100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
    };
    for (const auto& c : cases) {
        std::memset(machine.mem + 0x4000, 0xEE, 32);
        const bool has_size = c.size != 0xFFFFFFFF;
        put_word(0x4100, c.size);
        EXPECT_EQ(call("AudioSessionGetProperty", {c.property, has_size ? 0x4100u : 0u, 0x4000}), 0u);
        const std::vector<uint8_t> got(machine.mem + 0x4000, machine.mem + 0x4000 + c.expected.size());
        EXPECT_EQ(got, c.expected) << std::hex << c.property << " size " << c.size;
        if (has_size) {
            // The caller's size word is left as it was, even where fewer bytes were written than
            // it asked for.
            EXPECT_EQ(word(0x4100), c.size);
        }
    }
}

}  // namespace
