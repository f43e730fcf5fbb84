// The matrix operations of frame interpolation, all in 32-bit floats as
// the game computes them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "libc/guest_range.h"
#include "render/interpolation.h"

namespace qvx {
namespace {

using Vec3 = std::array<float, 3>;

// Smallest divisor allowed, so a zero-length axis gives zeros instead of a division by zero.
constexpr float kTiny = 1e-12f;

// Four floats per axis: axis k starts at 4 * k, and the translation sits at 12 to 14.
Vec3 axis(const Matrix& m, int k) { return {m[4 * k], m[4 * k + 1], m[4 * k + 2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }
Vec3 scaled(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 norm(const Vec3& v) { return scaled(v, 1.0f / std::max(length(v), kTiny)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float lerp(float p, float c, float t) { return p + (c - p) * t; }
Vec3 lerp(const Vec3& p, const Vec3& c, float t) { return {lerp(p[0], c[0], t), lerp(p[1], c[1], t), lerp(p[2], c[2], t)}; }
void put_axis(Matrix& m, int k, const Vec3& v) {
    for (int i = 0; i < 3; ++i) m[4 * k + i] = v[i];
}

}  // namespace

// The cosine is that of the worst of the three axis pairs, independent of scale; move is the
// distance between the translations.
MatrixSimilarity matrix_similarity(const Matrix& a, const Matrix& b) {
    MatrixSimilarity s;
    s.cos = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const Vec3 ak = axis(a, k), bk = axis(b, k);
        const float c = dot(ak, bk) / std::max(length(ak) * length(bk), kTiny);
        if (c < s.cos) s.cos = c;  // a NaN term never compares below
    }
    const Vec3 d = {a[12] - b[12], a[13] - b[13], a[14] - b[14]};
    s.move = length(d);
    return s;
}

// A cosine of 0.9 is a turn of about 26 degrees. A NaN move fails its comparison, so no blend
// happens.
bool blend_allowed(const MatrixSimilarity& s) { return s.cos >= 0.9f && s.move <= 50.0f; }

Matrix interp_blend_matrix(const Matrix& p, const Matrix& c, float t) {
    Matrix out{};
    float scale[3];
    // Lengths are blended apart from directions, because blending vectors shortens them: halfway
    // between two perpendicular unit axes the length is only 0.71.
    for (int k = 0; k < 3; ++k) scale[k] = lerp(length(axis(p, k)), length(axis(c, k)), t);

    const Vec3 x = norm(lerp(axis(p, 0), axis(c, 0), t));
    Vec3 y = lerp(axis(p, 1), axis(c, 1), t);
    // Removing the part of y along x keeps the axes perpendicular.
    y = norm(minus(y, scaled(x, dot(x, y))));
    Vec3 z = cross(x, y);
    // A cross product gives a right-handed set; a mirrored matrix needs z flipped back to its own
    // side.
    if (dot(z, lerp(axis(p, 2), axis(c, 2), t)) < 0) z = scaled(z, -1.0f);
    put_axis(out, 0, scaled(x, scale[0]));
    put_axis(out, 1, scaled(y, scale[1]));
    put_axis(out, 2, scaled(z, scale[2]));
    for (int i : {3, 7, 11, 12, 13, 14, 15}) out[i] = lerp(p[i], c[i], t);
    return out;
}

// The list must not be empty. Ties go to the earliest entry, and the reference lives only as long
// as the list is unchanged.
const Matrix& nearest_matrix(const std::vector<Matrix>& list, const Matrix& m) {
    size_t best = 0;
    float best_move = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const float move = matrix_similarity(list[i], m).move;
        if (i == 0 || move < best_move) {
            best = i;
            best_move = move;
        }
    }
    return list[best];
}

Matrix read_guest_matrix(const uint8_t* mem, uint32_t addr) {
    uint8_t bytes[64];
    read_guest_range(mem, addr, bytes, sizeof bytes);
    Matrix m;
    std::memcpy(m.data(), bytes, sizeof bytes);
    return m;
}

void write_guest_matrix(uint8_t* mem, uint32_t addr, const Matrix& m) {
    write_guest_range(mem, addr, m.data(), sizeof(float) * m.size());
}

}  // namespace qvx
