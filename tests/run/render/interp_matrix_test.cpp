// The pure parts of frame interpolation: the blend test, the blend and the
// nearest matrix, guest matrices at the top of guest memory, the mode and
// in-between count rules, the draws range and the float text of its line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "guest_memory.h"
#include "host/float_text.h"
#include "host/guest_access.h"
#include "interp_support.h"
#include "render/interpolation.h"
#include "uikit/run_loop_settings.h"

namespace {

using namespace qvx;
using interp_test::rot_y;
using interp_test::with_translation;

// Calls the interpolation helpers directly with known inputs, with no frame drawn and no game
// running. The matrix tests build turns, scales and moves, then measure lengths, angles and
// handedness of the result, so they do not depend on how the blend is computed. The parsing and
// text tests run tables of cases in which a null value stands for an unset setting.
TEST(InterpMatrix, BlendTestAtCos09AndMove50) {
    struct Case {
        const char* name;
        Matrix a, b;
        bool allowed;
    };
    Matrix nan_axis = rot_y(0);
    // The first axis now gives a NaN dot product, so only the other two can decide. Against 10
    // degrees they stay above 0.98 and the blend is allowed; against 40 the third gives 0.766 and
    // it is refused.
    nan_axis[0] = std::numeric_limits<float>::quiet_NaN();
    Matrix long_axes = rot_y(0, 3);
    // The move is a straight-line distance: 30 and 40 make sqrt(900 + 1600) = 50, which still
    // passes, so the limit itself is allowed.
    const Case cases[] = {
        {"same", rot_y(0), rot_y(0), true},
        {"25.8 degrees: cos 0.9003", rot_y(0), rot_y(25.8f), true},
        {"25.9 degrees: cos 0.8996", rot_y(0), rot_y(25.9f), false},
        {"30 degrees", rot_y(10), rot_y(40), false},
        {"axis lengths do not count", rot_y(0), long_axes, true},
        {"moved 50", rot_y(0), with_translation(rot_y(0), 30, 40, 0), true},
        {"moved 50.01", rot_y(0), with_translation(rot_y(0), 0, 0, -50.01f), false},
        {"a NaN axis term is skipped", nan_axis, rot_y(10), true},
        {"a NaN axis does not hide another's turn", nan_axis, rot_y(40), false},
    };
    for (const Case& c : cases) EXPECT_EQ(blend_allowed(matrix_similarity(c.a, c.b)), c.allowed) << c.name;

    // rot_y leaves the second axis alone, at a cosine of 1, while the others turn by 60 degrees. A
    // result of 0.5 shows that the worst axis decides; the mean would be 0.67.
    const MatrixSimilarity s = matrix_similarity(rot_y(0), with_translation(rot_y(60), 3, 4, 0));
    EXPECT_NEAR(s.cos, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(s.move, 5.0f);
    EXPECT_EQ(matrix_similarity(rot_y(0), rot_y(0)).cos, 1.0f) << "never above 1";
    const Matrix zero{};
    EXPECT_EQ(matrix_similarity(zero, zero).cos, 0.0f) << "zero axes divide by 1e-12, not 0";
}

float dot3(const Matrix& m, int i, int j) {
    return m[4 * i] * m[4 * j] + m[4 * i + 1] * m[4 * j + 1] + m[4 * i + 2] * m[4 * j + 2];
}
float axis_length(const Matrix& m, int k) { return std::sqrt(dot3(m, k, k)); }
float handedness(const Matrix& m) {
    // The triple product of the three axes.
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

TEST(InterpMatrix, BlendKeepsOrthogonalAxesLerpedScalesAndHandedness) {
    // Scaled rotations, one pair right-handed and one mirrored.
    auto scaled = [](Matrix m, float sx, float sy, float sz) {
        for (int i = 0; i < 3; ++i) {
            m[i] *= sx;
            m[4 + i] *= sy;
            m[8 + i] *= sz;
        }
        return m;
    };
    auto mirrored = [](Matrix m) {
        for (int i = 8; i < 11; ++i) m[i] = -m[i];
        return m;
    };
    // The first axes keep their length, so halfway is their bisector.
    Matrix p = scaled(rot_y(0), 2, 2, 3);
    Matrix c = with_translation(scaled(rot_y(20), 2, 1, 2.5f), 10, 20, -4);
    p[3] = 0.5f;
    c[15] = 3;
    for (bool mirror : {false, true}) {
        const Matrix pm = mirror ? mirrored(p) : p, cm = mirror ? mirrored(c) : c;
        // 1.5 lies past the newer matrix, so the blend must extrapolate and not clamp: the second
        // axis shrinks from 2 through 1 to 0.5, and the x move reaches 15.
        for (float t : {0.0f, 0.5f, 1.0f, 1.5f}) {
            const Matrix b = interp_blend_matrix(pm, cm, t);
            SCOPED_TRACE(::testing::Message() << "t=" << t << (mirror ? " mirrored" : ""));
            // Lerping the elements alone would fail here. The first axes are equally long and meet
            // halfway at 10 degrees, but lengths of 3 and 2.5 pull the third axis towards the
            // older turn, so the right angle is lost.
            EXPECT_NEAR(dot3(b, 0, 1) / (axis_length(b, 0) * axis_length(b, 1)), 0, 1e-5);
            EXPECT_NEAR(dot3(b, 0, 2) / (axis_length(b, 0) * axis_length(b, 2)), 0, 1e-5);
            EXPECT_NEAR(dot3(b, 1, 2) / (axis_length(b, 1) * axis_length(b, 2)), 0, 1e-5);
            EXPECT_NEAR(axis_length(b, 0), 2, 1e-5);
            EXPECT_NEAR(axis_length(b, 1), 2 - t, 1e-5);
            EXPECT_NEAR(axis_length(b, 2), 3 - 0.5f * t, 1e-5);
            EXPECT_EQ(handedness(b) > 0, !mirror);
            EXPECT_FLOAT_EQ(b[12], 10 * t);
            EXPECT_FLOAT_EQ(b[13], 20 * t);
            EXPECT_FLOAT_EQ(b[14], -4 * t);
            EXPECT_FLOAT_EQ(b[3], 0.5f - 0.5f * t);
            EXPECT_FLOAT_EQ(b[15], 1 + 2 * t);
            if (t == 0.5f) {
                EXPECT_NEAR(std::atan2(-b[2], b[0]) * 180 / 3.14159265f, 10, 1e-4);
            }
            if (t == 0 || t == 1) {
                const Matrix& end = t == 0 ? pm : cm;
                for (int i = 0; i < 16; ++i) EXPECT_NEAR(b[i], end[i], 1e-5) << i;
            }
        }
    }
}

TEST(InterpMatrix, NearestByMoveWithTiesToTheEarliest) {
    // Entries 1 and 2 share a position, so x = 10 is at distance 0 from both and picks 1, although
    // entry 2 has the matching turn. At x = 5 all three are 5 away and entry 0 wins. The test
    // compares addresses, so the result must refer into the list.
    const std::vector<Matrix> list = {with_translation(rot_y(0), 0, 0, 0), with_translation(rot_y(45), 10, 0, 0),
                                      with_translation(rot_y(0), 10, 0, 0)};
    struct Case {
        float x;
        size_t index;
    };
    // The turn of entry 1 does not count; only the move does.
    for (const Case& c : {Case{10, 1}, Case{4, 0}, Case{5, 0}, Case{6, 1}, Case{-3, 0}, Case{11, 1}})
        EXPECT_EQ(&nearest_matrix(list, with_translation(rot_y(0), c.x, 0, 0)), &list[c.index]) << c.x;
}

TEST(InterpMatrix, GuestMatricesWrapAtTheTopOfGuestMemory) {
    uint8_t* mem = platform::reserve_guest_memory();
    ASSERT_NE(mem, nullptr);
    Matrix m;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i) + 0.5f;
    // The second address puts two elements below the top and the third at 0; the last one splits
    // the first element. It must stay last, because the checks after the loop read what it wrote.
    for (uint32_t addr : {0x1000u, 0xFFFFFFF8u, 0xFFFFFFFEu}) {
        write_guest_matrix(mem, addr, m);
        EXPECT_EQ(read_guest_matrix(mem, addr), m) << addr;
    }
    // From 0xFFFFFFFE the first element's upper half sits at 0 and 1, the
    // second element at 2; nothing lands in the tail past the top.
    EXPECT_EQ(read_guest_u32(mem, 2), std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(read_guest_u16(mem, 0), std::bit_cast<uint32_t>(0.5f) >> 16);
    EXPECT_EQ(mem[0x100000000ull], 0);
}

TEST(InterpMode, QvxInterpAndTheInBetweenCount) {
    struct Case {
        const char* value;  // null: unset
        // Text that is not a whole number from 0 to 255 counts as unset, and then the in-between
        // count decides. A valid value wins over the count, so "0" stays 0 even with one
        // in-between frame.
        uint8_t with_none, with_one;  // in-between counts 0 and 1
    };
    const Case cases[] = {
        {nullptr, 0, 1}, {"0", 0, 0},   {"1", 1, 1},   {"7", 7, 7}, {"-1", 0, 1}, {"300", 0, 1},
        {"+2", 2, 2},    {"", 0, 1},    {"255", 255, 255}, {"256", 0, 1}, {"1x", 0, 1},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value ? c.value : "unset";
        EXPECT_EQ(interp_mode_from(c.value, 0), c.with_none) << shown;
        EXPECT_EQ(interp_mode_from(c.value, 1), c.with_one) << shown;
    }
}

TEST(InterpMode, InBetweenCountFromQvxExtraRenderOrFps) {
    struct Case {
        const char* value;
        uint32_t fps, count;
    };
    // Unset or unreadable text leaves the choice to the rate. 4294967296 is 2^32, one more than a
    // uint32_t holds, and must fall back to the rate's 2 instead of wrapping to 0.
    const Case cases[] = {{nullptr, 60, 2}, {nullptr, 40, 1}, {nullptr, 20, 0}, {nullptr, 0, 0},
                          {"0", 60, 0},     {"+3", 20, 3},    {"x", 40, 1},     {"4294967296", 60, 2},
                          {"", 60, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(extra_render_count_from(c.value, c.fps), c.count) << (c.value ? c.value : "unset") << " " << c.fps;
}

TEST(InterpDrawsRange, FromADashB) {
    struct Case {
        const char* value;
        std::optional<FrameRange> range;
    };
    const Case cases[] = {
        {"10-12", FrameRange{10, 12}}, {"+10-+12", FrameRange{10, 12}}, {"0-0", FrameRange{0, 0}},
        {"5", std::nullopt},           {"", std::nullopt},              {"5-", std::nullopt},
        {"-5", std::nullopt},          {"1-2-3", std::nullopt},         {"a-b", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_frame_range(c.value), c.range) << (c.value ? c.value : "unset");
}

TEST(InterpDrawsLine, FloatsInTheirShortestExactForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The rows pin where the form changes: 0.0001 is written out but -3e-5 takes an exponent, as
    // does 1e16.
    const Case cases[] = {
        {1.0f, "1.0"},     {0.25f, "0.25"},  {0.1f, "0.1"},       {-2.5f, "-2.5"},
        {100.0f, "100.0"}, {0.0f, "0.0"},    {0.0001f, "0.0001"}, {1e-7f, "1e-7"},
        {1.5e20f, "1.5e20"}, {1e16f, "1e16"}, {-3e-5f, "-3e-5"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortest_float(c.value), c.text);
    EXPECT_EQ(std::stof(shortest_float(0.7f)), 0.7f);
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already 16777216 before
    // the call.
    EXPECT_EQ(shortest_float(16777217.0f), "16777216.0");
}

}  // namespace
