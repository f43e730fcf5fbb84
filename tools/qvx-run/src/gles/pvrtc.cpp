#include "gles/pvrtc.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

// PVRTC 1 in brief. The data is a sequence of 64-bit blocks in Morton order, each
// a little-endian modulation word followed by a little-endian colour word. A
// block covers 4 x 4 pixels (4 bits per pixel) or 8 x 4 (2 bits per pixel) and
// carries two colours, A (low half of the colour word, bit 0 being the block's
// mode flag) and B (high half). The A colours of all blocks form a
// low-resolution image whose samples sit on the block centres; it is upscaled
// bilinearly, wrapping around at the edges, and so is the B image. Each pixel
// then mixes its upscaled A and B by its modulation weight out of 8.
//
// Precision: the colours are widened to 5 bits per channel and 4 bits of alpha as
// the format defines, then to 8 bits by bit replication. Filtering and mixing
// keep every bit and round once at the end, to nearest.

namespace qvx {

namespace {

struct Colour {
    int r, g, b, a;
};

int widen5(int v5) { return (v5 << 3) | (v5 >> 2); }
int widen4(int v4) { return (v4 << 4) | v4; }

// A 15-bit colour half: opaque when its top bit is set (RGB 5:5:5, or 5:5:4 for
// colour A), else translucent (ARGB 3:4:4:4, or 3:4:4:3 for colour A).
// `a_colour` says the half is colour A, whose lowest bit is the mode flag.
Colour colour_half(uint32_t half, bool a_colour) {
    int r5, g5, b5, a4;
    if (half & 0x8000) {
        r5 = (half >> 10) & 31;
        g5 = (half >> 5) & 31;
        if (a_colour) {
            int b4 = (half >> 1) & 15;
            b5 = (b4 << 1) | (b4 >> 3);
        } else {
            b5 = half & 31;
        }
        a4 = 15;
    } else {
        // Three bits of alpha gain a zero bit, so a translucent colour is never opaque.
        a4 = ((half >> 12) & 7) << 1;
        int r4 = (half >> 8) & 15;
        int g4 = (half >> 4) & 15;
        r5 = (r4 << 1) | (r4 >> 3);
        g5 = (g4 << 1) | (g4 >> 3);
        if (a_colour) {
            int b3 = (half >> 1) & 7;
            b5 = (b3 << 2) | (b3 >> 1);
        } else {
            int b4 = half & 15;
            b5 = (b4 << 1) | (b4 >> 3);
        }
    }
    return {widen5(r5), widen5(g5), widen5(b5), widen4(a4)};
}

// Index of block (x, y) in the data: the bits of x and y interleaved, y in the
// lower bit of each pair, over as many bits as the shorter side of the block grid
// needs; the remaining bits of the longer side's coordinate go on top.
uint64_t morton_index(uint32_t x, uint32_t y, uint32_t blocks_x, uint32_t blocks_y) {
    uint32_t shorter = std::min(blocks_x, blocks_y);
    uint64_t index = 0;
    int pairs = 0;
    for (uint32_t bit = 1; bit < shorter; bit <<= 1, ++pairs) {
        if (y & bit) index |= uint64_t{1} << (2 * pairs);
        if (x & bit) index |= uint64_t{2} << (2 * pairs);
    }
    uint64_t rest = (blocks_x >= blocks_y ? x : y) >> pairs;
    return index | (rest << (2 * pairs));
}

uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Block {
    Colour a, b;
    uint32_t modulation;
    bool mode;  // punch-through at 4 bits, interpolated modulation at 2 bits
};

// Modulation weights out of 8 of the 2-bit values.
constexpr uint8_t kStandardWeights[4] = {0, 3, 5, 8};
constexpr uint8_t kPunchThroughWeights[4] = {0, 4, 4, 8};
constexpr uint8_t kUnset = 0xFF;

enum class Fill : uint8_t { Both, Horizontal, Vertical };

struct Grid {
    bool two_bpp;
    int block_w, block_h;  // pixels a block covers
    uint32_t blocks_x, blocks_y;
    size_t width, height;  // pixels: whole blocks
    std::vector<Block> blocks;  // row by row
    std::vector<uint8_t> weight;  // per pixel, out of 8
    std::vector<uint8_t> transparent;  // per pixel, 4-bit punch-through only
};

Grid read_blocks(const uint8_t* data, int64_t data_size, bool two_bpp, int32_t padded_width,
                 int32_t padded_height) {
    Grid g;
    g.two_bpp = two_bpp;
    g.block_w = two_bpp ? 8 : 4;
    g.block_h = 4;
    g.blocks_x = static_cast<uint32_t>((padded_width + g.block_w - 1) / g.block_w);
    g.blocks_y = static_cast<uint32_t>((padded_height + g.block_h - 1) / g.block_h);
    g.width = size_t{g.blocks_x} * g.block_w;
    g.height = size_t{g.blocks_y} * g.block_h;
    uint64_t blocks_in_data = static_cast<uint64_t>(std::max<int64_t>(data_size, 0)) / 8;
    g.blocks.resize(size_t{g.blocks_x} * g.blocks_y);
    for (uint32_t by = 0; by < g.blocks_y; ++by) {
        for (uint32_t bx = 0; bx < g.blocks_x; ++bx) {
            uint64_t index = morton_index(bx, by, g.blocks_x, g.blocks_y);
            uint32_t modulation = 0, colour = 0;
            if (index < blocks_in_data) {
                modulation = read_le32(data + index * 8);
                colour = read_le32(data + index * 8 + 4);
            }
            g.blocks[size_t{by} * g.blocks_x + bx] = {colour_half(colour & 0xFFFF, true),
                                                      colour_half(colour >> 16, false), modulation,
                                                      (colour & 1) != 0};
        }
    }
    return g;
}

void modulation_4bpp(Grid& g) {
    g.weight.assign(g.width * g.height, 0);
    g.transparent.assign(g.width * g.height, 0);
    for (uint32_t by = 0; by < g.blocks_y; ++by) {
        for (uint32_t bx = 0; bx < g.blocks_x; ++bx) {
            const Block& block = g.blocks[size_t{by} * g.blocks_x + bx];
            const uint8_t* table = block.mode ? kPunchThroughWeights : kStandardWeights;
            for (int py = 0; py < 4; ++py) {
                size_t row = (size_t{by} * 4 + py) * g.width + size_t{bx} * 4;
                for (int px = 0; px < 4; ++px) {
                    unsigned value = (block.modulation >> (2 * (py * 4 + px))) & 3;
                    g.weight[row + px] = table[value];
                    g.transparent[row + px] = block.mode && value == 2;
                }
            }
        }
    }
}

// At 2 bits a block either gives every pixel one bit (A or B), or, in its
// interpolated mode, gives 2-bit values to the pixels where x + y is even and
// fills each other pixel from its stored neighbours. There the lowest bit of the
// first value says whether the fill averages all four neighbours (0) or only two
// (1); in that case the lowest bit of the value at (4, 2) picks the vertical (1)
// or horizontal (0) pair. A value that gave up its lowest bit repeats its top one.
void modulation_2bpp(Grid& g) {
    g.weight.assign(g.width * g.height, kUnset);
    std::vector<Fill> fill(g.blocks.size(), Fill::Both);
    for (uint32_t by = 0; by < g.blocks_y; ++by) {
        for (uint32_t bx = 0; bx < g.blocks_x; ++bx) {
            size_t b = size_t{by} * g.blocks_x + bx;
            const Block& block = g.blocks[b];
            uint32_t bits = block.modulation;
            size_t origin = size_t{by} * 4 * g.width + size_t{bx} * 8;
            if (!block.mode) {
                for (int i = 0; i < 32; ++i)
                    g.weight[origin + (i / 8) * g.width + i % 8] = (bits >> i) & 1 ? 8 : 0;
                continue;
            }
            if (bits & 1) {
                fill[b] = (bits >> 20) & 1 ? Fill::Vertical : Fill::Horizontal;
                bits = (bits & ~(uint32_t{1} << 20)) | ((bits >> 21) & 1) << 20;
            }
            bits = (bits & ~uint32_t{1}) | ((bits >> 1) & 1);
            for (int py = 0; py < 4; ++py) {
                for (int px = py & 1; px < 8; px += 2) {
                    g.weight[origin + py * g.width + px] = kStandardWeights[bits & 3];
                    bits >>= 2;
                }
            }
        }
    }
    // The fill reads neighbours, possibly in other blocks, after every stored value is in.
    std::vector<uint8_t> stored = g.weight;
    auto at = [&](size_t x, size_t y) { return stored[y * g.width + x]; };
    for (size_t y = 0; y < g.height; ++y) {
        size_t up = (y + g.height - 1) % g.height, down = (y + 1) % g.height;
        for (size_t x = 0; x < g.width; ++x) {
            if (stored[y * g.width + x] != kUnset) continue;
            size_t left = (x + g.width - 1) % g.width, right = (x + 1) % g.width;
            int sum;
            switch (fill[(y / 4) * g.blocks_x + x / 8]) {
            case Fill::Both:
                sum = at(left, y) + at(right, y) + at(x, up) + at(x, down);
                g.weight[y * g.width + x] = static_cast<uint8_t>((sum + 2) / 4);
                break;
            case Fill::Horizontal:
                sum = at(left, y) + at(right, y);
                g.weight[y * g.width + x] = static_cast<uint8_t>((sum + 1) / 2);
                break;
            case Fill::Vertical:
                sum = at(x, up) + at(x, down);
                g.weight[y * g.width + x] = static_cast<uint8_t>((sum + 1) / 2);
                break;
            }
        }
    }
}

// The lower of the two block centres a pixel lies between, with the pixel's
// distance past it.
struct Span {
    uint32_t first, second;
    int offset;
};

Span span(size_t pixel, int block_size, uint32_t blocks) {
    int64_t from_centre = static_cast<int64_t>(pixel) - block_size / 2;
    int64_t first = from_centre >= 0 ? from_centre / block_size : -1;
    int offset = static_cast<int>(from_centre - first * block_size);
    uint32_t wrapped = static_cast<uint32_t>((first + blocks) % blocks);
    return {wrapped, (wrapped + 1) % blocks, offset};
}

}  // namespace

int64_t pvrtc_data_size(int64_t width, int64_t height, bool two_bits_per_pixel) {
    int64_t w = std::max<int64_t>(width, two_bits_per_pixel ? 16 : 8);
    int64_t h = std::max<int64_t>(height, 8);
    int64_t per_byte = two_bits_per_pixel ? 4 : 2;
    return (w * h + per_byte - 1) / per_byte;
}

Result<std::vector<uint8_t>> decode_pvrtc(const uint8_t* data, int64_t image_size,
                                          bool two_bits_per_pixel, int32_t width, int32_t height) {
    if (width < 0 || height < 0)
        return make_error(fmt::format("assertion failed: PVRTC width >= 0 && height >= 0 ({} x {})",
                                      width, height));
    int64_t expected = pvrtc_data_size(width, height, two_bits_per_pixel);
    if (image_size != expected)
        return make_error(fmt::format(
            "assertion failed: imageSize == PVRTC data size (left: {}, right: {})", image_size,
            expected));

    Grid g = read_blocks(data, image_size, two_bits_per_pixel,
                         std::max(width, two_bits_per_pixel ? 16 : 8), std::max(height, 8));
    if (two_bits_per_pixel)
        modulation_2bpp(g);
    else
        modulation_4bpp(g);

    // Filter weights add up to a block's area (16 or 32), modulation weights to 8.
    const int shift = two_bits_per_pixel ? 8 : 7;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    std::vector<Span> columns(static_cast<size_t>(width));
    for (size_t x = 0; x < columns.size(); ++x) columns[x] = span(x, g.block_w, g.blocks_x);
    for (size_t y = 0; y < size_t(height); ++y) {
        Span sy = span(y, g.block_h, g.blocks_y);
        const Block* top = &g.blocks[size_t{sy.first} * g.blocks_x];
        const Block* bottom = &g.blocks[size_t{sy.second} * g.blocks_x];
        for (size_t x = 0; x < size_t(width); ++x) {
            const Span& sx = columns[x];
            const Block* corner[4] = {&top[sx.first], &top[sx.second], &bottom[sx.first],
                                      &bottom[sx.second]};
            const int fx = sx.offset, fy = sy.offset;
            const int w[4] = {(g.block_w - fx) * (g.block_h - fy), fx * (g.block_h - fy),
                              (g.block_w - fx) * fy, fx * fy};
            Colour a{0, 0, 0, 0}, b{0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                a.r += w[i] * corner[i]->a.r;
                a.g += w[i] * corner[i]->a.g;
                a.b += w[i] * corner[i]->a.b;
                a.a += w[i] * corner[i]->a.a;
                b.r += w[i] * corner[i]->b.r;
                b.g += w[i] * corner[i]->b.g;
                b.b += w[i] * corner[i]->b.b;
                b.a += w[i] * corner[i]->b.a;
            }
            size_t p = y * g.width + x;
            int m = g.weight[p];
            auto mix = [&](int from_a, int from_b) {
                return static_cast<uint8_t>((from_a * (8 - m) + from_b * m + (1 << (shift - 1))) >>
                                            shift);
            };
            uint8_t* o = &out[(y * size_t(width) + x) * 4];
            o[0] = mix(a.r, b.r);
            o[1] = mix(a.g, b.g);
            o[2] = mix(a.b, b.b);
            o[3] = !g.transparent.empty() && g.transparent[p] ? 0 : mix(a.a, b.a);
        }
    }
    return out;
}

}  // namespace qvx
