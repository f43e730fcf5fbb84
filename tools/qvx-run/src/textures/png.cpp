// The project's PNG writer and reader. The writer makes the plainest valid
// file; the reader takes only what the writer and common image editors make
// for textures (8-bit RGB or RGBA, no interlacing) and reads nothing it does
// not need from files that may come from anywhere.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "textures/textures.h"

namespace qvx {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    put_u32(out, uint32_t(data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // zlib's crc32 takes at most 4 GiB a call; a file's chunks are far smaller.
    const uLong crc = crc32(0L, out.data() + type_at, uInt(out.size() - type_at));
    put_u32(out, uint32_t(crc));
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a));
    const int pb = std::abs(p - int(b));
    const int pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Inflates at most `want` bytes of the zlib stream in `in`. Output grows with
// what the stream really yields, so a header claiming a big image over a tiny
// stream costs no big allocation, and a stream that inflates to far more than
// the image needs is never inflated past it.
Result<std::vector<uint8_t>> inflate_prefix(std::span<const uint8_t> in, uint64_t want) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return make_error("cannot start the zlib decompressor");
    std::vector<uint8_t> out;
    size_t in_used = 0;
    int rc = Z_OK;
    while (out.size() < want) {
        const size_t grow = size_t(std::min<uint64_t>(want - out.size(),
                                                      std::max<uint64_t>(out.size(), 64 * 1024)));
        const size_t had = out.size();
        out.resize(had + grow);
        z.next_out = out.data() + had;
        z.avail_out = uInt(std::min<size_t>(grow, UINT_MAX));
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && in_used < in.size()) {
                const size_t n = std::min<size_t>(in.size() - in_used, UINT_MAX);
                z.next_in = const_cast<Bytef*>(in.data() + in_used);
                z.avail_in = uInt(n);
                in_used += n;
            }
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK) break;
        }
        out.resize(size_t(z.next_out - out.data()));
        if (rc != Z_OK) break;
    }
    const char* msg = z.msg;
    inflateEnd(&z);
    if (rc == Z_OK || rc == Z_STREAM_END) return out;
    // Input ran out before the stream ended: the data the image needs is missing.
    if (rc == Z_BUF_ERROR) return make_error("image data cut short");
    return make_error(fmt::format("bad image data ({})", msg ? msg : zError(rc)));
}

}  // namespace

std::vector<uint8_t> write_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    const size_t stride = size_t(width) * 4;
    std::vector<uint8_t> raw;
    if (stride > 0) {
        raw.reserve(rgba.size() + rgba.size() / stride + 1);
        for (size_t at = 0; at < rgba.size(); at += stride) {
            raw.push_back(0);
            const size_t n = std::min(stride, rgba.size() - at);
            raw.insert(raw.end(), rgba.begin() + at, rgba.begin() + at + n);
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6);
    packed.resize(packed_size);

    std::vector<uint8_t> out(kSignature.begin(), kSignature.end());
    std::vector<uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

Result<PngImage> read_png(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return make_error("not a PNG");

    std::vector<uint8_t> stream;
    bool have_header = false;
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
    // Offsets in 64 bits: a chunk length near 2^32 must neither wrap nor loop.
    const uint64_t size = bytes.size();
    for (uint64_t at = 8; size - at >= 8;) {
        const uint64_t length = get_u32(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        const uint64_t data_at = at + 8;
        if (length > size - data_at) return make_error("cut short");
        const uint8_t* data = &bytes[data_at];
        if (std::memcmp(type, "IDAT", 4) == 0) {
            stream.insert(stream.end(), data, data + length);
        } else if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length < 13) return make_error(fmt::format("IHDR of {} bytes, not 13", length));
            width = get_u32(data);
            height = get_u32(data + 4);
            depth = data[8];
            colour = data[9];
            interlace = data[12];
            have_header = true;
        }
        // The final chunk's checksum may be missing: then this ends the walk.
        at = data_at + length + 4;
        if (at > size) break;
    }
    if (!have_header) return make_error("no IHDR");
    if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6))
        return make_error(fmt::format("unsupported PNG (depth {}, colour type {}, interlace {})", depth,
                                      colour, interlace));
    if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide)
        return make_error(fmt::format("unsupported PNG size {}x{} (each side 1 to {})", width, height,
                                      kMaxPngSide));

    const size_t bpp = colour == 6 ? 4 : 3;
    const size_t stride = bpp * width;
    const uint64_t need = uint64_t(stride + 1) * height;
    auto inflated = inflate_prefix(stream, need);
    if (!inflated) return std::move(inflated).take_error();
    std::vector<uint8_t>& raw = *inflated;
    if (raw.size() < need) return make_error("image data cut short");

    // Undo the row filters in place: each row's bytes follow its filter byte.
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + y * (stride + 1) + 1;
        const uint8_t* up = y > 0 ? row - (stride + 1) : nullptr;
        switch (row[-1]) {
        case 1:
            for (size_t i = bpp; i < stride; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            break;
        case 2:
            if (up)
                for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(row[i] + up[i]);
            break;
        case 3:
            for (size_t i = 0; i < stride; ++i) {
                const unsigned a = i >= bpp ? row[i - bpp] : 0;
                const unsigned b = up ? up[i] : 0;
                row[i] = uint8_t(row[i] + (a + b) / 2);
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; ++i) {
                const uint8_t a = i >= bpp ? row[i - bpp] : 0;
                const uint8_t b = up ? up[i] : 0;
                const uint8_t c = up && i >= bpp ? up[i - bpp] : 0;
                row[i] = uint8_t(row[i] + paeth(a, b, c));
            }
            break;
        default:  // 0, and types PNG does not define, add nothing
            break;
        }
    }

    PngImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    uint8_t* dst = image.rgba.data();
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* src = raw.data() + y * (stride + 1) + 1;
        if (bpp == 4) {
            std::memcpy(dst, src, stride);
            dst += stride;
        } else {
            for (size_t x = 0; x < width; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
        }
    }
    return image;
}

}  // namespace qvx
