// Movies through FFmpeg's libraries: the MP4 demuxer reads the bytes through
// an AVIOContext of our own over memory, libswresample turns the sound into
// interleaved 16-bit samples and libswscale the pictures into B, G, R, X.
#include "movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvx::platform {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
// The unit of the times in VideoRead. A timestamp of 3000 in a stream that counts 1/90000 s
// becomes 3000 x 10,000,000 / 90,000, rounded to 333,333.
constexpr AVRational kHundredNanoseconds = {1, 10'000'000};

// The reasons carry FFmpeg's error texts; its own log would only repeat them
// on standard error.
void quiet_log() {
    // The level is global to FFmpeg in this process; the static initializer sets it once, even
    // when several threads open movies.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The movie's bytes as a seekable stream.
struct MemoryStream {
    // Borrowed, not owned.
    const uint8_t* data = nullptr;
    int64_t size = 0;
    // The next byte to read; seek_memory keeps it between 0 and size, both included.
    int64_t position = 0;
};

// FFmpeg's read callback. With 100 bytes and position 90, a request for 32 gives 10, and the next
// one gives AVERROR_EOF; the end needs that code because FFmpeg does not expect a return of 0
// here.
int read_memory(void* opaque, uint8_t* buffer, int count) {
    auto* s = static_cast<MemoryStream*>(opaque);
    const int64_t left = s->size - s->position;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, count));
    std::memcpy(buffer, s->data + s->position, static_cast<size_t>(n));
    s->position += n;
    return n;
}

// FFmpeg's seek callback. AVSEEK_SIZE only asks for the length and must not move the position;
// AVSEEK_FORCE is a flag added to whence, so it is masked off first.
int64_t seek_memory(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(opaque);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return s->size;
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = s->position; break;
        case SEEK_END: base = s->size; break;
        default: return AVERROR(EINVAL);
    }
    // Subtracting keeps a huge offset from overflowing the sum. With size 100 and base 90, an
    // offset of 10 lands on the end and is allowed, 11 is refused, and so is -91.
    if (offset > s->size - base || base + offset < 0) return AVERROR(EINVAL);
    s->position = base + offset;
    return s->position;
}

// FFmpeg's free functions take the pointer's address and null it; here that is only the deleter's
// own copy. sws_freeContext below takes the pointer itself.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// One stream of a movie in memory, opened with its decoder. The bytes must
// outlive it.
class StreamReader {
public:
    ~StreamReader() {
        // The decoder goes first, then the demuxer, and last the I/O context the demuxer reads
        // through. Closing a format with custom I/O leaves that context alone, so it is freed
        // here. Its buffer is taken from io_ because FFmpeg may have replaced the one allocated in
        // open.
        codec_.reset();
        if (format_ != nullptr) avformat_close_input(&format_);
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    // Empty on success, else the reason.
    std::string open(const uint8_t* data, size_t size, AVMediaType type) {
        // Call this once per reader. Reasons start with "source reader" while the container is
        // being opened and with "select" once a stream and its decoder are being set up. A failure
        // may leave some members set; the destructor frees those that exist.
        quiet_log();
        memory_ = {data, static_cast<int64_t>(size), 0};
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (buffer == nullptr) return "source reader: " + error_text(AVERROR(ENOMEM));
        // FFmpeg keeps the address of memory_, so the reader must stay in place while io_ exists.
        // The 0 and the null callback make the stream read-only.
        io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &memory_, read_memory, nullptr, seek_memory);
        if (io_ == nullptr) {
            // Nothing owns the buffer until io_ exists, so it is freed by hand.
            av_free(buffer);
            return "source reader: " + error_text(AVERROR(ENOMEM));
        }
        format_ = avformat_alloc_context();
        if (format_ == nullptr) return "source reader: " + error_text(AVERROR(ENOMEM));
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // avformat_open_input frees the context itself on a failure.
        if (int r = avformat_open_input(&format_, nullptr, av_find_input_format("mp4"), nullptr); r < 0)
            return "source reader: " + error_text(r);
        if (int r = avformat_find_stream_info(format_, nullptr); r < 0) return "source reader: " + error_text(r);

        // This comes after the probing, which looks at all streams. From here the demuxer may drop
        // the packets of streams that are not wanted; only the chosen one is switched back on
        // below.
        for (unsigned i = 0; i < format_->nb_streams; ++i) format_->streams[i]->discard = AVDISCARD_ALL;
        // The test on stream_ ends the search at the first stream of the wanted type.
        for (unsigned i = 0; i < format_->nb_streams && stream_ < 0; ++i)
            if (format_->streams[i]->codecpar->codec_type == type) stream_ = static_cast<int>(i);
        if (stream_ < 0) return "select: " + error_text(AVERROR_STREAM_NOT_FOUND);
        AVStream* stream = format_->streams[stream_];
        stream->discard = AVDISCARD_DEFAULT;

        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (decoder == nullptr) return "select: " + error_text(AVERROR_DECODER_NOT_FOUND);
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_) return "select: " + error_text(AVERROR(ENOMEM));
        if (int r = avcodec_parameters_to_context(codec_.get(), stream->codecpar); r < 0)
            return "select: " + error_text(r);
        // Tells the decoder in which unit the packets' times are counted.
        codec_->pkt_timebase = stream->time_base;
        if (int r = avcodec_open2(codec_.get(), decoder, nullptr); r < 0) return "select: " + error_text(r);
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) return "select: " + error_text(AVERROR(ENOMEM));
        return {};
    }

    // The next decoded frame of the stream into frame(): 0, AVERROR_EOF at
    // the end, or another error when reading failed. Packets the decoder
    // refuses are skipped.
    int next_frame() {
        for (;;) {
            // The decoder is asked before a packet is read, because one packet may give several
            // frames or none. AVERROR(EAGAIN) means that it needs more input.
            const int r = avcodec_receive_frame(codec_.get(), frame_.get());
            if (r == 0 || r == AVERROR_EOF) return r;
            if (r != AVERROR(EAGAIN)) return r;
            // No more input can follow a flush, so a decoder that still asks for some is treated
            // as finished.
            if (flushed_) return AVERROR_EOF;
            const int read = av_read_frame(format_, packet_.get());
            if (read < 0) {
                // The end of the data, or a cut in it: what the decoder holds still comes out.
                avcodec_send_packet(codec_.get(), nullptr);
                flushed_ = true;
                continue;
            }
            if (packet_->stream_index == stream_) avcodec_send_packet(codec_.get(), packet_.get());
            // The packet is reused for each read, so its data is released whether or not it was
            // sent; the decoder keeps its own reference to what it needs.
            av_packet_unref(packet_.get());
        }
    }

    // These three are for use after open has succeeded. The frame's contents last until the
    // following next_frame call.
    AVCodecContext* codec() const { return codec_.get(); }
    AVFrame* frame() const { return frame_.get(); }
    AVStream* stream() const { return format_->streams[stream_]; }

private:
    MemoryStream memory_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    int stream_ = -1;
    bool flushed_ = false;
};

// Holds its own copy of the movie, because pictures are decoded on demand long after the caller's
// bytes may be gone.
class FfmpegVideoSource final : public MovieVideoSource {
public:
    explicit FfmpegVideoSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // The size found here is fixed for the whole stream: convert measures each frame against it.
    // On an error width and height are left untouched.
    std::string open(uint32_t& width, uint32_t& height) {
        if (std::string e = reader_.open(bytes_.data(), bytes_.size(), AVMEDIA_TYPE_VIDEO); !e.empty()) return e;
        const AVCodecContext* c = reader_.codec();
        if (c->width <= 0 || c->height <= 0) return "frame size: " + error_text(AVERROR_INVALIDDATA);
        if (c->pix_fmt == AV_PIX_FMT_NONE || !sws_isSupportedInput(c->pix_fmt))
            return "RGB32 output: " + error_text(AVERROR_PATCHWELCOME);
        width_ = width = static_cast<uint32_t>(c->width);
        height_ = height = static_cast<uint32_t>(c->height);
        return {};
    }

    // A frame that was decoded but cannot be converted still counts as a sample: it keeps its
    // times and only pixels stays empty, so the stream goes on.
    VideoRead read_sample() override {
        VideoRead out;
        const int r = reader_.next_frame();
        if (r == AVERROR_EOF) {
            out.end_of_stream = true;
            return out;
        }
        if (r < 0) {
            out.failed = true;
            return out;
        }
        const AVFrame* f = reader_.frame();
        out.has_sample = true;
        const AVRational base = reader_.stream()->time_base;
        if (f->best_effort_timestamp != AV_NOPTS_VALUE)
            out.time = av_rescale_q(f->best_effort_timestamp, base, kHundredNanoseconds);
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t duration = f->duration;
#else
        const int64_t duration = f->pkt_duration;
#endif
        // A duration of 0 means that it is not known, so it is left out.
        if (duration > 0) out.duration = av_rescale_q(duration, base, kHundredNanoseconds);
        out.pixels = convert(f);
        return out;
    }

private:
    // The picture as rows of width x 4 bytes, top row first; none when it
    // cannot be converted (a frame of another size or format than the stream's).
    std::optional<std::vector<uint8_t>> convert(const AVFrame* f) {
        // The buffer below is sized for the stream's dimensions, and a larger frame would be
        // written past its end.
        if (f->width != static_cast<int>(width_) || f->height != static_cast<int>(height_)) return std::nullopt;
        const auto format = static_cast<AVPixelFormat>(f->format);
        // The call takes over the old context and either returns it or frees it and makes another.
        // It is released first so that scaler_ cannot free it a second time.
        scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height, format, f->width, f->height,
                                           AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) return std::nullopt;
        // For 640 x 360 this is 921,600 bytes, in rows of 2560 without padding.
        std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
        uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(width_ * 4), 0, 0, 0};
        if (sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, planes, strides) != f->height)
            return std::nullopt;
        return pixels;
    }

    std::vector<uint8_t> bytes_;  // before reader_, which reads them until it ends
    StreamReader reader_;
    std::unique_ptr<SwsContext, SwsFree> scaler_;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace

// Decodes the first audio stream to its end in one call, so the reader can borrow the caller's
// bytes. The channel count stays the track's own; the converter changes the sample format, and the
// rate where a frame's differs from the track's.
std::optional<MovieSound> decode_movie_sound(const std::vector<uint8_t>& bytes) {
    StreamReader reader;
    if (!reader.open(bytes.data(), bytes.size(), AVMEDIA_TYPE_AUDIO).empty()) return std::nullopt;
    AVCodecContext* c = reader.codec();
    MovieSound sound;
    sound.rate = c->sample_rate > 0 ? static_cast<uint32_t>(c->sample_rate) : 44100;
    sound.channels = c->ch_layout.nb_channels > 0 ? static_cast<uint32_t>(c->ch_layout.nb_channels) : 2;

    AVChannelLayout in_layout{};
    // Some streams give a channel count but no speaker positions. The converter needs a layout, so
    // the usual one for that count is used, such as stereo for 2.
    if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || c->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in_layout, static_cast<int>(sound.channels));
    else if (av_channel_layout_copy(&in_layout, &c->ch_layout) < 0)
        return std::nullopt;
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, static_cast<int>(sound.channels));

    std::unique_ptr<SwrContext, SwrFree> resampler;
    AVSampleFormat in_format = AV_SAMPLE_FMT_NONE;
    int in_rate = 0;
    std::vector<uint8_t> chunk;
    for (;;) {
        const int r = reader.next_frame();
        // The end and a read error both stop here, and the sound decoded so far is kept.
        if (r < 0) break;
        const AVFrame* f = reader.frame();
        if (f->nb_samples <= 0) continue;
        // The converter follows the decoder's frames, which may change format midway.
        if (!resampler || f->format != in_format || f->sample_rate != in_rate) {
            SwrContext* s = nullptr;
            in_format = static_cast<AVSampleFormat>(f->format);
            in_rate = f->sample_rate > 0 ? f->sample_rate : static_cast<int>(sound.rate);
            if (swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_S16, static_cast<int>(sound.rate), &in_layout,
                                    in_format, in_rate, 0, nullptr) < 0 ||
                swr_init(s) < 0) {
                // This frame's sound is skipped. With no resampler left, the next frame tries the
                // setup again.
                swr_free(&s);
                resampler.reset();
                continue;
            }
            resampler.reset(s);
        }
        // An upper bound in samples per channel, including what the converter holds from earlier
        // frames; the real number is got.
        const int room = swr_get_out_samples(resampler.get(), f->nb_samples);
        if (room <= 0) continue;
        // Two bytes per value: a room of 1024 in stereo takes 4096 bytes.
        chunk.resize(static_cast<size_t>(room) * sound.channels * 2);
        // Interleaved output has a single plane, so the address of one pointer is enough.
        uint8_t* out = chunk.data();
        const int got = swr_convert(resampler.get(), &out, room, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got <= 0) continue;
        // got counts per channel: 1024 in stereo are 2048 values.
        const size_t values = static_cast<size_t>(got) * sound.channels;
        const size_t old = sound.samples.size();
        sound.samples.resize(old + values);
        std::memcpy(sound.samples.data() + old, chunk.data(), values * 2);
    }
    if (resampler) {
        // What the converter still holds.
        const int room = swr_get_out_samples(resampler.get(), 0);
        if (room > 0) {
            chunk.resize(static_cast<size_t>(room) * sound.channels * 2);
            uint8_t* out = chunk.data();
            // Null input asks the converter to give out its remaining samples.
            const int got = swr_convert(resampler.get(), &out, room, nullptr, 0);
            if (got > 0) {
                const size_t values = static_cast<size_t>(got) * sound.channels;
                const size_t old = sound.samples.size();
                sound.samples.resize(old + values);
                std::memcpy(sound.samples.data() + old, chunk.data(), values * 2);
            }
        }
    }
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (sound.samples.empty()) return std::nullopt;
    return sound;
}

OpenedMovieVideo open_movie_video(const std::vector<uint8_t>& bytes) {
    OpenedMovieVideo out;
    // The constructor takes the vector by value, so this copies the movie.
    auto source = std::make_unique<FfmpegVideoSource>(bytes);
    if (std::string e = source->open(out.width, out.height); !e.empty()) {
        out.error = std::move(e);
        out.width = out.height = 0;
        return out;
    }
    // Positive, because convert writes the top row first.
    out.stride = static_cast<int32_t>(out.width * 4);
    out.source = std::move(source);
    return out;
}

}  // namespace qvx::platform
