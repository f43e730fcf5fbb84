// The built-in enlargement filters against an independent numpy reference
// (enlarge_reference.py) on small images, their exact edge cases, and the
// same bytes whatever the worker count.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "test_support.h"
#include "textures/enlarge.h"

namespace qvx {
namespace {

using testing::TempFolder;

// Pixels are stored row by row from the top, four bytes each in the order red, green, blue, alpha.
// The name also becomes part of the reference's file names, so a sample's name holds no space.
struct Image {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // In an image 7 wide, pixel (2, 1) starts at byte (1 * 7 + 2) * 4 = 36. Coordinates are not
    // checked, and the pointer is good only until the vector is resized.
    uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(size_t{y} * width + x) * 4]; }
};

// Calls fill once for each pixel, along each row and then down. The noise pictures depend on this
// order, because their fill functions draw from a running random state.
Image make_image(std::string name, uint32_t w, uint32_t h,
                 const std::function<void(uint32_t, uint32_t, uint8_t*)>& fill) {
    Image img{std::move(name), w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) fill(x, y, img.at(x, y));
    return img;
}

void set(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// A linear congruential generator that relies on unsigned wrap-around at 32 bits. The top byte is
// returned because the low bits of such a generator repeat after short periods. A state of 7
// becomes 1025555898 and gives 61, so a fixed seed gives the same picture on each run.
uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// The small pictures both sides run: sizes down to one pixel, hard edges, a
// thin diagonal, transparent borders with stray colour, and an alpha ramp.
std::vector<Image> sample_images() {
    std::vector<Image> images;
    // With a single pixel, every neighbour a filter asks for lies outside the image, so only the
    // border handling is at work.
    images.push_back(make_image("one", 1, 1, [](uint32_t, uint32_t, uint8_t* p) {
        set(p, 200, 100, 50, 128);
    }));
    // One pixel wide, with full, half and zero alpha under three different colours, so that
    // weighting by alpha matters between rows.
    images.push_back(make_image("column", 1, 3, [](uint32_t, uint32_t y, uint8_t* p) {
        const uint8_t rows[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
        std::memcpy(p, rows[y], 4);
    }));
    // The seed is captured by reference so that it moves on from pixel to pixel. It is local to
    // this function, so each call of sample_images builds the same noise.
    uint32_t seed = 12345;
    images.push_back(make_image("noise", 5, 5, [&](uint32_t, uint32_t, uint8_t* p) {
        for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(next_random(seed));
    }));
    // Later calls of set overwrite earlier ones: the lower right corner turns from white to red,
    // and one black pixel in the last row becomes transparent grey.
    images.push_back(make_image("edges", 7, 4, [](uint32_t x, uint32_t y, uint8_t* p) {
        if (x < 3) set(p, 0, 0, 0, 255);
        else set(p, 255, 255, 255, 255);
        if (x >= 5 && y >= 2) set(p, 255, 0, 0, 255);
        if (x == 1 && y == 3) set(p, 90, 90, 90, 0);
    }));
    images.push_back(make_image("diagonal", 8, 8, [](uint32_t x, uint32_t y, uint8_t* p) {
        if (x == y) set(p, 20, 20, 20, 255);
        else set(p, 240, 230, 200, 255);
    }));
    // Inside the border x and y run from 1 to 4, so red spans 70 to 190 and green 170 to 80, and
    // neither wraps as a byte.
    images.push_back(make_image("border", 6, 6, [](uint32_t x, uint32_t y, uint8_t* p) {
        if (x == 0 || y == 0 || x == 5 || y == 5) set(p, 255, 0, 255, 0);  // stray colour
        else set(p, 30 + 40 * x, 200 - 30 * y, 90, 255);
    }));
    // Alpha rises over the eight columns as 0, 36, 72, 109, 145, 182, 218, 255, the division
    // rounding down.
    images.push_back(make_image("ramp", 8, 3, [](uint32_t x, uint32_t y, uint8_t* p) {
        set(p, 40, 180, static_cast<uint8_t>(60 * y), static_cast<uint8_t>(x * 255 / 7));
    }));
    return images;
}

// Turns bytes into floats from 0 to 1, with colour multiplied by alpha, the form in which these
// tests call sharpen. For {200, 100, 50, 128} alpha is about 0.502 and red 0.784 * 0.502, about
// 0.394. A transparent pixel loses its colour here.
std::vector<float> premultiplied(const Image& img) {
    std::vector<float> p(img.rgba.size());
    for (size_t i = 0; i < p.size(); i += 4) {
        const float a = static_cast<float>(img.rgba[i + 3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<float>(img.rgba[i + c]) / 255.0f * a;
        p[i + 3] = a;
    }
    return p;
}

std::string reference_script() {
    return std::string(QVX_SOURCE_DIR) + "/tests/run/textures/enlarge_reference.py";
}

// The reference's output for each case, run in one Python process.
struct ReferenceCase {
    // Names the case's .in and .out files, so it must be unique within a run and free of spaces,
    // which separate the fields of the list.
    std::string name;
    std::string filter;
    // The texture kind for edge-aware, the amount for sharpen, and empty for the other filters.
    std::string arg;
    // Not owned: the vector of images must outlive the cases and must not grow while they point
    // into it.
    const Image* image;
    std::vector<uint8_t> input;  // the bytes handed over
};

// Writes one .in file for each case and a cases.txt that lists them, runs the script once on the
// folder, and reads the .out files back in the order of the cases. Callers rely on output i
// belonging to case i.
std::vector<std::vector<uint8_t>> run_reference(const std::vector<ReferenceCase>& cases) {
    // The folder has to stay in scope until the outputs have been read.
    TempFolder dir;
    EXPECT_FALSE(dir.path.empty());
    const auto write_file = [](const std::string& path, const void* data, size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return static_cast<bool>(out);
    };
    std::string list;
    for (const ReferenceCase& c : cases) {
        // A line reads, for example, "one-edge-ui edge-aware 1 1 ui": name, filter, width, height,
        // argument.
        list += fmt::format("{} {} {} {} {}\n", c.name, c.filter, c.image->width, c.image->height,
                            c.arg);
        EXPECT_TRUE(write_file(dir.path + "/" + c.name + ".in", c.input.data(), c.input.size()));
    }
    EXPECT_TRUE(write_file(dir.path + "/cases.txt", list.data(), list.size()));
    const testing::CommandRun run =
        testing::run_command(fmt::format("{} {} {}", QVX_PYTHON3, reference_script(), dir.path));
    // EXPECT and not ASSERT, since ASSERT can be used only in functions that return void. After a
    // failure the function goes on, and the callers' size checks catch what is missing.
    EXPECT_EQ(run.code, 0) << run.out;
    std::vector<std::vector<uint8_t>> outputs;
    for (const ReferenceCase& c : cases)
        outputs.push_back(testing::read_file_bytes(dir.path + "/" + c.name + ".out"));
    return outputs;
}

// Copies the floats in the machine's own byte order. The sharpen results are copied back in the
// same way, so both sides must agree on 32-bit floats.
std::vector<uint8_t> float_bytes(const std::vector<float>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Compares bytes within one step; reports the first few differences.
void expect_close_bytes(const std::string& what, const std::vector<uint8_t>& ours,
                        const std::vector<uint8_t>& reference, uint32_t width) {
    // Must come first, because the loop uses positions in ours to index the reference.
    ASSERT_EQ(ours.size(), reference.size()) << what;
    int reported = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Floating-point results near a half may round either way on the two sides, so a
        // difference of one is let through.
        if (std::abs(int{ours[i]} - int{reference[i]}) <= 1) continue;
        // The width is that of the output, which is four times the source for the enlarging
        // filters. Byte 30 of an output 4 wide is pixel 7, shown as (3, 1), channel 2.
        const size_t pixel = i / 4;
        ADD_FAILURE() << what << ": pixel (" << pixel % width << ", " << pixel / width
                      << ") channel " << i % 4 << ": ours " << int{ours[i]} << ", reference "
                      << int{reference[i]};
        // Five reports are enough to place a fault; a picture that is wrong throughout would
        // otherwise fill the log.
        if (++reported == 5) return;
    }
}

// Each sample gives seven cases: edge-aware for three kinds, sharp, font-edge-step, bleed and
// sharpen. All are collected first so that Python starts only once, then each filter is run here
// and compared with the output at the same index.
TEST(EnlargeFilters, AgreeWithTheReferenceWithinOneStep) {
    const std::vector<Image> images = sample_images();
    std::vector<ReferenceCase> cases;
    for (const Image& img : images) {
        for (const char* kind : {"ui", "photo", "font"})
            cases.push_back({img.name + "-edge-" + kind, "edge-aware", kind, &img, img.rgba});
        cases.push_back({img.name + "-sharp", "sharp", "", &img, img.rgba});
        cases.push_back({img.name + "-fontstep", "font-edge-step", "", &img, img.rgba});
        cases.push_back({img.name + "-bleed", "bleed", "", &img, img.rgba});
        cases.push_back(
            {img.name + "-sharpen", "sharpen", "0.7", &img, float_bytes(premultiplied(img))});
    }
    const std::vector<std::vector<uint8_t>> reference = run_reference(cases);
    ASSERT_EQ(reference.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const ReferenceCase& c = cases[i];
        const Image& img = *c.image;
        std::vector<uint8_t> ours;
        uint32_t out_width = img.width;
        if (c.filter == "edge-aware") {
            // Anything other than "ui" or "photo" is taken as font, which is enough for the three
            // names used above.
            const TextureKind kind = c.arg == "ui"      ? TextureKind::ui
                                     : c.arg == "photo" ? TextureKind::photo
                                                        : TextureKind::font;
            ours = enlarge_edge_aware(kind, img.width, img.height, img.rgba);
            out_width *= 4;
        } else if (c.filter == "sharp") {
            ours = enlarge_sharp(img.width, img.height, img.rgba);
            out_width *= 4;
        } else if (c.filter == "font-edge-step") {
            // The filter changes its buffer in place, so it gets a copy and the shared sample
            // stays as it was for the other cases.
            ours = img.rgba;
            font_edge_step(ours);
        } else if (c.filter == "bleed") {
            ours = img.rgba;
            bleed_transparent(img.width, img.height, ours);
            EXPECT_EQ(ours, reference[i]) << c.name;  // integer arithmetic: exact
        } else {
            // Sharpen works on floats, so it is compared as floats and not as bytes. The 0.7 must
            // stay equal to the argument given to the reference.
            std::vector<float> p = premultiplied(img);
            sharpen(img.width, img.height, p, 0.7f);
            // Guards the copy below, which writes as many bytes as the reference has into a buffer
            // sized from p.
            ASSERT_EQ(reference[i].size(), p.size() * 4) << c.name;
            std::vector<float> ref(p.size());
            std::memcpy(ref.data(), reference[i].data(), reference[i].size());
            for (size_t k = 0; k < p.size(); ++k)
                ASSERT_NEAR(p[k], ref[k], 1e-5f) << c.name << " value " << k;
            // For sharpen the byte result was never filled, so the shared comparison below has to
            // be skipped.
            continue;
        }
        expect_close_bytes(c.name, ours, reference[i], out_width);
    }
}

struct Rgba {
    uint8_t r, g, b, a;
};

Image flat(uint32_t w, uint32_t h, Rgba colour) {
    return make_image("flat", w, h, [&](uint32_t, uint32_t, uint8_t* p) {
        set(p, colour.r, colour.g, colour.b, colour.a);
    });
}

// Stops at the first pixel that differs. An empty buffer would pass, which is why the flat colour
// test checks the size before it calls this.
void expect_all_pixels(const std::string& what, const std::vector<uint8_t>& out, Rgba colour) {
    for (size_t i = 0; i < out.size(); i += 4) {
        const Rgba got{out[i], out[i + 1], out[i + 2], out[i + 3]};
        ASSERT_TRUE(got.r == colour.r && got.g == colour.g && got.b == colour.b &&
                    got.a == colour.a)
            << what << ": pixel " << i / 4 << " is (" << int{got.r} << ", " << int{got.g} << ", "
            << int{got.b} << ", " << int{got.a} << ")";
    }
}

TEST(EnlargeFilters, FlatOpaqueColourAndSinglePixelsComeOutUnchanged) {
    struct Case {
        uint32_t w, h;
        Rgba colour;
        std::vector<TextureKind> kinds;  // edge-aware kinds that keep this colour
    };
    // The half transparent colour is tried with ui and photo but not with font: font_edge_step
    // alone already moves an alpha of 128 to 130, as its own test shows.
    const Case cases[] = {
        {5, 3, {30, 140, 220, 255}, {TextureKind::ui, TextureKind::photo, TextureKind::font}},
        {1, 1, {200, 100, 50, 128}, {TextureKind::ui, TextureKind::photo}},
        {1, 1, {17, 250, 3, 255}, {TextureKind::ui, TextureKind::photo, TextureKind::font}},
    };
    for (const Case& c : cases) {
        const Image img = flat(c.w, c.h, c.colour);
        const std::string what = fmt::format("{}x{}", c.w, c.h);
        for (TextureKind kind : c.kinds) {
            const std::vector<uint8_t> out = enlarge_edge_aware(kind, c.w, c.h, img.rgba);
            // Each source pixel becomes 4 x 4 pixels of 4 bytes, which is 64 bytes; the 5x3 image
            // gives 960.
            ASSERT_EQ(out.size(), size_t{c.w} * c.h * 64);
            expect_all_pixels(what + " edge-aware kind " + std::to_string(int(kind)), out,
                              c.colour);
        }
        const std::vector<uint8_t> out = enlarge_sharp(c.w, c.h, img.rgba);
        ASSERT_EQ(out.size(), size_t{c.w} * c.h * 64);
        expect_all_pixels(what + " sharp", out, c.colour);
    }
}

// Output pixel ox lies between source pixels floor((ox + 0.5) / 4 - 0.5) and the next.
int nearest_left(int o) { return static_cast<int>(std::floor((o + 0.5) / 4.0 - 0.5)); }

// The source has a 4 x 4 hole of zero alpha that keeps random colours under it. Where all four
// source pixels around an output pixel lie in the hole, neither that colour nor the opaque rim may
// show through.
TEST(EnlargeFilters, PixelsBetweenTransparentSourcePixelsAreTransparentBlack) {
    uint32_t seed = 7;
    const Image img = make_image("hole", 8, 8, [&](uint32_t x, uint32_t y, uint8_t* p) {
        // Alpha is drawn as well and then overwritten, so every pixel uses up four random numbers.
        for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(next_random(seed));
        p[3] = 255;
        if (x >= 2 && x <= 5 && y >= 2 && y <= 5) p[3] = 0;  // keeps its stray colour
    });
    const auto in_hole = [](int i) { return i >= 2 && i <= 5; };
    for (TextureKind kind : {TextureKind::ui, TextureKind::photo, TextureKind::font}) {
        const std::vector<uint8_t> out = enlarge_edge_aware(kind, 8, 8, img.rgba);
        int checked = 0;
        for (int oy = 0; oy < 32; ++oy) {
            for (int ox = 0; ox < 32; ++ox) {
                // For ox = 10 this is floor(10.5 / 4 - 0.5) = 2, with 3 as the next pixel, both in
                // the hole. For ox = 9 it is 1, outside the hole, and for ox = 22 the next pixel
                // is 6, again outside.
                const int ix = nearest_left(ox), iy = nearest_left(oy);
                if (!in_hole(ix) || !in_hole(ix + 1) || !in_hole(iy) || !in_hole(iy + 1)) continue;
                const uint8_t* p = &out[(size_t(oy) * 32 + ox) * 4];
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
                    << "kind " << int(kind) << " pixel (" << ox << ", " << oy << ")";
                ++checked;
            }
        }
        // Output positions 10 to 21 qualify on each axis, which makes 12. The count fails the test
        // if the condition above ever skips pixels it should check.
        EXPECT_EQ(checked, 12 * 12);
    }
    // White under zero alpha must not come through: the expected output is zero in colour too.
    const Image clear = flat(3, 2, {255, 255, 255, 0});
    expect_all_pixels("all transparent", enlarge_edge_aware(TextureKind::ui, 3, 2, clear.rgba),
                      {0, 0, 0, 0});
}

// Every channel of the sharpened image stays inside the 3 x 3 minimum and
// maximum of the input around it.
void expect_within_neighbourhood(const std::string& what, uint32_t w, uint32_t h,
                                 const std::vector<float>& in, const std::vector<float>& out) {
    for (int y = 0; y < int(h); ++y) {
        for (int x = 0; x < int(w); ++x) {
            for (int c = 0; c < 4; ++c) {
                // Starting from the opposite extremes makes the first sample replace both.
                float lo = FLT_MAX, hi = -FLT_MAX;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Beyond the border the nearest edge pixel is used again, so the window
                        // never leaves the image.
                        const int sx = std::clamp(x + dx, 0, int(w) - 1);
                        const int sy = std::clamp(y + dy, 0, int(h) - 1);
                        const float v = in[(size_t(sy) * w + sx) * 4 + c];
                        lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                }
                const float v = out[(size_t(y) * w + x) * 4 + c];
                // There is no tolerance, because the limits are themselves input values that a
                // clamped result can meet exactly. A NaN fails as well, since both comparisons are
                // then false.
                ASSERT_TRUE(v >= lo && v <= hi)
                    << what << " (" << x << ", " << y << ") channel " << c << ": " << v
                    << " outside " << lo << ".." << hi;
            }
        }
    }
}

TEST(EnlargeFilters, SharpenAddsNoHalo) {
    // A black-and-white edge comes back exactly as it went in.
    const Image edge = make_image("edge", 9, 4, [](uint32_t x, uint32_t, uint8_t* p) {
        if (x < 4) set(p, 0, 0, 0, 255);
        else set(p, 255, 255, 255, 255);
    });
    // Column 3 is already the minimum of its neighbourhood and column 4 the maximum. Sharpening
    // pushes them apart, and the limits must hold them at exactly 0 and 1.
    std::vector<float> p = premultiplied(edge);
    const std::vector<float> before = p;
    for (float amount : {0.35f, 0.7f}) {
        // Sharpen overwrites its buffer, so each amount has to start again from the untouched
        // input.
        p = before;
        sharpen(edge.width, edge.height, p, amount);
        EXPECT_EQ(p, before) << "amount " << amount;
    }

    uint32_t seed = 99;
    const Image noise = make_image("noise", 9, 7, [&](uint32_t, uint32_t, uint8_t* q) {
        for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>(next_random(seed));
    });
    const std::vector<float> in = premultiplied(noise);
    // The 4.0 is far stronger than the other amounts and drives more values against the limits.
    for (float amount : {0.35f, 0.7f, 4.0f}) {
        std::vector<float> out = in;
        sharpen(noise.width, noise.height, out, amount);
        expect_within_neighbourhood(fmt::format("amount {}", amount), noise.width, noise.height,
                                    in, out);
    }
}

TEST(EnlargeFilters, SharpResamplerClampsItsOvershoot) {
    // Catmull-Rom and the sharpen overshoot both sides of a hard edge, in
    // colour and in alpha; a wrapped byte would cross to the other half.
    for (int channel : {0, 3}) {
        // Channel 0 puts the edge into the colour under full alpha; channel 3 puts it into alpha
        // under an even grey.
        const Image edge = make_image("edge", 8, 1, [&](uint32_t x, uint32_t, uint8_t* p) {
            const uint8_t level = x < 4 ? 0 : 255;
            if (channel == 0) set(p, level, level, level, 255);
            else set(p, 100, 100, 100, level);
        });
        const std::vector<uint8_t> out = enlarge_sharp(8, 1, edge.rgba);
        for (int oy = 0; oy < 4; ++oy) {
            for (int ox = 0; ox < 32; ++ox) {
                const uint8_t v = out[(size_t(oy) * 32 + ox) * 4 + channel];
                const std::string at = fmt::format("channel {} ({}, {})", channel, ox, oy);
                // Source pixels 0 to 3 are the low half and cover outputs 0 to 15. An overshoot of
                // -5 stored without clamping would wrap to 251 and land on the wrong side of 128.
                if (ox < 16) {
                    EXPECT_LT(v, 128) << at;
                } else {
                    EXPECT_GE(v, 128) << at;
                }
                // Beside the edge the filter swings furthest: held at the ends.
                if (ox == 12 || ox == 13) {
                    // Outputs 12 and 13 lie between source pixels 2 and 3, both low, while pixel 4
                    // is high and has a negative weight in Catmull-Rom, so the raw value falls
                    // below 0. Outputs 18 and 19 mirror this above 255.
                    EXPECT_EQ(v, 0) << at;
                }
                if (ox == 18 || ox == 19) {
                    EXPECT_EQ(v, 255) << at;
                }
            }
        }
    }
}

// Alpha becomes steeper around the middle: 100 drops to 14, 150 rises to 227 and 128 hardly moves,
// while 89 and 166 already reach the ends. The colour bytes must stay as they are.
TEST(EnlargeFilters, FontEdgeStep) {
    const struct {
        uint8_t in, out;
    } cases[] = {{0, 0}, {89, 0}, {100, 14}, {128, 130}, {150, 227}, {166, 255}, {255, 255}};
    for (const auto& c : cases) {
        std::vector<uint8_t> px = {11, 22, 33, c.in};
        font_edge_step(px);
        EXPECT_EQ(px, (std::vector<uint8_t>{11, 22, 33, c.out})) << "alpha " << int{c.in};
    }
}

TEST(EnlargeFilters, BleedTransparent) {
    struct Case {
        const char* what;
        uint32_t w, h;
        std::vector<Rgba> in, out;
    };
    // The letters stand for pixels: o is transparent black, c and v are visible colours, t and f
    // are those same colours with zero alpha, and s is a stray colour under zero alpha.
    const Rgba o{0, 0, 0, 0};
    const Rgba c{10, 200, 30, 255};
    const Rgba t{10, 200, 30, 0};
    const Rgba s{1, 2, 3, 0};
    const Rgba v{50, 60, 70, 255};
    const Rgba f{50, 60, 70, 0};
    // In the mean case red is (10 + 13) / 2 = 11, and the pixel of alpha 9 counts as much as the
    // opaque one. In the last case the third pixel takes 90 from its visible neighbour alone; had
    // the second pixel, just filled with 0, counted in the same pass, it would be 45.
    const Case cases[] = {
        {"lone centre pixel colours all of 5 x 5", 5, 5,
         {o, o, o, o, o, o, o, o, o, o, o, o, c, o, o, o, o, o, o, o, o, o, o, o, o},
         {t, t, t, t, t, t, t, t, t, t, t, t, c, t, t, t, t, t, t, t, t, t, t, t, t}},
        {"no visible pixel changes nothing", 3, 2, {s, o, s, o, s, {9, 9, 9, 0}},
         {s, o, s, o, s, {9, 9, 9, 0}}},
        {"8 steps filled, the 9th keeps its colour", 10, 1,
         {v, s, s, s, s, s, s, s, s, s}, {v, f, f, f, f, f, f, f, f, s}},
        {"integer mean rounded down", 3, 1, {{10, 0, 7, 255}, o, {13, 1, 0, 9}},
         {{10, 0, 7, 255}, {11, 0, 3, 0}, {13, 1, 0, 9}}},
        {"pixels filled in a pass give colour only in the next", 4, 1,
         {{0, 0, 0, 255}, s, s, {90, 90, 90, 255}},
         {{0, 0, 0, 255}, o, {90, 90, 90, 0}, {90, 90, 90, 255}}},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> px;
        for (const Rgba& p : k.in) px.insert(px.end(), {p.r, p.g, p.b, p.a});
        bleed_transparent(k.w, k.h, px);
        std::vector<uint8_t> want;
        for (const Rgba& p : k.out) want.insert(want.end(), {p.r, p.g, p.b, p.a});
        EXPECT_EQ(px, want) << k.what;
    }
}

// The result with one worker is the standard for all other counts. The smallest sample has a
// single row, fewer than any of the counts tried, so some workers may have nothing to do.
TEST(EnlargeFilters, SameBytesForEveryWorkerCount) {
    std::vector<Image> images = sample_images();
    uint32_t seed = 4242;
    // Neither the 9 source rows nor the 36 output rows divide evenly by 7 or 16.
    images.push_back(make_image("wide", 13, 9, [&](uint32_t, uint32_t, uint8_t* p) {
        for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(next_random(seed));
    }));
    for (const Image& img : images) {
        for (TextureKind kind : {TextureKind::ui, TextureKind::photo, TextureKind::font}) {
            const std::vector<uint8_t> one =
                enlarge_edge_aware(kind, img.width, img.height, img.rgba, 1);
            for (unsigned threads : {2u, 3u, 7u, 16u})
                EXPECT_EQ(enlarge_edge_aware(kind, img.width, img.height, img.rgba, threads), one)
                    << img.name << " kind " << int(kind) << " with " << threads << " threads";
        }
        std::vector<float> one = premultiplied(img);
        sharpen(img.width, img.height, one, 0.7f, 1);
        for (unsigned threads : {2u, 3u, 7u, 16u}) {
            std::vector<float> p = premultiplied(img);
            sharpen(img.width, img.height, p, 0.7f, threads);
            // Comparing the bytes is stricter than comparing floats: 0.0 and -0.0 count as
            // different here.
            EXPECT_EQ(0, std::memcmp(p.data(), one.data(), p.size() * 4))
                << img.name << " sharpen with " << threads << " threads";
        }
    }
}

TEST(EnlargeFilters, WorkerCountIsBounded) {
    // The upper bound is also the largest worker count tried in the test above.
    const unsigned n = filter_thread_count();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 16u);
}

TEST(EnlargeFiltersDeathTest, PixelBufferOfTheWrongSizeStops) {
    // A 2x2 image needs 2 * 2 * 4 = 16 bytes, so 12 is one pixel short. The call runs in a child
    // process, which must end with this message on its error output.
    const std::vector<uint8_t> short_buffer(12);
    EXPECT_DEATH(enlarge_edge_aware(TextureKind::ui, 2, 2, short_buffer),
                 "enlarge_edge_aware: 12 values given for a 2x2 image, 16 expected");
}

}  // namespace
}  // namespace qvx
