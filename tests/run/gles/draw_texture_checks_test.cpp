// Arrays, draws, buffers, textures and compressed uploads on a real desktop
// context: the accepted values and exact stops of each checked operation,
// the conversion of fixed-point arrays, and draws that would read past a
// buffer object.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "gles/gles_params.h"
#include "layer_fixture.h"

namespace qvx::testing {
namespace {

// Equal to what stop_message() returns when the call was not stopped.
constexpr const char* kAccepted = "";
// A marker, not a message: run_cases() passes such a case on any message that is_assertion()
// recognises, whatever its wording.
constexpr const char* kAssertion = "assertion";

// One call into the layer and the way it must end. The cases of a list run on one context, so
// state set by one is still there for the next.
struct CheckCase {
    const char* what;
    std::function<void(GLES&)> call;
    const char* expected;  // kAccepted, kAssertion, the exact stop, or "~text" for a stop containing text
};

class DrawTextureChecks : public LayerTest {
protected:
    // Tests reach the layer through gles() and the desktop driver through gl2(). The target is set
    // up on the driver directly, so it does not depend on the layer calls under test.
    void SetUp() override {
        LayerTest::SetUp();
        // A framebuffer of our own, so draws have somewhere to go.
        gl2().glGenFramebuffersEXT(1, &framebuffer_);
        gl2().glGenRenderbuffersEXT(1, &renderbuffer_);
        gl2().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
        gl2().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer_);
        // The 8 x 8 target has an alpha channel, so the opaque black it is cleared to reads back
        // as 0x000000ff in pixel().
        gl2().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
        gl2().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                           renderbuffer_);
        gl2().glViewport(0, 0, 8, 8);
        gl2().glClearColor(0, 0, 0, 1);
        gl2().glClear(GL_COLOR_BUFFER_BIT);
        gl2().glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Takes up any error left by the set-up, so that it is not counted against the test.
        driver_error();
    }

    void TearDown() override {
        // Leave the shared context as a fresh one for the next test.
        stop_message([&] {
            // The arrays are reset through the layer because it keeps its own record of which ones
            // are FIXED. Running this inside stop_message() lets the driver clean-up below go on
            // even if one of the calls is stopped.
            for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}) {
                gles().glDisableClientState(array);
            }
            // Unit 0 comes last so that the client unit ends at its default. The FLOAT pointer
            // also takes each unit out of the layer's set of FIXED units.
            for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
                gles().glClientActiveTexture(unit);
                gles().glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                gles().glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
            }
            gles().glBindBuffer(GL_ARRAY_BUFFER, 0);
            gles().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            // The array buffer is unbound by now, so these null pointers are client addresses and
            // the three arrays no longer refer to a buffer object.
            gles().glVertexPointer(2, GL_FLOAT, 0, nullptr);
            gles().glColorPointer(4, GL_FLOAT, 0, nullptr);
            gles().glNormalPointer(GL_FLOAT, 0, nullptr);
        });
        gl2().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl2().glDeleteFramebuffersEXT(1, &framebuffer_);
        gl2().glDeleteRenderbuffersEXT(1, &renderbuffer_);
        driver_error();
    }

    // Runs the cases in the order given. The checks are EXPECTs, so a failing case is reported
    // under its name and the rest still run.
    void run_cases(const std::vector<CheckCase>& cases) {
        for (const CheckCase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string message = stop_message([&] { c.call(gles()); });
            const std::string expected = c.expected;
            // The two markers and the '~' form are tried before the exact comparison, which would
            // otherwise take them as literal messages. For example, "~PVRTC data size" passes if
            // the message contains "PVRTC data size" anywhere.
            if (expected == kAccepted) EXPECT_EQ(message, "");
            else if (expected == kAssertion) EXPECT_TRUE(is_assertion(message)) << message;
            else if (expected[0] == '~') EXPECT_NE(message.find(expected.substr(1)), std::string::npos) << message;
            else EXPECT_EQ(message, expected);
            // An accepted call may still raise an error in the driver, such as a draw with a
            // negative count. It is taken up here without being checked, so it cannot reach the
            // next case.
            driver_error();
        }
    }

    // Returned by reference, because tests read the layer's scratch arrays and also reset its
    // report flag through it.
    GLES1OnGL2State& layer_state() { return gfx_->gl_state; }

    // Packs red into the top byte and alpha into the lowest, so opaque white is 0xffffffff. Pixel
    // (0, 0) is the lower left corner. The channels are widened before shifting, since a value of
    // 255 shifted by 24 does not fit a signed int.
    uint32_t pixel(int x, int y) {
        uint8_t rgba[4] = {};
        gl2().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return uint32_t{rgba[0]} << 24 | uint32_t{rgba[1]} << 16 | uint32_t{rgba[2]} << 8 | rgba[3];
    }

    GLuint framebuffer_ = 0, renderbuffer_ = 0;
};

// In clip space this strip covers the whole view. In many cases below it only serves as a readable
// array.
const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
// Serves as pixels, as array data and as indices. As indices every byte is 0, so each one names
// the first vertex.
const uint8_t kTexels[64] = {};

TEST_F(DrawTextureChecks, ArraysBuffersAndDraws) {
    const std::vector<CheckCase> cases = {
        {"glColorPointer(4, UNSIGNED_BYTE)", [](GLES& g) { g.glColorPointer(4, GL_UNSIGNED_BYTE, 0, kTexels); }, kAccepted},
        {"glColorPointer(4, FIXED)", [](GLES& g) { g.glColorPointer(4, GL_FIXED, 16, kTexels); }, kAccepted},
        {"glColorPointer(3, FLOAT)", [](GLES& g) { g.glColorPointer(3, GL_FLOAT, 0, kQuad); }, kAssertion},
        {"glColorPointer(4, SHORT)", [](GLES& g) { g.glColorPointer(4, GL_SHORT, 0, kQuad); }, kAssertion},
        {"glNormalPointer(BYTE)", [](GLES& g) { g.glNormalPointer(GL_BYTE, 0, kTexels); }, kAccepted},
        {"glNormalPointer(UNSIGNED_BYTE)", [](GLES& g) { g.glNormalPointer(GL_UNSIGNED_BYTE, 0, kTexels); }, kAssertion},
        {"glTexCoordPointer(4, SHORT)", [](GLES& g) { g.glTexCoordPointer(4, GL_SHORT, 0, kTexels); }, kAccepted},
        {"glTexCoordPointer(1, FLOAT)", [](GLES& g) { g.glTexCoordPointer(1, GL_FLOAT, 0, kQuad); }, kAssertion},
        {"glTexCoordPointer(2, BYTE)", [](GLES& g) { g.glTexCoordPointer(2, GL_BYTE, 0, kTexels); }, kAssertion},
        {"glVertexPointer(2, SHORT)", [](GLES& g) { g.glVertexPointer(2, GL_SHORT, 0, kTexels); }, kAccepted},
        {"glVertexPointer(2, BYTE)", [](GLES& g) { g.glVertexPointer(2, GL_BYTE, 0, kTexels); }, kAssertion},
        {"glVertexPointer(5, FLOAT)", [](GLES& g) { g.glVertexPointer(5, GL_FLOAT, 0, kQuad); }, kAssertion},
        {"glGetPointerv(each array)", [](GLES& g) {
             // Walks the layer's own table, so an array added to it is queried here too.
             void* p = nullptr;
             for (const ArrayInfo& a : ARRAYS) g.glGetPointerv(a.pointer_query, &p);
         }, kAccepted},
        {"glGetPointerv(FEEDBACK_BUFFER_POINTER)", [](GLES& g) {
             void* p = nullptr;
             g.glGetPointerv(GL_FEEDBACK_BUFFER_POINTER, &p);
         }, kAssertion},
        {"glDrawArrays(QUADS)", [](GLES& g) { g.glDrawArrays(GL_QUADS, 0, 4); }, kAssertion},
        {"glDrawArrays(TRIANGLE_FAN) with nothing enabled", [](GLES& g) { g.glDrawArrays(GL_TRIANGLE_FAN, 0, 0); },
         kAccepted},
        {"glDrawElements(UNSIGNED_INT) with no FIXED array", [](GLES& g) {
             const GLuint indices[1] = {0};
             g.glDrawElements(GL_TRIANGLES, 1, GL_UNSIGNED_INT, indices);
         }, kAssertion},
        {"glDrawElements(POLYGON)", [](GLES& g) {
             const GLubyte indices[1] = {0};
             g.glDrawElements(GL_POLYGON, 1, GL_UNSIGNED_BYTE, indices);
         }, kAssertion},
        {"glDrawElements with a negative count and no FIXED array", [](GLES& g) {
             // An earlier case left the colour pointer FIXED, so both pointers are set to FLOAT
             // first. With no FIXED array the layer lets the count of -1 through, and any error
             // the driver raises is taken up by run_cases().
             g.glVertexPointer(2, GL_FLOAT, 0, kQuad);
             g.glColorPointer(4, GL_FLOAT, 0, kQuad);
             g.glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_BYTE, kTexels);
         }, kAccepted},
        {"glDrawElements with a negative count and a FIXED array", [](GLES& g) {
             // The same draw stops once a FIXED pointer is set, even though no case so far has
             // enabled the vertex array.
             g.glVertexPointer(2, GL_FIXED, 0, kTexels);
             g.glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glDrawArrays with a negative first and an enabled FIXED array", [](GLES& g) {
             // Here the count is valid and only first is negative. The array is enabled and FIXED,
             // so its vertices would have to be converted from index -1 on. It stays enabled until
             // TearDown().
             g.glVertexPointer(2, GL_FIXED, 0, kTexels);
             g.glEnableClientState(GL_VERTEX_ARRAY);
             g.glDrawArrays(GL_POINTS, -1, 2);
         }, kAssertion},
        {"glBindBuffer, glBufferData, glBufferSubData on both targets", [](GLES& g) {
             // Name 7 is used without glGenBuffers, which ES 1.1 allows. Each target is unbound
             // again at once; otherwise later pointers and indices would be taken as offsets into
             // the buffer.
             for (GLenum target : {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER}) {
                 g.glBindBuffer(target, 7);
                 g.glBufferData(target, 16, kTexels, GL_STATIC_DRAW);
                 g.glBufferSubData(target, 4, 4, kTexels);
                 g.glBindBuffer(target, 0);
             }
         }, kAccepted},
        {"glBindBuffer(PIXEL_PACK_BUFFER)", [](GLES& g) { g.glBindBuffer(GL_PIXEL_PACK_BUFFER, 1); }, kAssertion},
        {"glBufferData(0x1234)", [](GLES& g) { g.glBufferData(0x1234, 4, kTexels, GL_STATIC_DRAW); }, kAssertion},
        {"glBufferSubData(PIXEL_UNPACK_BUFFER)", [](GLES& g) { g.glBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, 4, kTexels); },
         kAssertion},
        {"glPixelStorei(PACK_ALIGNMENT, 1, 2, 4, 8)", [](GLES& g) {
             // 4 comes last because it is the default, so the cases leave the pack alignment as
             // they found it.
             for (GLint a : {1, 2, 8, 4}) g.glPixelStorei(GL_PACK_ALIGNMENT, a);
         }, kAccepted},
        {"glPixelStorei(UNPACK_ALIGNMENT, 3)", [](GLES& g) { g.glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }, kAssertion},
        {"glPixelStorei(UNPACK_ALIGNMENT, 16)", [](GLES& g) { g.glPixelStorei(GL_UNPACK_ALIGNMENT, 16); }, kAssertion},
        {"glPixelStorei(UNPACK_ROW_LENGTH, 1)", [](GLES& g) { g.glPixelStorei(GL_UNPACK_ROW_LENGTH, 1); }, kAssertion},
    };
    run_cases(cases);
}

TEST_F(DrawTextureChecks, TexturesAndCompressedUploads) {
    // Static so that the lambdas can use it without a capture. Each case refills it with exactly
    // the size it passes on, and the data is only needed during that call.
    static std::vector<uint8_t> palette_blob;
    const std::vector<CheckCase> cases = {
        {"glBindTexture(TEXTURE_2D)", [](GLES& g) { g.glBindTexture(GL_TEXTURE_2D, 5); }, kAccepted},
        {"glBindTexture(TEXTURE_CUBE_MAP)", [](GLES& g) { g.glBindTexture(GL_TEXTURE_CUBE_MAP, 5); }, kAssertion},
        {"glTexParameteri(TEXTURE_MAX_LEVEL)", [](GLES& g) { g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0); },
         kAccepted},
        {"glTexParameteri(TEXTURE_2D, 0x1234)", [](GLES& g) { g.glTexParameteri(GL_TEXTURE_2D, 0x1234, 0); },
         "Unhandled parameter name: 0x1234"},
        {"glTexParameteri(TEXTURE_3D, ...)", [](GLES& g) { g.glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, 0); },
         kAssertion},
        {"glTexParameterf(TEXTURE_MAX_LEVEL)", [](GLES& g) { g.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0); },
         "Unhandled parameter name: 0x813d"},
        {"glTexParameteriv(TEXTURE_MAX_LEVEL)", [](GLES& g) {
             // The vector form is held to the stricter list of names: it stops on the parameter
             // that glTexParameteri accepts above.
             const GLint zero[1] = {0};
             g.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, zero);
         }, "Unhandled parameter name: 0x813d"},
        {"glTexParameterfv(TEXTURE_MAX_ANISOTROPY)", [](GLES& g) {
             const GLfloat two[1] = {2};
             g.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, two);
         }, kAccepted},
        {"glTexParameterx(TEXTURE_MAX_LEVEL)", [](GLES& g) { g.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0); },
         "Unhandled parameter name: 0x813d"},
        {"glTexParameterxv(TEXTURE_2D, 0x1234)", [](GLES& g) {
             // 65536 is 1.0 in 16.16. The value plays no part, since the name itself is refused.
             const GLfixed one[1] = {65536};
             g.glTexParameterxv(GL_TEXTURE_2D, 0x1234, one);
         }, "Unhandled parameter name: 0x1234"},
        {"glTexImage2D(RGBA from BGRA)", [](GLES& g) {
             // BGRA is accepted as the layout of the pixels handed in, while the next case shows
             // that it is refused as the internal format.
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, kTexels);
         }, kAccepted},
        {"glTexImage2D(BGRA internal format)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexImage2D(RGBA8 internal format)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexImage2D(level -1)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexImage2D(border 1)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexImage2D(FLOAT)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_FLOAT, kTexels);
         }, kAssertion},
        {"glTexImage2D(DEPTH_COMPONENT format)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexImage2D(TEXTURE_1D)", [](GLES& g) {
             g.glTexImage2D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexSubImage2D(RGB, 5_6_5)", [](GLES& g) {
             // Defines the 2 x 2 level first, so the one-pixel update at (1, 1) lies inside an
             // existing image, at its far corner.
             g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexels);
             g.glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexels);
         }, kAccepted},
        {"glTexSubImage2D(level -1)", [](GLES& g) {
             g.glTexSubImage2D(GL_TEXTURE_2D, -1, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, kTexels);
         }, kAssertion},
        {"glTexSubImage2D(UNSIGNED_INT)", [](GLES& g) {
             g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_INT, kTexels);
         }, kAssertion},
        {"glCopyTexImage2D(LUMINANCE)", [](GLES& g) { g.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, 4, 4, 0); },
         kAccepted},
        {"glCopyTexImage2D(RGB5)", [](GLES& g) { g.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 0, 0, 4, 4, 0); },
         kAssertion},
        {"glCopyTexImage2D(border 1)", [](GLES& g) { g.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 1); },
         kAssertion},
        {"glCopyTexSubImage2D(level 0)", [](GLES& g) { g.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2); },
         kAccepted},
        {"glCopyTexSubImage2D(level -2)", [](GLES& g) { g.glCopyTexSubImage2D(GL_TEXTURE_2D, -2, 0, 0, 0, 0, 2, 2); },
         kAssertion},
        {"glCompressedTexImage2D(0x8D64)", [](GLES& g) {
             // A format the layer does not handle stops with a message of its own, with the value
             // in lower-case hex, rather than as an assertion.
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 4, 4, 0, 8, kTexels);
         }, "not implemented: CompressedTexImage2D internalformat: 0x8d64"},
        {"PALETTE4_RGBA8 of 5 x 3 in 72 bytes", [](GLES& g) {
             // 16 palette entries of 4 bytes make 64, and 15 half-byte indices round up to 8, 72
             // in all. The rounding is done once for the whole image; rounding each row of 5 would
             // give 9 index bytes.
             palette_blob.assign(72, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGBA8_OES, 5, 3, 0, 72, palette_blob.data());
         }, kAccepted},
        {"PALETTE8_RGB8 of 3 x 3 in 777 bytes", [](GLES& g) {
             // 256 palette entries of 3 bytes make 768, and 9 one-byte indices bring it to 777.
             palette_blob.assign(777, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE8_RGB8_OES, 3, 3, 0, 777, palette_blob.data());
         }, kAccepted},
        {"PALETTE8_RGB8 of 3 x 3 in 780 bytes", [](GLES& g) {
             // The size must match exactly: padding the same image to a multiple of four is
             // refused, and the message gives both numbers.
             palette_blob.assign(780, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE8_RGB8_OES, 3, 3, 0, 780, palette_blob.data());
         }, "assertion failed: imageSize == palette and index bytes (left: 780, right: 777)"},
        {"PALETTE8_RGB8 of 3 x 3 with its 1 x 1 level", [](GLES& g) {
             // For palette formats a negative level tells how many smaller levels follow in the
             // data. Level -1 adds the 1 x 1 image after the 3 x 3 one: 768 + 9 + 1 = 778.
             palette_blob.assign(778, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE8_RGB8_OES, 3, 3, 0, 778, palette_blob.data());
         }, kAccepted},
        {"PALETTE4_R5_G6_B5 level 1", [](GLES& g) {
             // The size is right, 16 entries of 2 bytes and 4 half-byte indices, 32 + 2 = 34, so
             // it is the positive level that stops the call.
             palette_blob.assign(34, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 1, GL_PALETTE4_R5_G6_B5_OES, 2, 2, 0, 34, palette_blob.data());
         }, kAssertion},
        {"PALETTE4_RGB8 with border 1", [](GLES& g) {
             // 48 palette bytes and one half-byte index rounded up make 49, so the size is right
             // and only the border is at fault.
             palette_blob.assign(49, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 1, 1, 1, 49, palette_blob.data());
         }, kAssertion},
        {"PALETTE8_RGBA4 with a negative width", [](GLES& g) {
             // 512 bytes is the palette alone, 256 entries of 2 bytes, so the size leaves nothing
             // for indices and the width of -2 has to be refused.
             palette_blob.assign(512, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE8_RGBA4_OES, -2, 1, 0, 512, palette_blob.data());
         }, kAssertion},
        {"PVRTC 4-bit 4 x 4 in 32 bytes at level 1", [](GLES& g) {
             // PVRTC data covers at least 8 x 8 pixels at 4 bits, so even a 4 x 4 image takes 8 *
             // 8 * 4 / 8 = 32 bytes. Unlike the palette formats, a level above 0 is accepted.
             palette_blob.assign(32, 0x55);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 1, 0x8C02, 4, 4, 0, 32, palette_blob.data());
         }, kAccepted},
        {"PVRTC 2-bit 4 x 4 in 32 bytes", [](GLES& g) {
             // At 2 bits the least area is 16 x 8 pixels, and 16 * 8 * 2 / 8 is again 32 bytes.
             palette_blob.assign(32, 0x55);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C01, 4, 4, 0, 32, palette_blob.data());
         }, kAccepted},
        {"PVRTC 4-bit 4 x 4 in 16 bytes", [](GLES& g) {
             // Half of the 32 bytes such an image needs. Only part of the message is compared, so
             // its remaining wording may change.
             palette_blob.assign(16, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 4, 4, 0, 16, palette_blob.data());
         }, "~PVRTC data size"},
        {"PVRTC with a negative height", [](GLES& g) {
             palette_blob.assign(32, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 4, -4, 0, 32, palette_blob.data());
         }, kAssertion},
        {"PVRTC with border 1", [](GLES& g) {
             palette_blob.assign(32, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 4, 4, 1, 32, palette_blob.data());
         }, kAssertion},
        {"PVRTC at level -1", [](GLES& g) {
             // A negative level has a meaning for palette formats only, so the value accepted
             // there is refused here.
             palette_blob.assign(32, 0);
             g.glCompressedTexImage2D(GL_TEXTURE_2D, -1, 0x8C00, 4, 4, 0, 32, palette_blob.data());
         }, kAssertion},
    };
    run_cases(cases);
}

// Integer parameters reach the driver raw, float ones converted; the i form
// alone takes TEXTURE_MAX_LEVEL.
TEST_F(DrawTextureChecks, TextureParametersReachTheDriver) {
    ASSERT_EQ(stop_message([&] {
                  gles().glBindTexture(GL_TEXTURE_2D, 9);
                  gles().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3);
                  // An enum passed through the fixed-point form must arrive unchanged. Divided by
                  // 65536 it would be about 0.15 and no longer name a filter.
                  gles().glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
                  const GLfixed wrap[1] = {GL_CLAMP_TO_EDGE};
                  gles().glTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
                  // Anisotropy is a quantity and not an enum, so this value is converted: 2 *
                  // 65536 must arrive as 2.0.
                  gles().glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2 * 65536);
              }),
              "");
    GLint max_level = 0, min_filter = 0, wrap_t = 0;
    GLfloat anisotropy = 0;
    // The values are read from the driver itself, so the test shows what arrived there and not
    // what the layer would answer.
    gl2().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
    gl2().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    gl2().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    gl2().glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(max_level, 3);
    EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(wrap_t, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(anisotropy, 2.0f);
    EXPECT_EQ(driver_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// glDrawArrays(TRIANGLES, 6, 3) converts vertices 6 to 8 only; the entries
// below stay 0, and the game's pointer is back afterwards.
TEST_F(DrawTextureChecks, DrawArraysConvertsTheRangeItDraws) {
    std::vector<GLfixed> vertices(27);
    // The values rise in steps of a quarter from about -3.05, and none of them is exactly 0. A 0
    // in the scratch array therefore means that the entry was not converted.
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<GLfixed>(i) * 16384 - 200000;
    void* answered = nullptr;
    ASSERT_EQ(stop_message([&] {
                  gles().glVertexPointer(3, GL_FIXED, 0, vertices.data());
                  gles().glEnableClientState(GL_VERTEX_ARRAY);
                  gles().glDrawArrays(GL_TRIANGLES, 6, 3);
                  gles().glGetPointerv(GL_VERTEX_ARRAY_POINTER, &answered);
              }),
              "");
    // The draw has to point GL at the converted copy for a while; the answer must be the game's
    // own address again.
    EXPECT_EQ(answered, vertices.data());
    const std::vector<float>& scratch = layer_state().fixed_point_buffers.vertex;
    // The scratch array reaches from vertex 0 to the last one drawn, (6 + 3) * 3 = 27 floats, so
    // the draw can keep its first of 6.
    ASSERT_EQ(scratch.size(), 27u);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(scratch[i], 0.0f) << i;
    // Exact comparison is possible because each value is below 2^24 in size and the divisor is a
    // power of two, so nothing is rounded.
    for (size_t i = 18; i < 27; ++i) EXPECT_EQ(scratch[i], vertices[i] / 65536.0f) << i;
}

// glDrawElements with indices {7, 3, 9} converts vertices 3 to 9 only.
TEST_F(DrawTextureChecks, DrawElementsConvertsTheIndexRange) {
    std::vector<GLfixed> vertices(20, 0);
    // Entry i holds i + 1 in 16.16, so no entry is 0 and a converted one can be told from one left
    // alone.
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<GLfixed>(i + 1) * 65536;
    // Lowest and highest stand in the middle and at the end, so taking the first and last index as
    // the range would give 7 to 9 and miss vertex 3.
    const GLushort indices[3] = {7, 3, 9};
    ASSERT_EQ(stop_message([&] {
                  gles().glVertexPointer(2, GL_FIXED, 0, vertices.data());
                  gles().glEnableClientState(GL_VERTEX_ARRAY);
                  gles().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
              }),
              "");
    const std::vector<float>& scratch = layer_state().fixed_point_buffers.vertex;
    ASSERT_EQ(scratch.size(), 20u);  // 2 x (3 + 7)
    // Vertices 0 to 2 lie below the range, two floats each. They keep their place so that the
    // game's indices can be used unchanged.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(scratch[i], 0.0f) << i;
    for (size_t i = 6; i < 20; ++i) EXPECT_EQ(scratch[i], static_cast<float>(i + 1)) << i;
}

// The layer holds one FIXED flag for texture coordinates and a set of the units that use it. The
// flag has to stay set until the last such unit changes its type.
TEST_F(DrawTextureChecks, TextureCoordinateFlagFollowsTheUnits) {
    const GLfixed coords[8] = {};
    ASSERT_EQ(stop_message([&] {
                  gles().glClientActiveTexture(GL_TEXTURE1);
                  gles().glTexCoordPointer(2, GL_FIXED, 0, coords);
                  gles().glClientActiveTexture(GL_TEXTURE0);
                  // The FLOAT pointer on unit 0 must not clear the flag, since unit 1 still has a
                  // FIXED array.
                  gles().glTexCoordPointer(2, GL_FLOAT, 0, kQuad);
              }),
              "");
    EXPECT_TRUE(layer_state().fixed_point_arrays[kTexCoordArray]);
    EXPECT_EQ(layer_state().fixed_point_texture_units, (std::set<GLenum>{GL_TEXTURE1}));
    ASSERT_EQ(stop_message([&] {
                  gles().glClientActiveTexture(GL_TEXTURE1);
                  // Unit 1 was the last one in the set, so this pointer must empty the set and
                  // clear the flag.
                  gles().glTexCoordPointer(2, GL_SHORT, 0, coords);
                  gles().glClientActiveTexture(GL_TEXTURE0);
              }),
              "");
    EXPECT_FALSE(layer_state().fixed_point_arrays[kTexCoordArray]);
    EXPECT_TRUE(layer_state().fixed_point_texture_units.empty());
}

// A draw whose FIXED array (or index list) would read past the end of its
// buffer object is not made; the first such draw is reported, and every
// binding is as the game left it.
TEST_F(DrawTextureChecks, DrawsPastTheEndOfABufferAreNotMade) {
    // The corners of the whole view in 16.16, 8 values or 32 bytes, in strip order.
    std::vector<GLfixed> vertices = {-65536, -65536, 65536, -65536, -65536, 65536, 65536, 65536};
    GLuint buffers[2] = {};
    // The report is made once per layer state, so an overrun in an earlier draw would keep the
    // message expected below from appearing.
    layer_state().buffer_overrun_reported = false;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(stop_message([&] {
                  gles().glGenBuffers(2, buffers);
                  gles().glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
                  gles().glBufferData(GL_ARRAY_BUFFER, 32, vertices.data(), GL_STATIC_DRAW);
                  // The array buffer is bound, so the 8 is an offset and skips the first vertex.
                  // Three vertices are left where the draw asks for four.
                  gles().glVertexPointer(2, GL_FIXED, 0, reinterpret_cast<const void*>(8));
                  gles().glEnableClientState(GL_VERTEX_ARRAY);
                  gles().glColor4f(1, 1, 1, 1);
                  gles().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);  // bytes 8 to 40 of 32
              }),
              "");
    const std::string first = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, fmt::format("GL: a draw would read past the end of buffer object {} (40 of 32 bytes); such "
                                 "draws are not made\n",
                                 buffers[0]));
    // The vertices that are present would have covered this corner, so black shows that the draw
    // was dropped whole and not cut short.
    EXPECT_EQ(pixel(7, 7), 0x000000ffu);
    EXPECT_EQ(pixel(0, 0), 0x000000ffu);
    // Three vertices end at byte 32: drawn, the upper right half.
    ASSERT_EQ(stop_message([&] { gles().glDrawArrays(GL_TRIANGLE_STRIP, 0, 3); }), "");
    EXPECT_EQ(pixel(7, 7), 0xffffffffu);
    EXPECT_EQ(pixel(0, 0), 0x000000ffu);

    // An index list past its buffer: not drawn, and reported no more.
    gl2().glClear(GL_COLOR_BUFFER_BIT);
    const GLubyte indices[4] = {0, 1, 2, 3};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(stop_message([&] {
                  // The vertex array now starts at offset 0 of the first buffer and fits all four
                  // vertices, so only the index list can be at fault.
                  gles().glVertexPointer(2, GL_FIXED, 0, nullptr);
                  gles().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
                  gles().glBufferData(GL_ELEMENT_ARRAY_BUFFER, 4, indices, GL_STATIC_DRAW);
                  // Four one-byte indices from offset 1 end at byte 5 of a 4-byte buffer.
                  gles().glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(1));
              }),
              "");
    // Nothing is printed, because the first overrun above has already set the flag.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pixel(7, 7), 0x000000ffu);
    GLint array_buffer = 0, element_buffer = 0, vertex_buffer = 0;
    gl2().glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    gl2().glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
    // The vertex array has its own buffer binding, taken over when its pointer was set, apart from
    // the array buffer binding. It is asked of the driver, since a dropped draw must not leave
    // either one changed.
    gl2().glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &vertex_buffer);
    EXPECT_EQ(array_buffer, static_cast<GLint>(buffers[0]));
    EXPECT_EQ(element_buffer, static_cast<GLint>(buffers[1]));
    EXPECT_EQ(vertex_buffer, static_cast<GLint>(buffers[0]));

    // The same indices inside the buffer draw.
    ASSERT_EQ(stop_message([&] {
                  // With an element buffer bound, null means offset 0, and the four indices then
                  // end exactly at byte 4. This shows that the check lets a draw reach the last
                  // byte.
                  gles().glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, nullptr);
              }),
              "");
    // Both corners are white because the strip of all four vertices covers the whole view, unlike
    // the three-vertex draw above.
    EXPECT_EQ(pixel(7, 7), 0xffffffffu);
    EXPECT_EQ(pixel(0, 0), 0xffffffffu);
    gl2().glDeleteBuffers(2, buffers);
}

}  // namespace
}  // namespace qvx::testing
