#include "pvrtc_reference.h"

#include <algorithm>
#include <cstdlib>

namespace qvx::testing {

namespace {

// Bits hi..lo of a word.
uint32_t field(uint64_t word, int hi, int lo) {
    return static_cast<uint32_t>((word >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1));
}

// Widens an n-bit value to m bits by repeating its bit pattern.
int repeat_bits(uint32_t value, int n, int m) {
    int out = 0;
    for (int i = 0; i < m; ++i) {
        int source_bit = n - 1 - (i % n);  // walk the pattern from its top bit
        out = (out << 1) | ((value >> source_bit) & 1);
    }
    return out;
}

struct Texture {
    const std::vector<uint8_t>& data;
    bool two_bpp;
    int block_w, block_h, blocks_x, blocks_y;
};

// Morton position of a block: a wide grid is a row of squares, a tall one a
// column of squares, one square after the other; inside a square the four
// quadrants come top-left, bottom-left, top-right, bottom-right, recursively.
uint64_t square_order(int x, int y, int side) {
    if (side == 1) return 0;
    int half = side / 2;
    int quadrant = (x >= half ? 2 : 0) + (y >= half ? 1 : 0);
    return uint64_t(quadrant) * half * half + square_order(x % half, y % half, half);
}

uint64_t block_position(const Texture& t, int bx, int by) {
    int side = std::min(t.blocks_x, t.blocks_y);
    int square = t.blocks_x > t.blocks_y ? bx / side : by / side;
    return uint64_t(square) * side * side + square_order(bx % side, by % side, side);
}

int wrap(int v, int n) { return ((v % n) + n) % n; }

// The 64-bit block covering block coordinates (bx, by), wrapped around.
uint64_t block_word(const Texture& t, int bx, int by) {
    uint64_t at = block_position(t, wrap(bx, t.blocks_x), wrap(by, t.blocks_y)) * 8;
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | t.data.at(at + i);
    return word;
}

struct Rgba {
    int c[4];
};

// Colour A (second word, bits 15..0) or colour B (bits 31..16), as 8-bit values.
Rgba block_colour(uint64_t word, bool colour_b) {
    int base = colour_b ? 48 : 32;
    bool opaque = field(word, base + 15, base + 15);
    int r5, g5, b5, a4;
    if (opaque) {
        r5 = field(word, base + 14, base + 10);
        g5 = field(word, base + 9, base + 5);
        b5 = colour_b ? field(word, base + 4, base) : repeat_bits(field(word, base + 4, base + 1), 4, 5);
        a4 = 15;
    } else {
        a4 = field(word, base + 14, base + 12) * 2;
        r5 = repeat_bits(field(word, base + 11, base + 8), 4, 5);
        g5 = repeat_bits(field(word, base + 7, base + 4), 4, 5);
        b5 = colour_b ? repeat_bits(field(word, base + 3, base), 4, 5)
                      : repeat_bits(field(word, base + 3, base + 1), 3, 5);
    }
    return {{repeat_bits(r5, 5, 8), repeat_bits(g5, 5, 8), repeat_bits(b5, 5, 8), repeat_bits(a4, 4, 8)}};
}

struct Modulation {
    int weight;  // out of 8
    bool transparent;
};

constexpr int kWeights[4] = {0, 3, 5, 8};

// The modulation of a stored pixel; every pixel at 4 bits and in 2-bit direct mode.
Modulation stored_modulation(const Texture& t, int x, int y) {
    x = wrap(x, t.blocks_x * t.block_w);
    y = wrap(y, t.blocks_y * t.block_h);
    uint64_t word = block_word(t, x / t.block_w, y / t.block_h);
    int lx = x % t.block_w, ly = y % t.block_h;
    bool mode = field(word, 32, 32);
    if (!t.two_bpp) {
        int value = field(word, 2 * (ly * 4 + lx) + 1, 2 * (ly * 4 + lx));
        if (!mode) return {kWeights[value], false};
        return {value == 0 ? 0 : value == 3 ? 8 : 4, value == 2};
    }
    if (!mode) return {field(word, ly * 8 + lx, ly * 8 + lx) ? 8 : 0, false};
    int k = (ly * 8 + lx) / 2;  // among the stored pixels, row by row
    int value = field(word, 2 * k + 1, 2 * k);
    bool flag_bit = k == 0 || (k == 10 && field(word, 0, 0));
    if (flag_bit) value = field(word, 2 * k + 1, 2 * k + 1) ? 3 : 0;
    return {kWeights[value], false};
}

Modulation pixel_modulation(const Texture& t, int x, int y) {
    if (!t.two_bpp) return stored_modulation(t, x, y);
    uint64_t word = block_word(t, x / t.block_w, y / t.block_h);
    bool interpolated = field(word, 32, 32);
    if (!interpolated || (x + y) % 2 == 0) return stored_modulation(t, x, y);
    int left = stored_modulation(t, x - 1, y).weight, right = stored_modulation(t, x + 1, y).weight;
    int up = stored_modulation(t, x, y - 1).weight, down = stored_modulation(t, x, y + 1).weight;
    if (!field(word, 0, 0)) return {(left + right + up + down + 2) / 4, false};
    if (field(word, 20, 20)) return {(up + down + 1) / 2, false};
    return {(left + right + 1) / 2, false};
}

// Distance between two positions on a circle of n.
int ring_distance(int a, int b, int n) {
    int d = std::abs(a - b) % n;
    return std::min(d, n - d);
}

}  // namespace

std::vector<uint8_t> reference_decode_pvrtc(const std::vector<uint8_t>& data, bool two_bits_per_pixel,
                                            int width, int height) {
    Texture t{data, two_bits_per_pixel, two_bits_per_pixel ? 8 : 4, 4, 0, 0};
    t.blocks_x = std::max(width, two_bits_per_pixel ? 16 : 8) / t.block_w;
    t.blocks_y = std::max(height, 8) / t.block_h;
    int full_w = t.blocks_x * t.block_w, full_h = t.blocks_y * t.block_h;

    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each block's colours are a sample at its centre pixel; a pixel takes
            // every block within one block's distance, weighted by a tent.
            int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
            for (int by = 0; by < t.blocks_y; ++by) {
                int wy = t.block_h - ring_distance(y, by * t.block_h + t.block_h / 2, full_h);
                if (wy <= 0) continue;
                for (int bx = 0; bx < t.blocks_x; ++bx) {
                    int wx = t.block_w - ring_distance(x, bx * t.block_w + t.block_w / 2, full_w);
                    if (wx <= 0) continue;
                    uint64_t word = block_word(t, bx, by);
                    Rgba ca = block_colour(word, false), cb = block_colour(word, true);
                    for (int c = 0; c < 4; ++c) {
                        a[c] += wx * wy * ca.c[c];
                        b[c] += wx * wy * cb.c[c];
                    }
                }
            }
            Modulation m = pixel_modulation(t, x, y);
            int scale = 8 * t.block_w * t.block_h;
            for (int c = 0; c < 4; ++c) {
                int mixed = a[c] * (8 - m.weight) + b[c] * m.weight;
                int value = (2 * mixed + scale) / (2 * scale);  // nearest, halves up
                out.push_back(static_cast<uint8_t>(c == 3 && m.transparent ? 0 : value));
            }
        }
    }
    return out;
}

}  // namespace qvx::testing
