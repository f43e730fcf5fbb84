// System text: the face fontconfig names for Arial rasterised by FreeType,
// and the per-thread cache of textures over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>

#include "offscreen_window.h"
#include "gles/gl2_functions.h"
#include "render/system_text.h"
#include "render/window.h"
#include "support/utf8.h"

namespace qvx {
namespace {

int g_calls = 0;
bool g_fail = false;

std::optional<RasterisedText> counting(std::string_view text, int32_t px, bool bold) {
    ++g_calls;
    if (g_fail) return std::nullopt;
    return rasterise_system_text(text, px, bold);
}

class SystemTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qvx::testing::open_offscreen_window(gfx_, "480x320"); }
    void SetUp() override {
        ASSERT_NE(gfx_, nullptr);
        gles_ = gles_context(*gfx_);
        g_calls = 0;
        g_fail = false;
        previous_ = set_system_text_rasteriser(counting);
    }
    void TearDown() override { set_system_text_rasteriser(previous_); }

    static Gfx* gfx_;
    std::unique_ptr<GLES> gles_;
    SystemTextRasteriser previous_ = nullptr;
};

Gfx* SystemTextTest::gfx_ = nullptr;

TEST_F(SystemTextTest, CapHeightIsTheFacesOwn) {
    // Liberation Sans, metric-compatible with Arial: 1409 / 2048 in both weights.
    for (bool bold : {false, true}) {
        const auto cap = system_text_cap_height(bold);
        ASSERT_TRUE(cap.has_value());
        EXPECT_NEAR(*cap, 1409.0 / 2048, 0.01) << bold;
    }
}

TEST_F(SystemTextTest, PictureHasMarginsCellAndBaseline) {
    const auto h = rasterise_system_text("H", 40, false);
    ASSERT_TRUE(h.has_value());
    ASSERT_EQ(h->coverage.size(), size_t{h->width} * h->height);
    // The margin of 2 on every side is empty.
    for (uint32_t x = 0; x < h->width; ++x)
        for (uint32_t y : {0u, 1u, h->height - 2, h->height - 1}) EXPECT_EQ(h->coverage[y * h->width + x], 0);
    // An em of 40: the cell (ascent + descent) is about 1.15 em; the
    // capital H stands on the baseline and is 0.688 em tall.
    EXPECT_NEAR(h->height - 4.0, 40 * (1854.0 + 434.0) / 2048, 1.5);
    uint32_t top = h->height, bottom = 0;
    for (uint32_t y = 0; y < h->height; ++y)
        for (uint32_t x = 0; x < h->width; ++x)
            if (h->coverage[y * h->width + x] > 127) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(bottom + 1, h->baseline);
    EXPECT_NEAR(bottom + 1 - top, 40 * 1409.0 / 2048, 1);

    const auto empty = rasterise_system_text("", 40, false);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->width, 4u);
    EXPECT_EQ(empty->height, h->height);
    EXPECT_EQ(empty->baseline, h->baseline);

    // Bold has heavier strokes; a character outside the basic plane rasterises as a whole.
    auto ink = [](const RasterisedText& t) { return std::accumulate(t.coverage.begin(), t.coverage.end(), 0.0); };
    EXPECT_GT(ink(*rasterise_system_text("HHHH", 40, true)), 1.2 * ink(*rasterise_system_text("HHHH", 40, false)));
    EXPECT_TRUE(rasterise_system_text("a\xF0\x9F\x98\x80", 20, false).has_value());
    EXPECT_FALSE(rasterise_system_text("H", 0, false).has_value());
    EXPECT_FALSE(rasterise_system_text("H", 1 << 30, false).has_value());
}

TEST_F(SystemTextTest, CacheRasterisesEachKeyOnce) {
    const auto first = system_text_texture("cache hit", 20, false);
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->texture, 0u);
    GLint bound = 0;
    gl2().glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), first->texture);
    EXPECT_EQ(system_text_texture("cache hit", 20, false), first);
    EXPECT_EQ(g_calls, 1);

    // Bold and another size are keys of their own, each with its texture.
    const auto bold = system_text_texture("cache hit", 20, true);
    const auto bigger = system_text_texture("cache hit", 21, false);
    ASSERT_TRUE(bold && bigger);
    EXPECT_NE(bold->texture, first->texture);
    EXPECT_NE(bigger->texture, first->texture);
    EXPECT_EQ(g_calls, 3);

    // The texture is white with the coverage in its alpha.
    const auto image = rasterise_system_text("cache hit", 20, false);
    std::vector<uint8_t> texels(size_t{first->width} * first->height * 4);
    gl2().glBindTexture(GL_TEXTURE_2D, first->texture);
    gl2().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl2().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (size_t i = 0; i < image->coverage.size(); ++i) {
        ASSERT_EQ(texels[4 * i], 255);
        ASSERT_EQ(texels[4 * i + 3], image->coverage[i]) << i;
    }

    // The empty text is cached like any other: 4 pixels wide.
    const auto empty = system_text_texture("", 20, false);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->width, 4u);
}

TEST_F(SystemTextTest, FailureIsStoredAndNotRetried) {
    g_fail = true;
    EXPECT_FALSE(system_text_texture("no face", 20, false).has_value());
    g_fail = false;
    EXPECT_FALSE(system_text_texture("no face", 20, false).has_value());
    EXPECT_EQ(g_calls, 1);
    EXPECT_TRUE(system_text_texture("no face", 20, true).has_value());
}

TEST_F(SystemTextTest, EachThreadHasItsOwnCache) {
    ASSERT_TRUE(system_text_texture("per thread", 20, false).has_value());
    g_fail = true;
    std::optional<SystemTextTexture> other;
    std::thread([&] { other = system_text_texture("per thread", 20, false); }).join();
    EXPECT_FALSE(other.has_value());
    EXPECT_EQ(g_calls, 2);
}

}  // namespace
}  // namespace qvx
