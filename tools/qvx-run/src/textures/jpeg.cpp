/*
 * Decodes a JPEG held in memory into tightly packed RGB bytes through the TurboJPEG API. The
 * header is read first, so the size and colour space are judged before the pixel buffer is
 * allocated; the same handle then decodes the whole picture. Failures found on the way come back
 * as error results, and the handle is released on every return path.
 */
#include "textures/jpeg.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

namespace qvx {
namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using DecoderHandle = std::unique_ptr<void, HandleCloser>;

std::string decoder_text(tjhandle handle) {
    const char* text = tjGetErrorStr2(handle);
    return text && *text ? std::string(text) : std::string("undecodable picture");
}

}  // namespace

Result<RgbImage> read_rgb_jpeg(std::span<const uint8_t> jpeg) {
    if (jpeg.empty()) return make_error("no picture");
    DecoderHandle handle(tjInitDecompress());
    if (!handle) return make_error(decoder_text(nullptr));
    // The decoder only reads through this pointer.
    auto* data = const_cast<unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
        return make_error(decoder_text(handle.get()));
    if (width <= 0 || height <= 0) return make_error("no picture");
    if (colorspace != TJCS_RGB && colorspace != TJCS_YCbCr) return make_error("not an RGB picture");
    // Both sides are widened to 64 bits before the product, which could overflow an int; 4096 x
    // 4096 is exactly the limit and still passes.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxJpegPixels)
        return make_error("picture too large");

    RgbImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (tjDecompress2(handle.get(), data, size, image.pixels.data(), width, width * 3, height, TJPF_RGB, 0) != 0)
        return make_error(decoder_text(handle.get()));
    return image;
}

}  // namespace qvx
