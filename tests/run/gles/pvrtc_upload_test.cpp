// PVRTC uploads through the layer: each level decoded and uploaded where the
// game put it, so a whole mip chain makes a complete texture that draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gles/pvrtc.h"
#include "layer_fixture.h"

namespace qvx::testing {
namespace {

constexpr GLenum kPvrtcRgb4 = 0x8C00, kPvrtcRgb2 = 0x8C01, kPvrtcRgba4 = 0x8C02, kPvrtcRgba2 = 0x8C03;

struct Rgb {
    int r5, g5, b5;  // b5's lowest bit equal to its top one, so colour A (a blue bit fewer) holds it too
};

int widen5(int v) { return (v << 3) | (v >> 2); }

// A level whose blocks all carry the same opaque colour as A and B.
std::vector<uint8_t> uniform_level(int w, int h, bool two_bpp, Rgb c) {
    uint32_t a = 0x8000 | c.r5 << 10 | c.g5 << 5 | (c.b5 >> 1) << 1;
    uint32_t b = 0x8000 | c.r5 << 10 | c.g5 << 5 | c.b5;
    uint32_t colour = b << 16 | a;
    std::vector<uint8_t> data(size_t(pvrtc_data_size(w, h, two_bpp)));
    for (size_t i = 0; i < data.size(); i += 8) {
        data[i] = 0x1B;  // any modulation: the colours are equal
        for (int k = 0; k < 4; ++k) data[i + 4 + k] = uint8_t(colour >> (8 * k));
    }
    return data;
}

const Rgb kLevelColours[] = {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 0}, {0, 31, 31}, {31, 0, 31}, {16, 8, 4}};

class PvrtcUpload : public LayerTest {
protected:
    // Draws the bound texture over a viewport of w x h and reads its centre.
    std::vector<int> draw_and_read(int w, int h) {
        static const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        static const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
        GLES& g = gles();
        g.glViewport(0, 0, w, h);
        g.glClearColor(0, 0, 0, 0);
        g.glClear(GL_COLOR_BUFFER_BIT);
        g.glVertexPointer(2, GL_FLOAT, 0, corners);
        g.glTexCoordPointer(2, GL_FLOAT, 0, coords);
        g.glEnableClientState(GL_VERTEX_ARRAY);
        g.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        g.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GLubyte pixel[4] = {};
        g.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g.glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2]};
    }
};

// Square, wide and tall chains down to 1 x 1 in both modes, uploaded under an
// unpack alignment of 8 (rows of one RGBA pixel are 4 bytes). Each level has its
// own colour; drawing at each level's size samples that level.
TEST_F(PvrtcUpload, WholeMipChainDrawsEachLevel) {
    struct Case {
        int w, h;
        GLenum format;
    } cases[] = {{16, 16, kPvrtcRgba4}, {32, 8, kPvrtcRgb4}, {8, 32, kPvrtcRgba2}, {32, 32, kPvrtcRgb2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " + std::to_string(c.format));
        GLES& g = gles();
        GLuint texture = 0;
        g.glGenTextures(1, &texture);
        g.glBindTexture(GL_TEXTURE_2D, texture);
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        int levels = 0;
        for (int w = c.w, h = c.h;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
            std::vector<uint8_t> data = uniform_level(w, h, c.format & 1, kLevelColours[levels]);
            std::string stop = stop_message([&] {
                g.glCompressedTexImage2D(GL_TEXTURE_2D, levels, c.format, w, h, 0, GLsizei(data.size()),
                                         data.data());
            });
            ASSERT_EQ(stop, "") << "level " << levels;
            ++levels;
            if (w == 1 && h == 1) break;
        }
        ASSERT_EQ(driver_error(), GLenum(GL_NO_ERROR));
        GLint alignment = 0;
        g.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8) << "the game's unpack alignment is kept";

        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        g.glEnable(GL_TEXTURE_2D);
        for (int level = 0; level < levels; ++level) {
            int w = std::max(1, c.w >> level), h = std::max(1, c.h >> level);
            const Rgb& want = kLevelColours[level];
            EXPECT_EQ(draw_and_read(w, h), (std::vector<int>{widen5(want.r5), widen5(want.g5), widen5(want.b5)}))
                << "level " << level << " drawn at " << w << "x" << h;
        }
        g.glDisable(GL_TEXTURE_2D);
        g.glDeleteTextures(1, &texture);
        ASSERT_EQ(driver_error(), GLenum(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace qvx::testing
