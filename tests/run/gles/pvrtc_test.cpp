#include "gles/pvrtc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pvrtc_reference.h"

namespace qvx {
namespace {

// Colour halves as the format packs them (see the decoder for the layout).
uint32_t opaque_a(int r5, int g5, int b4) { return 0x8000 | r5 << 10 | g5 << 5 | b4 << 1; }
uint32_t opaque_b(int r5, int g5, int b5) { return 0x8000 | r5 << 10 | g5 << 5 | b5; }
uint32_t translucent_a(int a3, int r4, int g4, int b3) { return a3 << 12 | r4 << 8 | g4 << 4 | b3 << 1; }
uint32_t translucent_b(int a3, int r4, int g4, int b4) { return a3 << 12 | r4 << 8 | g4 << 4 | b4; }
uint32_t colour_word(uint32_t a, uint32_t b, bool mode) { return b << 16 | a | (mode ? 1 : 0); }

const uint32_t kBlackA = opaque_a(0, 0, 0), kWhiteA = opaque_a(31, 31, 15);
const uint32_t kBlackB = opaque_b(0, 0, 0), kWhiteB = opaque_b(31, 31, 31);

// Block data in storage order.
struct Data {
    std::vector<uint8_t> bytes;
    explicit Data(size_t blocks) : bytes(blocks * 8) {}
    size_t blocks() const { return bytes.size() / 8; }
    void set(size_t index, uint32_t modulation, uint32_t colour) {
        for (int i = 0; i < 4; ++i) {
            bytes[index * 8 + i] = uint8_t(modulation >> (8 * i));
            bytes[index * 8 + 4 + i] = uint8_t(colour >> (8 * i));
        }
    }
    void fill(uint32_t modulation, uint32_t colour) {
        for (size_t i = 0; i < blocks(); ++i) set(i, modulation, colour);
    }
};

size_t block_count(int w, int h, bool two_bpp) { return size_t(w) * h / (two_bpp ? 32 : 16); }

std::vector<uint8_t> decode(const Data& d, bool two_bpp, int w, int h) {
    auto r = decode_pvrtc(d.bytes.data(), int64_t(d.bytes.size()), two_bpp, w, h);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<uint8_t>(size_t(w) * h * 4);
}

struct Pixel {
    int r, g, b, a;
};
Pixel pixel_at(const std::vector<uint8_t>& img, int w, int x, int y) {
    const uint8_t* p = &img[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
std::string show(Pixel p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a);
}
bool near(int got, int want, int tolerance) { return std::abs(got - want) <= tolerance; }

TEST(PvrtcSize, PaddedToTheMinimumExtents) {
    struct Case {
        int w, h;
        bool two_bpp;
        int64_t bytes;
    } cases[] = {
        {4, 4, false, 32}, {4, 4, true, 32},   {1, 1, false, 32},   {8, 8, false, 32},
        {8, 8, true, 32},  {16, 8, true, 32},  {8, 16, true, 64},   {0, 0, false, 32},
        {32, 32, false, 512}, {32, 32, true, 256}, {64, 16, true, 256}, {1024, 512, false, 262144},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pvrtc_data_size(c.w, c.h, c.two_bpp), c.bytes) << c.w << "x" << c.h << " 2bpp " << c.two_bpp;
}

TEST(PvrtcSize, WrongSizeOrNegativeExtentIsAnError) {
    std::vector<uint8_t> data(64);
    auto short_by_one = decode_pvrtc(data.data(), 31, false, 4, 4);
    ASSERT_FALSE(short_by_one.ok());
    EXPECT_NE(short_by_one.error().find("PVRTC data size"), std::string::npos) << short_by_one.error();
    EXPECT_NE(short_by_one.error().find("(left: 31, right: 32)"), std::string::npos) << short_by_one.error();
    EXPECT_EQ(short_by_one.error().rfind("assertion failed: ", 0), 0u) << short_by_one.error();

    // 8 x 16 at 2 bits is padded to 16 x 16: the 32 bytes of 16 x 8 are not enough.
    EXPECT_FALSE(decode_pvrtc(data.data(), 32, true, 8, 16).ok());
    EXPECT_TRUE(decode_pvrtc(data.data(), 64, true, 8, 16).ok());

    for (auto [w, h] : {std::pair{-1, 8}, std::pair{8, -8}}) {
        auto negative = decode_pvrtc(data.data(), 32, false, w, h);
        ASSERT_FALSE(negative.ok()) << w << "x" << h;
        EXPECT_NE(negative.error().find("PVRTC width >= 0 && height >= 0"), std::string::npos)
            << negative.error();
    }

    auto empty = decode_pvrtc(data.data(), 32, false, 0, 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

// Extents that are not powers of two put some blocks beyond the data; those read
// as zero rather than past the end.
TEST(PvrtcSize, ExtentsNotPowersOfTwoStayInsideTheData) {
    for (auto [w, h, two_bpp] : {std::tuple{24, 24, false}, std::tuple{48, 40, true}, std::tuple{12, 20, false}}) {
        std::vector<uint8_t> data(size_t(pvrtc_data_size(w, h, two_bpp)), 0xFF);
        auto r = decode_pvrtc(data.data(), int64_t(data.size()), two_bpp, w, h);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->size(), size_t(w) * h * 4);
    }
}

// A = B in every block: every pixel is that colour, whatever the modulation.
TEST(PvrtcDecode, EqualColoursGiveThatColourEverywhere) {
    struct Case {
        const char* name;
        uint32_t a, b;
        Pixel want;
    } cases[] = {
        {"opaque", opaque_a(20, 10, 9), opaque_b(20, 10, 19), {165, 82, 156, 255}},
        {"opaque white", kWhiteA, kWhiteB, {255, 255, 255, 255}},
        {"opaque black", kBlackA, kBlackB, {0, 0, 0, 255}},
        {"translucent", translucent_a(5, 12, 3, 6), translucent_b(5, 12, 3, 13), {206, 49, 222, 170}},
        {"translucent clear", translucent_a(0, 15, 0, 7), translucent_b(0, 15, 0, 15), {255, 0, 255, 0}},
        {"translucent most", translucent_a(7, 1, 8, 1), translucent_b(7, 1, 8, 2), {16, 140, 33, 238}},
    };
    std::mt19937 rng(7);
    for (bool two_bpp : {false, true}) {
        for (const Case& c : cases) {
            int w = 32, h = 16;
            Data d(block_count(w, h, two_bpp));
            for (size_t i = 0; i < d.blocks(); ++i)  // punch-through would clear alpha: 4-bit mode off
                d.set(i, rng(), colour_word(c.a, c.b, two_bpp && (rng() & 1)));
            auto img = decode(d, two_bpp, w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Pixel p = pixel_at(img, w, x, y);
                    ASSERT_TRUE(p.r == c.want.r && p.g == c.want.g && p.b == c.want.b && p.a == c.want.a)
                        << c.name << " 2bpp " << two_bpp << " at " << x << "," << y << ": " << show(p);
                }
        }
    }
}

// Uniform black A and white B: a modulation value gives its weight in eighths.
TEST(PvrtcDecode, ModulationValuesGiveTheirWeights) {
    struct Case {
        const char* name;
        bool two_bpp, mode;
        uint32_t modulation, a;
        int grey, alpha;
        int tolerance;  // halves of a step round either way
    } cases[] = {
        {"4bpp 0", false, false, 0x00000000, kBlackA, 0, 255, 0},
        {"4bpp 1 = 3/8", false, false, 0x55555555, kBlackA, 96, 255, 1},
        {"4bpp 2 = 5/8", false, false, 0xAAAAAAAA, kBlackA, 159, 255, 1},
        {"4bpp 3", false, false, 0xFFFFFFFF, kBlackA, 255, 255, 0},
        {"punch 1 = 1/2", false, true, 0x55555555, kBlackA, 128, 255, 1},
        {"punch 3", false, true, 0xFFFFFFFF, kBlackA, 255, 255, 0},
        {"2bpp direct 0", true, false, 0x00000000, kBlackA, 0, 255, 0},
        {"2bpp direct 1", true, false, 0xFFFFFFFF, kBlackA, 255, 255, 0},
        // From a clear A: the alpha follows the same weights.
        {"clear A, 0", false, false, 0x00000000, translucent_a(0, 0, 0, 0), 0, 0, 0},
        {"clear A, 3/8", false, false, 0x55555555, translucent_a(0, 0, 0, 0), 96, 96, 1},
        {"clear A, 3", false, false, 0xFFFFFFFF, translucent_a(0, 0, 0, 0), 255, 255, 0},
        {"clear A, 2bpp 1", true, false, 0xFFFFFFFF, translucent_a(0, 0, 0, 0), 255, 255, 0},
    };
    for (const Case& c : cases) {
        int w = 16, h = 8;
        Data d(block_count(w, h, c.two_bpp));
        d.fill(c.modulation, colour_word(c.a, kWhiteB, c.mode));
        auto img = decode(d, c.two_bpp, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Pixel p = pixel_at(img, w, x, y);
                ASSERT_TRUE(near(p.r, c.grey, c.tolerance) && p.g == p.r && p.b == p.r &&
                            near(p.a, c.alpha, c.tolerance))
                    << c.name << " at " << x << "," << y << ": " << show(p);
            }
    }
}

// Wrapped distance between pixel coordinates on a circle of n.
int ring(int a, int b, int n) {
    int d = std::abs(a - b) % n;
    return std::min(d, n - d);
}

// One white block among black ones: its colour falls off linearly over one block
// in each direction from its centre, across the texture's edges too (the block is
// the first in the data, at the top-left corner).
TEST(PvrtcDecode, OddBlockFallsOffBilinearlyAcrossTheEdges) {
    for (bool two_bpp : {false, true}) {
        int w = 32, h = 32, bw = two_bpp ? 8 : 4, bh = 4;
        Data d(block_count(w, h, two_bpp));
        d.fill(0, colour_word(kBlackA, kBlackB, false));
        d.set(0, 0, colour_word(kWhiteA, kWhiteB, false));
        auto img = decode(d, two_bpp, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int tx = std::max(0, bw - ring(x, bw / 2, w)), ty = std::max(0, bh - ring(y, bh / 2, h));
                double want = 255.0 * tx * ty / (bw * bh);
                Pixel p = pixel_at(img, w, x, y);
                bool exact = tx * ty == 0 || tx * ty == bw * bh;
                ASSERT_TRUE(near(p.r, int(want + 0.5), exact ? 0 : 1) && p.g == p.r && p.b == p.r && p.a == 255)
                    << "2bpp " << two_bpp << " at " << x << "," << y << ": " << show(p) << " want " << want;
            }
        // The wrap reaches the far row and column, and stops one block away.
        EXPECT_GT(pixel_at(img, w, w - 1, h - 1).r, 0);
        EXPECT_EQ(pixel_at(img, w, w / 2, h / 2).r, 0);
    }
}

// Punch-through blocks clear alpha where the value is 2 and mix A and B half and
// half there and at 1; a block without the flag keeps 2 opaque at 5/8.
TEST(PvrtcDecode, PunchThroughClearsAlphaWhereTheValueSays) {
    // 2 x 2 blocks: storage order top-left, bottom-left, top-right, bottom-right.
    const bool punch[4] = {true, false, false, true};
    const int block_x[4] = {0, 0, 1, 1}, block_y[4] = {0, 1, 0, 1};
    std::mt19937 rng(11);
    Data d(4);
    uint32_t modulation[4];
    for (int i = 0; i < 4; ++i) {
        modulation[i] = rng();
        d.set(i, modulation[i], colour_word(kBlackA, kWhiteB, punch[i]));
    }
    auto img = decode(d, false, 8, 8);
    int cleared = 0;
    for (int i = 0; i < 4; ++i)
        for (int py = 0; py < 4; ++py)
            for (int px = 0; px < 4; ++px) {
                int value = (modulation[i] >> (2 * (py * 4 + px))) & 3;
                Pixel p = pixel_at(img, 8, block_x[i] * 4 + px, block_y[i] * 4 + py);
                static const int kStandard[4] = {0, 96, 159, 255};
                int want = punch[i] ? (value == 0 ? 0 : value == 3 ? 255 : 128) : kStandard[value];
                int want_alpha = punch[i] && value == 2 ? 0 : 255;
                cleared += want_alpha == 0;
                ASSERT_TRUE(near(p.r, want, 1) && p.a == want_alpha)
                    << "block " << i << " pixel " << px << "," << py << " value " << value << ": " << show(p);
            }
    EXPECT_GT(cleared, 0);
}

// 2-bit blocks over black A and white B on checkerboard patterns: direct mode
// sets each pixel; the interpolated modes store the pixels where x + y is even
// (here white in even rows, black in odd ones) and fill the others from all four
// neighbours (half), the horizontal pair (stripes along rows) or the vertical
// pair (stripes along columns).
TEST(PvrtcDecode, TwoBitDirectAndInterpolatedModes) {
    struct Case {
        const char* name;
        uint32_t modulation;
        bool interpolated;
        std::function<int(int, int)> grey;
    } cases[] = {
        {"direct", 0xAA55AA55, false, [](int x, int y) { return (x + y) % 2 ? 0 : 255; }},
        {"four neighbours", 0x00FF00FE, true,
         [](int x, int y) { return (x + y) % 2 ? 128 : y % 2 ? 0 : 255; }},
        {"horizontal", 0x00EF00FF, true, [](int, int y) { return y % 2 ? 0 : 255; }},
        {"vertical", 0x00FF00FF, true, [](int x, int) { return x % 2 ? 0 : 255; }},
    };
    for (const Case& c : cases) {
        int w = 32, h = 16;
        Data d(block_count(w, h, true));
        d.fill(c.modulation, colour_word(kBlackA, kWhiteB, c.interpolated));
        auto img = decode(d, true, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Pixel p = pixel_at(img, w, x, y);
                int want = c.grey(x, y);
                ASSERT_TRUE(near(p.r, want, want == 128 ? 1 : 0) && p.a == 255)
                    << c.name << " at " << x << "," << y << ": " << show(p);
            }
    }
}

// Interpolated blocks fill their edge pixels from the neighbouring blocks: here
// a checkerboard of all-white direct blocks and all-black interpolated ones, so
// a filled pixel gets a quarter of white for each of its neighbours outside its
// block.
TEST(PvrtcDecode, TwoBitFillReadsNeighbouringBlocks) {
    int w = 32, h = 16;  // 4 x 4 blocks
    Data d(block_count(w, h, true));
    for (size_t i = 0; i < d.blocks(); ++i) {
        // In a square grid the index's two lowest bits are the y and x parities.
        bool direct = ((i ^ (i >> 1)) & 1) != 0;
        d.set(i, direct ? 0xFFFFFFFF : 0x00000000, colour_word(kBlackA, kWhiteB, !direct));
    }
    auto img = decode(d, true, w, h);
    const int kByOutside[3] = {0, 64, 128};  // 0, 2/8 and 4/8 of white
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int lx = x % 8, ly = y % 4;
            bool direct = ((x / 8) + (y / 4)) % 2 != 0;
            int want;
            if (direct)
                want = 255;
            else if ((lx + ly) % 2 == 0)
                want = 0;
            else
                want = kByOutside[(lx == 0) + (lx == 7) + (ly == 0) + (ly == 3)];
            Pixel p = pixel_at(img, w, x, y);
            ASSERT_TRUE(near(p.r, want, want == 0 || want == 255 ? 0 : 1))
                << "at " << x << "," << y << ": " << show(p) << " want " << want;
        }
}

// One marked block: it shows at the centre of the block the Morton order places
// it at, and no other block centre shows it.
TEST(PvrtcDecode, MarkedBlockLandsWhereTheMortonOrderPutsIt) {
    struct Case {
        int w, h;
        bool two_bpp;
        size_t index;
        int bx, by;
    } cases[] = {
        {32, 32, false, 27, 3, 5},   // square: bits y0 x0 y1 x1 y2 x2 from the bottom
        {64, 16, false, 22, 5, 2},   // wide: two interleaved pairs, then x >> 2
        {16, 64, false, 25, 2, 5},   // tall: then y >> 2
        {128, 8, false, 63, 31, 1},  // the last block of a 32 x 2 grid
        {64, 8, true, 11, 5, 1},     // 2 bits, 8 x 2 blocks
        {16, 32, true, 14, 1, 6},    // 2 bits, 2 x 8 blocks
    };
    for (const Case& c : cases) {
        int bw = c.two_bpp ? 8 : 4;
        Data d(block_count(c.w, c.h, c.two_bpp));
        d.fill(0, colour_word(kBlackA, kBlackB, false));
        d.set(c.index, 0, colour_word(kWhiteA, kWhiteB, false));
        auto img = decode(d, c.two_bpp, c.w, c.h);
        for (int by = 0; by < c.h / 4; ++by)
            for (int bx = 0; bx < c.w / bw; ++bx) {
                Pixel p = pixel_at(img, c.w, bx * bw + bw / 2, by * 4 + 2);
                int want = bx == c.bx && by == c.by ? 255 : 0;
                ASSERT_EQ(p.r, want) << c.w << "x" << c.h << " index " << c.index << " block " << bx << "," << by;
            }
    }
}

// Levels below the minimum extents carry a whole padded picture of 32 bytes and
// show its top-left corner.
TEST(PvrtcDecode, SmallLevelsAreTheTopLeftOfThePaddedPicture) {
    std::mt19937 rng(3);
    for (bool two_bpp : {false, true}) {
        Data d(4);
        for (auto& byte : d.bytes) byte = uint8_t(rng());
        int full_w = two_bpp ? 16 : 8;
        auto full = decode(d, two_bpp, full_w, 8);
        for (int side : {4, 2, 1}) {
            auto small = decode(d, two_bpp, side, side);
            ASSERT_EQ(small.size(), size_t(side) * side * 4);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    ASSERT_EQ(show(pixel_at(small, side, x, y)), show(pixel_at(full, full_w, x, y)))
                        << "2bpp " << two_bpp << " " << side << "x" << side << " at " << x << "," << y;
        }
    }
}

// The production decoder against the slow one on random blocks of every size
// class: both minimum sizes, square, wide, tall, and sizes below the minimum.
TEST(PvrtcDecode, AgreesWithTheReferenceOnRandomData) {
    struct Case {
        int w, h;
        bool two_bpp;
    } cases[] = {
        {8, 8, false},   {4, 4, false},   {16, 16, false}, {64, 64, false}, {128, 32, false},
        {32, 128, false}, {256, 8, false}, {8, 64, false},  {1, 2, false},
        {16, 8, true},   {4, 4, true},    {8, 8, true},    {32, 32, true},  {64, 64, true},
        {128, 16, true}, {16, 128, true}, {256, 8, true},  {32, 8, true},   {2, 1, true},
    };
    std::mt19937 rng(2024);
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            std::vector<uint8_t> data(size_t(pvrtc_data_size(c.w, c.h, c.two_bpp)));
            for (auto& byte : data) byte = uint8_t(rng());
            auto got = decode_pvrtc(data.data(), int64_t(data.size()), c.two_bpp, c.w, c.h);
            ASSERT_TRUE(got.ok()) << got.error();
            auto want = testing::reference_decode_pvrtc(data, c.two_bpp, c.w, c.h);
            ASSERT_EQ(got->size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                size_t pixel = i / 4;
                ASSERT_EQ(int((*got)[i]), int(want[i]))
                    << c.w << "x" << c.h << " 2bpp " << c.two_bpp << " round " << round << " pixel "
                    << pixel % c.w << "," << pixel / c.w << " channel " << i % 4;
            }
        }
    }
}

}  // namespace
}  // namespace qvx
