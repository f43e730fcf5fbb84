/*
 * Reads the window's back buffer into memory and turns such a frame into a BMP file on disk. The
 * two steps meet in gfx.captured_frame, which the write empties, so each capture serves one file.
 * Pixels are read blue first and bottom row first, the order BMP stores them in, so building the
 * file only adds a header and row padding.
 */
#include "render/screenshot.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform.h"
#include "gles/gl2_functions.h"
#include "render/window.h"

namespace qvx {

namespace {

// BMP fields are little-endian; writing byte by byte gives that order on any host.
void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CapturedFrame capture_back_buffer(Gfx& gfx, uint32_t width, uint32_t height) {
    CapturedFrame frame{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    const std::unique_ptr<GLES> gles = gles_context(gfx);
    const GL2Functions& gl = gl2();
    GLint framebuffer = 0, pack_alignment = 4;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    gl.glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
    // Framebuffer 0 is the window. The previous binding is put back below so that drawing code
    // does not notice the capture.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glReadBuffer(GL_BACK);
    // Rows must be packed without gaps to fit the buffer: at alignment 4, a row of 5 pixels would
    // take 16 bytes instead of 15 and the read would run past the end.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGR, GL_UNSIGNED_BYTE,
                    frame.pixels.data());
    gl.glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    return frame;
}

std::vector<uint8_t> bmp_file(const CapturedFrame& frame) {
    const size_t row = size_t{frame.width} * 3;
    // Rounds up to a multiple of 4: 15 bytes become 16.
    const size_t padded = (row + 3) / 4 * 4;
    const size_t image = padded * frame.height;
    std::vector<uint8_t> out(54 + image, 0);
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out, 2, static_cast<uint32_t>(54 + image));
    put_u32(out, 10, 54);
    put_u32(out, 14, 40);
    put_u32(out, 18, frame.width);
    // A positive height marks the rows as stored bottom-up.
    put_u32(out, 22, frame.height);
    put_u16(out, 26, 1);
    put_u16(out, 28, 24);
    put_u32(out, 34, static_cast<uint32_t>(image));
    put_u32(out, 38, 2835);  // 72 dpi
    put_u32(out, 42, 2835);
    // Stops at the last complete row, so a short pixel buffer leaves the remaining rows black.
    for (size_t y = 0; y < frame.height && (y + 1) * row <= frame.pixels.size(); ++y)
        std::memcpy(out.data() + 54 + y * padded, frame.pixels.data() + y * row, row);
    return out;
}

Status write_screenshot_bmp(Gfx& gfx, const std::filesystem::path& path) {
    // The frame is taken out before the file is opened, so it is gone even if writing fails.
    std::optional<CapturedFrame> frame = std::exchange(gfx.captured_frame, std::nullopt);
    if (!frame) return make_error("no frame was captured for this screenshot");
    const std::vector<uint8_t> bytes = bmp_file(*frame);
    std::FILE* file = platform::open_file(path, "wb");
    if (file == nullptr) return make_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Saved before fclose, which may change errno.
    const int write_error = written == bytes.size() ? 0 : errno;
    const bool closed = std::fclose(file) == 0;
    if (write_error != 0 || written != bytes.size())
        return make_error(fmt::format("{}: {}", path.string(), std::strerror(write_error != 0 ? write_error : EIO)));
    if (!closed) return make_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return ok_status();
}

}  // namespace qvx
