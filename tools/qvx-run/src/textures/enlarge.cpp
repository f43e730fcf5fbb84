/*
 * Enlarges RGBA8 images to four times their width and height with two resamplers, and holds the
 * sharpening, alpha and colour-bleeding steps that go with them. The edge-aware path turns the
 * pixels into premultiplied floats, measures edge directions once per source pixel, resamples with
 * a kernel shaped by them, sharpens, and divides alpha out again. The sharp path runs a
 * Catmull-Rom kernel on the plain byte values and sharpens colour alone. Heavy loops are split
 * into row chunks that write separate rows and are joined before the next step, which may read
 * neighbouring rows. No state outlives a call, and a buffer that does not match its stated size
 * stops the program.
 */
#include "textures/enlarge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "support/stop.h"

namespace qvx {

namespace {

// Far beyond any texture GL takes, and small enough that every output
// coordinate is an exact float and an int.
constexpr uint32_t kMaxSide = 1u << 20;

// `per_pixel` counts values, not bytes: a 2x3 RGBA image must bring 24. The side limits also rule
// out a wrapped product, since 2^20 x 2^20 x 4 is 2^42. A zero side passes when the buffer is
// empty.
void check_image(const char* filter, uint32_t width, uint32_t height, size_t size,
                 size_t per_pixel) {
    const uint64_t expected = uint64_t{width} * height * per_pixel;
    if (width > kMaxSide || height > kMaxSide || size != expected) {
        stop_program(fmt::format("{}: {} values given for a {}x{} image, {} expected", filter,
                                 size, width, height, expected));
    }
}

// Runs fn(first_row, end_row) over chunks of whole rows, each chunk on its own
// scoped worker thread; a single chunk runs on the calling thread.
template <typename Fn>
void for_row_chunks(uint32_t rows, unsigned threads, const Fn& fn) {
    if (rows == 0) return;
    if (threads == 0) threads = filter_thread_count();
    // Rounded up so that the chunks cover every row: 10 rows on 4 threads give chunks of 3, 3, 3
    // and 1. Rounding can also leave threads unused, as 5 rows on 4 threads need three chunks of
    // at most 2.
    const uint32_t per_chunk = std::max<uint32_t>(1, (rows + threads - 1) / threads);
    if (per_chunk >= rows) {
        fn(0u, rows);
        return;
    }
    std::vector<std::thread> workers;
    for (uint32_t first = 0; first < rows; first += per_chunk) {
        const uint32_t end = std::min(rows, first + per_chunk);
        try {
            // The bounds are captured by value because `first` changes while the workers run. `fn`
            // can be a reference because the joins below come before the return.
            workers.emplace_back([&fn, first, end] { fn(first, end); });
        } catch (const std::system_error& e) {
            stop_program(
                fmt::format("textures: cannot start a filter worker thread: {}", e.what()));
        }
    }
    // Joining also makes the rows written by the workers visible to the caller, which the next
    // filter step relies on.
    for (std::thread& worker : workers) worker.join();
}

// Repeats the border pixel: for size 4, index -1 becomes 0 and 4 becomes 3. The size must be at
// least 1, or the result is no valid index.
int clamp_index(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// NaN fails both comparisons and comes back unchanged; to_byte later turns it into 0.
float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// round() half away from zero, then clamped to a byte (NaN gives 0). Below 0
// and from 255 on the clamp decides; between, v minus its whole part is exact.
uint8_t to_byte(float v) {
    if (!(v >= 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    // Adding 0.5 and truncating would go wrong just below a half: 0.49999997f + 0.5f rounds to
    // 1.0f. Comparing the fraction gives 0 there, and 2.5 still becomes 3.
    const int whole = static_cast<int>(v);
    return static_cast<uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// Filter images are written whole before they are read, so they start
// uninitialised: their pages are first touched by the row workers.
std::unique_ptr<float[]> float_image(size_t count) {
    return std::make_unique_for_overwrite<float[]>(count);
}

// Expects t in 0 ... 1, which the callers ensure by clamping. It is flat at both ends: 0.25 gives
// 0.15625, 0.5 stays 0.5.
float smooth_step(float t) { return t * t * (3.0f - 2.0f * t); }

enum class PassOp { mean, minimum, maximum };

// Folds the samples of one output value in order; comparisons with NaN are
// false, so a NaN sample never replaces the running minimum or maximum.
template <PassOp Op, int Radius>
struct Fold {
    // The starting value is the neutral one of each operation, so the first finite sample replaces
    // it or is added to zero.
    static constexpr float start = Op == PassOp::mean ? 0.0f
                                   : Op == PassOp::minimum ? FLT_MAX
                                                           : -FLT_MAX;
    static float add(float acc, float v) {
        if constexpr (Op == PassOp::mean) return acc + v;
        else if constexpr (Op == PassOp::minimum) return v < acc ? v : acc;
        else return v > acc ? v : acc;
    }
    static float end(float acc) {
        if constexpr (Op == PassOp::mean) return acc / static_cast<float>(2 * Radius + 1);
        else return acc;
    }
};

// One separable pass over four-channel floats: each output value folds the
// 2 * Radius + 1 clamped samples around it along one direction.
template <PassOp Op, int Radius>
void separable_pass(const float* in, float* out, uint32_t width, uint32_t height,
                    bool horizontal, unsigned threads) {
    using F = Fold<Op, Radius>;
    // `in` and `out` must be different buffers, because neighbouring values are still read after a
    // value has been written.
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const size_t stride = size_t{width} * 4;
    for_row_chunks(height, threads, [&](uint32_t first, uint32_t end) {
        for (int y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
            float* o = out + y * stride;
            if (horizontal) {
                const float* row = in + y * stride;
                const auto clamped_value = [&](int x, int c) {
                    float acc = F::start;
                    for (int k = -Radius; k <= Radius; ++k)
                        acc = F::add(acc, row[clamp_index(x + k, w) * 4 + c]);
                    return F::end(acc);
                };
                // Only the ends of a row need clamped reads; inside it the
                // samples of value i are i - 4 * Radius ... i + 4 * Radius.
                const int inside_end = std::max(Radius, w - Radius);
                // The three loops cover each pixel once even in rows narrower than the window.
                // With w = 3 and radius 2, inside_end is 2: this loop does x = 0 and 1, the middle
                // one nothing, the last one x = 2.
                for (int x = 0; x < std::min(Radius, w); ++x)
                    for (int c = 0; c < 4; ++c) o[x * 4 + c] = clamped_value(x, c);
                // `i` counts values, not pixels, so a step of 4 * k reaches the same channel of
                // the pixel k places away.
                for (size_t i = Radius * 4; i < size_t(inside_end) * 4; ++i) {
                    const float* centre = row + i;
                    float acc = F::start;
                    for (int k = -Radius; k <= Radius; ++k) acc = F::add(acc, centre[4 * k]);
                    o[i] = F::end(acc);
                }
                for (int x = inside_end; x < w; ++x)
                    for (int c = 0; c < 4; ++c) o[x * 4 + c] = clamped_value(x, c);
            } else {
                // Fixing the clamped row pointers once lets the loop below run along memory, with
                // no clamping per value.
                const float* rows[2 * Radius + 1];
                for (int k = -Radius; k <= Radius; ++k)
                    rows[k + Radius] = in + clamp_index(y + k, h) * stride;
                for (size_t i = 0; i < stride; ++i) {
                    float acc = F::start;
                    for (int k = 0; k <= 2 * Radius; ++k) acc = F::add(acc, rows[k][i]);
                    o[i] = F::end(acc);
                }
            }
        }
    });
}

// Horizontal then vertical, through `across`, into `result`.
template <PassOp Op, int Radius>
void box_pass(const float* in, float* across, float* result, uint32_t width, uint32_t height,
              unsigned threads) {
    // Two passes give the full square window at less cost: radius 2 reads 5 + 5 samples per value
    // instead of 25. This works because mean, minimum and maximum can each be folded per row first
    // and then across rows.
    separable_pass<Op, Radius>(in, across, width, height, true, threads);
    separable_pass<Op, Radius>(across, result, width, height, false, threads);
}

// Unsharp masking in place: the difference from a 5x5 mean is amplified, then the result is held
// within the minimum and maximum of the 3x3 pixels around it, so that edges get steeper without
// halos.
void sharpen_pixels(uint32_t width, uint32_t height, float* pixels, float amount,
                    unsigned threads) {
    const size_t count = size_t{width} * height * 4;
    const auto across = float_image(count), blur = float_image(count), lo = float_image(count),
               hi = float_image(count);
    // These three passes need the untouched pixels, so they must finish before the loop below
    // overwrites them. `across` is scratch space that each pass fills anew.
    box_pass<PassOp::mean, 2>(pixels, across.get(), blur.get(), width, height, threads);
    box_pass<PassOp::minimum, 1>(pixels, across.get(), lo.get(), width, height, threads);
    box_pass<PassOp::maximum, 1>(pixels, across.get(), hi.get(), width, height, threads);
    // Each value depends only on its own position, so this step may overwrite its input.
    for_row_chunks(height, threads, [&](uint32_t first, uint32_t end) {
        for (size_t i = size_t{first} * width * 4; i < size_t{end} * width * 4; i += 4) {
            for (size_t c = 0; c < 4; ++c) {
                const float x = pixels[i + c];
                // With x = 0.6, blur 0.5 and amount 0.7 this gives 0.67; a local maximum of 0.65
                // would then cut it to 0.65.
                const float v = x + (x - blur[i + c]) * amount;
                pixels[i + c] = clamp_float(v, lo[i + c], hi[i + c]);
            }
            // Premultiplied colour may not exceed its alpha, and the channels were changed
            // independently. Without this, dividing by alpha later would give colours above 1.
            for (size_t c = 0; c < 3; ++c) pixels[i + c] = std::min(pixels[i + c], pixels[i + 3]);
        }
    });
}

// Structure tensor (gx^2, gy^2, gx*gy) of the edge signal, once per source pixel.
std::vector<float> structure_tensor(const std::vector<float>& premultiplied, int w, int h) {
    std::vector<float> signal(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < signal.size(); ++i) {
        const float* p = &premultiplied[i * 4];
        // Alpha and luma count half each, so an outline shows even where the colour does not
        // change: opaque black beside transparent black is still a step of 0.5.
        signal[i] = 0.5f * p[3] + 0.5f * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
    }
    std::vector<float> tensor(signal.size() * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto at = [&](int px, int py) {
                return signal[static_cast<size_t>(clamp_index(py, h)) * w + clamp_index(px, w)];
            };
            // Central differences: in a row 0, 0, 1, 1 the gradient at x = 1 is 0.5. At a border
            // the clamped read repeats the pixel itself, so the difference there is one-sided but
            // still halved.
            const float gx = (at(x + 1, y) - at(x - 1, y)) / 2.0f;
            const float gy = (at(x, y + 1) - at(x, y - 1)) / 2.0f;
            float* t = &tensor[(static_cast<size_t>(y) * w + x) * 3];
            // Products are stored instead of the gradient because gradients of opposite sign, as
            // on the two sides of a thin line, would cancel when blended, while their products add
            // up.
            t[0] = gx * gx;
            t[1] = gy * gy;
            t[2] = gx * gy;
        }
    }
    return tensor;
}

// Where one output column (or row) samples the source at s: the fraction of s
// beyond the pixel i left of it, the distances from s to the four taps
// i - 1 ... i + 2 and their clamped indices (taps 1 and 2 are the nearest).
struct SamplePlace {
    float f;
    float d[4];
    int clamped[4];
};

// Pixel centres are aligned, four output pixels to a source pixel. Output 0 samples at s = -0.375,
// so i = -1, f = 0.625, the distances are -1.625, -0.625, 0.375 and 1.375, and the taps -2 ... 1
// clamp to 0, 0, 0, 1 for a size of 2 or more.
std::vector<SamplePlace> sample_places(uint32_t out_size, int size) {
    std::vector<SamplePlace> places(out_size);
    for (uint32_t o = 0; o < out_size; ++o) {
        SamplePlace& p = places[o];
        const float s = (static_cast<float>(o) + 0.5f) / 4.0f - 0.5f;
        // floor is needed because a plain cast goes towards zero and would turn -0.375 into 0
        // instead of -1.
        const int i = static_cast<int>(std::floor(s));
        p.f = s - static_cast<float>(i);
        for (int k = 0; k < 4; ++k) {
            // The distance uses the unclamped index, so a repeated border pixel is weighted as if
            // it lay outside the image.
            p.d[k] = static_cast<float>(i - 1 + k) - s;
            p.clamped[k] = clamp_index(i - 1 + k, size);
        }
    }
    return places;
}

// Four floats computed lane by lane (GCC and Clang vector extension).
typedef float Lanes __attribute__((vector_size(16)));

// One output pixel of the edge-aware resampler, premultiplied.
void edge_aware_pixel(const std::vector<float>& src, const std::vector<float>& tensor, int w,
                      const SamplePlace& px, const SamplePlace& py, float* out) {
    const float fx = px.f, fy = py.f;
    // The order here must match `bilinear` below: upper left, upper right, lower left, lower
    // right.
    const size_t nearest[4] = {static_cast<size_t>(py.clamped[1]) * w + px.clamped[1],
                               static_cast<size_t>(py.clamped[1]) * w + px.clamped[2],
                               static_cast<size_t>(py.clamped[2]) * w + px.clamped[1],
                               static_cast<size_t>(py.clamped[2]) * w + px.clamped[2]};
    const float bilinear[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy,
                               fx * fy};
    float txx = 0.0f, tyy = 0.0f, txy = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float* t = &tensor[nearest[k] * 3];
        txx += t[0] * bilinear[k];
        tyy += t[1] * bilinear[k];
        txy += t[2] * bilinear[k];
    }

    // l1 >= l2 are the eigenvalues of the symmetric matrix (txx, txy; txy, tyy). A purely
    // horizontal gradient with txx = 0.25 gives d = 0.25, l1 = 0.25 and l2 = 0.
    const float diff = txx - tyy;
    const float d = std::sqrt(diff * diff + 4.0f * txy * txy);
    const float l1 = (txx + tyy + d) / 2.0f;
    const float l2 = (txx + tyy - d) / 2.0f;

    float vx, vy;
    // (l1 - tyy, txy) is the eigenvector of l1 and points across the edge. When txy vanishes it
    // can shrink to zero length, so the stronger axis is taken directly. A flat area gets (1, 0),
    // which has no effect because s is 0 there.
    if (std::fabs(txy) > 1e-12f) {
        vx = l1 - tyy;
        vy = txy;
    } else if (txx >= tyy) {
        vx = 1.0f;
        vy = 0.0f;
    } else {
        vx = 0.0f;
        vy = 1.0f;
    }
    const float norm = std::max(std::sqrt(vx * vx + vy * vy), 1e-12f);
    vx /= norm;
    vy /= norm;

    // Coherence is 1 when the gradients share one direction and 0 when none prevails; the test
    // avoids dividing by zero in flat areas. `strength` rises as sqrt(l1) goes from 0.01 to 0.08,
    // so faint noise does not bend the kernel.
    const float coherence = l1 + l2 > 1e-10f ? (l1 - l2) / (l1 + l2) : 0.0f;
    const float strength = clamp_float((std::sqrt(l1) - 0.01f) / 0.07f, 0.0f, 1.0f);
    const float s = coherence * smooth_step(strength);
    // At s = 0 the kernel is round. At s = 1 distances along the edge are divided by 2.5 and those
    // across it multiplied by 1.5, so more is averaged along the edge and less over it.
    const float stretch = 1.0f + 1.5f * s;  // along the edge
    const float squeeze = 1.0f + 0.5f * s;  // across it

    // All 16 weights first, four taps of a row at a time (the same arithmetic
    // in each lane); taps outside the kernel's reach weigh 0 and add nothing.
    float weight[16];
    const Lanes dx = {px.d[0], px.d[1], px.d[2], px.d[3]};
    for (int j = 0; j < 4; ++j) {
        const float dy = py.d[j];
        // Rotates the offsets into the edge's own axes, (vx, vy) being the unit vector across it,
        // and then scales each axis.
        const Lanes across = (dx * vx + dy * vy) * squeeze;
        const Lanes along = (dy * vx - dx * vy) / stretch;
        const Lanes r2 = across * across + along * along;
        // The weight is a polynomial in the squared distance, so no further root is needed: 1 at
        // r2 = 0, 0 at r2 = 1, negative between 1 and 4, and 0 again at 4.
        const Lanes a = 0.4f * r2 - 1.0f;
        const Lanes b = 0.25f * r2 - 1.0f;
        const Lanes wt = (1.5625f * a * a - 0.5625f) * (b * b);
        // The polynomial grows again beyond r2 = 4, so it has to be cut there; being 0 at that
        // point, it leaves no jump.
        const Lanes kept = r2 < 4.0f ? wt : Lanes{};
        std::memcpy(&weight[j * 4], &kept, sizeof kept);
    }
    float sum_w = 0.0f;
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j) {
        const float* row = &src[static_cast<size_t>(py.clamped[j]) * w * 4];
        for (int i = 0; i < 4; ++i) {
            const float wt = weight[j * 4 + i];
            const float* p = row + px.clamped[i] * 4;
            sum_w += wt;
            for (int c = 0; c < 4; ++c) acc[c] += wt * p[c];
        }
    }

    for (int c = 0; c < 4; ++c) {
        // The stretched kernel's weights do not add up to 1, so the sum is divided out, unless it
        // is too close to zero to divide by.
        const float v = std::fabs(sum_w) > 1e-6f ? acc[c] / sum_w : 0.0f;
        // Negative weights can overshoot, so each channel is held within the range of the four
        // nearest source pixels.
        float lo = src[nearest[0] * 4 + c], hi = lo;
        for (int k = 1; k < 4; ++k) {
            lo = std::min(lo, src[nearest[k] * 4 + c]);
            hi = std::max(hi, src[nearest[k] * 4 + c]);
        }
        out[c] = clamp_float(v, lo, hi);
    }
    // The channels were clamped separately, so colour is brought back to at most alpha, as
    // premultiplied values require.
    for (int c = 0; c < 3; ++c) out[c] = std::min(out[c], out[3]);
}

}  // namespace

// Used when a caller passes 0 threads. hardware_concurrency may return 0 when the number is
// unknown, hence the 4.
unsigned filter_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 4 : std::min(n, 16u);
}

void sharpen(uint32_t width, uint32_t height, std::span<float> premultiplied, float amount,
             unsigned threads) {
    check_image("sharpen", width, height, premultiplied.size(), 4);
    sharpen_pixels(width, height, premultiplied.data(), amount, threads);
}

// Takes straight alpha and returns straight alpha at 4 x width by 4 x height. The kind changes the
// amount of sharpening and, for fonts, the alpha curve at the end.
std::vector<uint8_t> enlarge_edge_aware(TextureKind kind, uint32_t width, uint32_t height,
                                        std::span<const uint8_t> rgba, unsigned threads) {
    check_image("enlarge_edge_aware", width, height, rgba.size(), 4);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const uint32_t out_w = width * 4, out_h = height * 4;

    std::vector<float> src(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const float a = static_cast<float>(rgba[i + 3]) / 255.0f;
        // Multiplying by alpha keeps the colour hidden in transparent pixels from leaking into
        // visible neighbours: 200 at alpha 51 becomes about 0.157.
        for (size_t c = 0; c < 3; ++c) src[i + c] = static_cast<float>(rgba[i + c]) / 255.0f * a;
        src[i + 3] = a;
    }
    const std::vector<float> tensor = structure_tensor(src, w, h);

    // Places depend on the column or the row alone, so they are computed once and then read by the
    // workers without locking.
    const std::vector<SamplePlace> columns = sample_places(out_w, w);
    const std::vector<SamplePlace> rows = sample_places(out_h, h);
    const size_t count = size_t{out_w} * out_h * 4;
    const auto big = float_image(count);
    for_row_chunks(out_h, threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t oy = first; oy < end; ++oy) {
            for (uint32_t ox = 0; ox < out_w; ++ox) {
                edge_aware_pixel(src, tensor, w, columns[ox], rows[oy],
                                 &big[(size_t{oy} * out_w + ox) * 4]);
            }
        }
    });

    sharpen_pixels(out_w, out_h, big.get(), kind == TextureKind::photo ? 0.35f : 0.7f, threads);

    std::vector<uint8_t> out(count);
    for_row_chunks(out_h, threads, [&](uint32_t first, uint32_t end) {
        for (size_t i = size_t{first} * out_w * 4; i < size_t{end} * out_w * 4; i += 4) {
            const float a = clamp_float(big[i + 3], 0.0f, 1.0f);
            // Nearly transparent colour is noise; dividing by it would blow it up.
            const float inv = a > 1.0f / 512.0f ? 1.0f / a : 0.0f;
            for (size_t c = 0; c < 3; ++c) out[i + c] = to_byte(big[i + c] * inv * 255.0f);
            out[i + 3] = to_byte(a * 255.0f);
            if (kind == TextureKind::font) {
                // Alpha up to 0.2 becomes 0, from 0.55 on 255, with a smooth ramp between whose
                // middle is at 0.375. The range sits below one half, so soft glyph edges gain
                // weight.
                const float t = clamp_float(
                    (static_cast<float>(out[i + 3]) / 255.0f - 0.2f) / 0.35f, 0.0f, 1.0f);
                out[i + 3] = to_byte(255.0f * smooth_step(t));
            }
        }
    });
    return out;
}

// Works on straight alpha in the 0 ... 255 range and on the calling thread throughout.
std::vector<uint8_t> enlarge_sharp(uint32_t width, uint32_t height,
                                   std::span<const uint8_t> rgba) {
    check_image("enlarge_sharp", width, height, rgba.size(), 4);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const uint32_t out_w = width * 4, out_h = height * 4;

    // The weights of the four taps add up to 1, so no division by their sum is needed: halfway
    // between two pixels they are -0.0625, 0.5625, 0.5625 and -0.0625.
    const auto catmull_rom = [](float d) {
        if (d < 1.0f) return 1.5f * d * d * d - 2.5f * d * d + 1.0f;
        if (d < 2.0f) return -0.5f * d * d * d + 2.5f * d * d - 4.0f * d + 2.0f;
        return 0.0f;
    };

    std::vector<float> value(size_t{out_w} * out_h * 4);
    for (uint32_t oy = 0; oy < out_h; ++oy) {
        const float sy = (static_cast<float>(oy) + 0.5f) * 0.25f - 0.5f;
        const int iy = static_cast<int>(std::floor(sy));
        for (uint32_t ox = 0; ox < out_w; ++ox) {
            const float sx = (static_cast<float>(ox) + 0.5f) * 0.25f - 0.5f;
            const int ix = static_cast<int>(std::floor(sx));
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int y = iy - 1; y <= iy + 2; ++y) {
                const float ky = catmull_rom(std::fabs(sy - static_cast<float>(y)));
                const size_t row = static_cast<size_t>(clamp_index(y, h)) * w;
                for (int x = ix - 1; x <= ix + 2; ++x) {
                    const float k = catmull_rom(std::fabs(sx - static_cast<float>(x))) * ky;
                    const uint8_t* p = &rgba[(row + clamp_index(x, w)) * 4];
                    for (int c = 0; c < 4; ++c) acc[c] += k * static_cast<float>(p[c]);
                }
            }
            std::copy(acc, acc + 4, &value[(size_t{oy} * out_w + ox) * 4]);
        }
    }

    // The blur of alpha is computed along and left unused.
    const auto across = float_image(value.size()), blur = float_image(value.size());
    // A thread count of 1 makes for_row_chunks call the function directly.
    box_pass<PassOp::mean, 2>(value.data(), across.get(), blur.get(), out_w, out_h, 1);
    std::vector<uint8_t> out(value.size());
    for (size_t i = 0; i < value.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const float v = value[i + c];
            // Resampling and sharpening may both leave 0 ... 255, and to_byte does the clamping. A
            // value of 200 over a blur of 180 becomes 216.
            out[i + c] = to_byte(v + (v - blur[i + c]) * 0.8f);
        }
        out[i + 3] = to_byte(value[i + 3]);
    }
    return out;
}

// Works in place on the alpha bytes, starting at index 3, and leaves colour alone. Alpha up to
// 0.35 becomes 0 and from 0.65 on 255; a byte of 128 becomes 130.
void font_edge_step(std::span<uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        const float t =
            clamp_float((static_cast<float>(rgba[i]) / 255.0f - 0.35f) / 0.3f, 0.0f, 1.0f);
        rgba[i] = to_byte(255.0f * smooth_step(t));
    }
}

// Gives fully transparent pixels the colour of nearby visible ones, so that later filtering does
// not mix in unrelated colour at the edges. Alpha stays 0, and pixels with any alpha keep their
// colour.
void bleed_transparent(uint32_t width, uint32_t height, std::span<uint8_t> rgba) {
    check_image("bleed_transparent", width, height, rgba.size(), 4);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    std::vector<uint8_t> filled(size_t{width} * height);
    for (size_t i = 0; i < filled.size(); ++i) filled[i] = rgba[i * 4 + 3] != 0;

    static constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                              {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Eight passes of one step each carry colour up to 8 pixels out, diagonals counting as one
    // step.
    for (int pass = 0; pass < 8; ++pass) {
        // Only pixels filled before this pass give colour, so a pass spreads one step.
        const std::vector<uint8_t> before = filled;
        bool any = false;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (before[i]) continue;
                unsigned sum[3] = {0, 0, 0};
                unsigned count = 0;
                for (const auto& n : kNeighbours) {
                    const int nx = x + n[0], ny = y + n[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const size_t j = static_cast<size_t>(ny) * w + nx;
                    if (!before[j]) continue;
                    // Reading `rgba` while it is being changed is fine here, because pixels
                    // coloured in this pass are not yet set in `before`.
                    for (int c = 0; c < 3; ++c) sum[c] += rgba[j * 4 + c];
                    ++count;
                }
                if (count == 0) continue;
                // The mean is cut to a whole number: 10 and 11 give 10.
                for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<uint8_t>(sum[c] / count);
                filled[i] = 1;
                any = true;
            }
        }
        // A pass without change means that later ones would change nothing either, as in an opaque
        // or a wholly transparent image.
        if (!any) break;
    }
}

}  // namespace qvx
