// Movies through Media Foundation: a source reader over a memory stream of
// the bytes, the first audio stream turned into 16-bit PCM and the first
// video stream into RGB32 by the reader's own video processing.
#include "movie_decoder.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace qvx::platform {
namespace {

// Owns one COM reference.
template <class T>
class Com {
public:
    // An empty holder is a null p_; reset(), the destructor and operator bool all treat it as a
    // normal state.
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        if (this != &other) {
            // The reference held so far is released before the other one is taken over; the
            // self-check keeps x = std::move(x) from releasing what it should keep.
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Com() { reset(); }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // For out-parameters of COM calls: the old reference is released first, since the callee
    // overwrites the pointer without looking at it. Calling out() therefore empties the holder
    // even when the COM call then fails.
    T** out() {
        reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Gives the system's text with the code behind it, or the bare code when the system knows no text.
// "Not implemented.\r\n" for 0x80004001 becomes "Not implemented (0x80004001)".
std::string hresult_text(HRESULT hr) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text != nullptr) {
        // The first call measures, the second converts. Passing n instead of -1 leaves the
        // terminating null out of the count, so out holds text alone.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
    }
    // FormatMessageW allocated this buffer itself, so it has to go back through LocalFree.
    if (text != nullptr) LocalFree(text);
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return out.empty() ? std::string(code) : out + " (" + code + ")";
}

// Media Foundation is started once for the process; a failure is kept.
HRESULT media_foundation_started() {
    // A static local is initialized once even when several threads arrive together; later callers
    // get the same result back, a failure included, with no second attempt.
    static const HRESULT started = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return MFStartup(0x20070, MFSTARTUP_FULL);
    }();
    return started;
}

// Not in every import library: taken from mfplat.dll itself.
using ByteStreamOnStream = HRESULT(WINAPI*)(IStream*, IMFByteStream**);
ByteStreamOnStream byte_stream_on_stream() {
    // The library is not freed again, so the returned function pointer stays valid.
    HMODULE module = GetModuleHandleW(L"mfplat.dll");
    if (module == nullptr) module = LoadLibraryW(L"mfplat.dll");
    if (module == nullptr) return nullptr;
    return reinterpret_cast<ByteStreamOnStream>(
        reinterpret_cast<void*>(GetProcAddress(module, "MFCreateMFByteStreamOnStream")));
}

// A source reader of one stream over the bytes; empty text on success.
std::string open_reader(const std::vector<uint8_t>& bytes, DWORD stream, bool video_processing,
                        Com<IMFSourceReader>& reader) {
    if (HRESULT hr = media_foundation_started(); FAILED(hr)) return "MFStartup: " + hresult_text(hr);
    // SHCreateMemStream takes a 32-bit length: without this check 4294967296 bytes would be cast
    // to 0.
    if (bytes.size() > 0xFFFFFFFFu) return "data too large";
    // The stream comes back as a return value that already carries a reference, so it is stored
    // straight into the holder without an AddRef.
    Com<IStream> memory;
    *memory.out() = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!memory) return "SHCreateMemStream failed";
    Com<IMFByteStream> byte_stream;
    const ByteStreamOnStream make_byte_stream = byte_stream_on_stream();
    if (make_byte_stream == nullptr) return "byte stream: " + hresult_text(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    if (HRESULT hr = make_byte_stream(memory.get(), byte_stream.out()); FAILED(hr))
        return "byte stream: " + hresult_text(hr);
    // A memory stream has no file name whose extension could tell the format, so the content type
    // is given as a hint. Failing to set it is not an error.
    Com<IMFAttributes> stream_attributes;
    if (SUCCEEDED(byte_stream->QueryInterface(IID_IMFAttributes,
                                              reinterpret_cast<void**>(stream_attributes.out()))))
        stream_attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, L"video/mp4");
    Com<IMFAttributes> attributes;
    if (HRESULT hr = MFCreateAttributes(attributes.out(), 1); FAILED(hr)) return "attributes: " + hresult_text(hr);
    if (!attributes) return "no attributes";
    // The RGB32 output that open_movie_video asks for depends on this conversion; sound is opened
    // without it.
    if (video_processing)
        if (HRESULT hr = attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1); FAILED(hr))
            return "attributes: " + hresult_text(hr);
    // The reader keeps its own reference to the byte stream, so the local holders may release
    // theirs on return.
    if (HRESULT hr = MFCreateSourceReaderFromByteStream(byte_stream.get(), attributes.get(), reader.out());
        FAILED(hr))
        return "source reader: " + hresult_text(hr);
    // Everything is deselected first, then the one wanted stream is switched on, so the reader
    // does not deliver samples of streams nobody reads.
    if (HRESULT hr = reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE); FAILED(hr))
        return "select: " + hresult_text(hr);
    if (HRESULT hr = reader->SetStreamSelection(stream, TRUE); FAILED(hr)) return "select: " + hresult_text(hr);
    return {};
}

// The sample's bytes in one piece; none when they cannot be read.
std::optional<std::vector<uint8_t>> sample_bytes(IMFSample* sample) {
    // A sample may be spread over several buffers; this call joins them into one.
    Com<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.out())) || !buffer) return std::nullopt;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length))) return std::nullopt;
    // The copy has to be made before Unlock, because data is valid only while the buffer is
    // locked.
    std::vector<uint8_t> out(data, data + length);
    buffer->Unlock();
    return out;
}

// These are special index values that the reader itself resolves to the first stream of the kind,
// so no stream has to be searched for.
constexpr DWORD kFirstAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
constexpr DWORD kFirstVideo = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// Owns the configured reader and pulls one sample per call; the position in the movie lives in the
// reader, so samples come in stream order.
class MediaFoundationVideo final : public MovieVideoSource {
public:
    explicit MediaFoundationVideo(Com<IMFSourceReader> reader) : reader_(std::move(reader)) {}

    // Blocks until the reader answers. A successful read may carry no sample, at the end of the
    // stream or at a gap, so callers must look at failed, end_of_stream and has_sample separately.
    VideoRead read_sample() override {
        VideoRead out;
        DWORD flags = 0;
        Com<IMFSample> sample;
        if (FAILED(reader_->ReadSample(kFirstVideo, 0, nullptr, &flags, nullptr, sample.out()))) {
            out.failed = true;
            return out;
        }
        out.end_of_stream = (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0;
        if (!sample) return out;
        out.has_sample = true;
        // Times are in units of 100 nanoseconds. When the sample lacks one, the field keeps its
        // initial value.
        LONGLONG value = 0;
        if (SUCCEEDED(sample->GetSampleTime(&value))) out.time = value;
        if (SUCCEEDED(sample->GetSampleDuration(&value))) out.duration = value;
        // Stays without a value when the buffer cannot be read, although has_sample is true.
        out.pixels = sample_bytes(sample.get());
        return out;
    }

private:
    Com<IMFSourceReader> reader_;
};

}  // namespace

std::optional<MovieSound> decode_movie_sound(const std::vector<uint8_t>& bytes) {
    Com<IMFSourceReader> reader;
    if (!open_reader(bytes, kFirstAudio, false, reader).empty()) return std::nullopt;
    // A partial type: rate and channel count are left open, so the decoder keeps those of the
    // source, and they are read back from the current type below.
    Com<IMFMediaType> wanted;
    if (FAILED(MFCreateMediaType(wanted.out())) || !wanted) return std::nullopt;
    if (FAILED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
        FAILED(wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) ||
        FAILED(wanted->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) ||
        FAILED(reader->SetCurrentMediaType(kFirstAudio, nullptr, wanted.get())))
        return std::nullopt;
    Com<IMFMediaType> current;
    if (FAILED(reader->GetCurrentMediaType(kFirstAudio, current.out())) || !current) return std::nullopt;
    MovieSound sound;
    UINT32 value = 0;
    sound.rate = SUCCEEDED(current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value)) ? value : 44100;
    sound.channels = SUCCEEDED(current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value)) ? value : 2;
    // A read error ends the loop like the end of the stream does, and the samples decoded up to
    // then are kept.
    for (;;) {
        DWORD flags = 0;
        Com<IMFSample> sample;
        if (FAILED(reader->ReadSample(kFirstAudio, 0, nullptr, &flags, nullptr, sample.out()))) break;
        if (sample) {
            if (std::optional<std::vector<uint8_t>> data = sample_bytes(sample.get())) {
                // Counts whole 16-bit values; an odd last byte is dropped. 4097 bytes give 2048
                // values, and 4096 bytes are copied.
                const size_t values = data->size() / 2;
                const size_t old = sound.samples.size();
                sound.samples.resize(old + values);
                std::memcpy(sound.samples.data() + old, data->data(), values * 2);
            }
        }
        // Tested after the sample is stored, so data that arrives together with the end flag is
        // not lost.
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
    }
    if (sound.samples.empty()) return std::nullopt;
    return sound;
}

// Sets up the reader and reports the frame layout, but decodes nothing itself; the frames come
// later through source. On failure error is filled in and source is not set.
OpenedMovieVideo open_movie_video(const std::vector<uint8_t>& bytes) {
    OpenedMovieVideo out;
    Com<IMFSourceReader> reader;
    if (std::string e = open_reader(bytes, kFirstVideo, true, reader); !e.empty()) {
        out.error = std::move(e);
        return out;
    }
    Com<IMFMediaType> wanted;
    if (HRESULT hr = MFCreateMediaType(wanted.out()); FAILED(hr) || !wanted) {
        // E_POINTER stands for a call that reports success but delivers no object.
        out.error = "media type: " + hresult_text(FAILED(hr) ? hr : E_POINTER);
        return out;
    }
    if (HRESULT hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video); FAILED(hr)) {
        out.error = hresult_text(hr);
        return out;
    }
    if (HRESULT hr = wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32); FAILED(hr)) {
        out.error = hresult_text(hr);
        return out;
    }
    if (HRESULT hr = reader->SetCurrentMediaType(kFirstVideo, nullptr, wanted.get()); FAILED(hr)) {
        out.error = "RGB32 output: " + hresult_text(hr);
        return out;
    }
    Com<IMFMediaType> current;
    if (HRESULT hr = reader->GetCurrentMediaType(kFirstVideo, current.out()); FAILED(hr)) {
        out.error = hresult_text(hr);
        return out;
    }
    // Width and height come packed in one 64-bit value, width in the upper half:
    // 0x00000500000002D0 is 1280 by 720.
    UINT64 size = 0;
    if (HRESULT hr = current->GetUINT64(MF_MT_FRAME_SIZE, &size); FAILED(hr)) {
        out.error = "frame size: " + hresult_text(hr);
        return out;
    }
    out.width = static_cast<uint32_t>(size >> 32);
    out.height = static_cast<uint32_t>(size & 0xFFFFFFFFu);
    // The attribute is stored unsigned but means a signed number; a negative stride marks rows
    // stored bottom-up. Without it, rows are taken as tightly packed at 4 bytes a pixel, so a
    // width of 640 gives 2560.
    UINT32 stride = 0;
    out.stride = SUCCEEDED(current->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) ? static_cast<int32_t>(stride)
                                                                               : static_cast<int32_t>(out.width * 4);
    out.source = std::make_unique<MediaFoundationVideo>(std::move(reader));
    return out;
}

}  // namespace qvx::platform
