// Texture scenes played on Mesa's own OpenGL ES 1.1 and through the layer:
// each format and type, sub-images, copies, render-to-texture, mipmaps and
// the ten paletted formats at every size, level count and unpack alignment.
// Pictures agree within the tolerance, texels read back exactly.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gles_compare.h"
#include "scripts.h"

namespace qvx::testing {
namespace {

// Deterministic bytes, different for each seed.
std::string random_hex(size_t bytes, uint32_t seed) {
    // A linear congruential generator: each step depends only on the step before, so a failing
    // scene can be played again with the same bytes. Unsigned arithmetic wraps modulo 2^32, which
    // is defined behaviour.
    std::string hex;
    // The multiplier is odd, so two different seeds cannot start from the same state.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles. The zero padding keeps two digits per byte; without it a value like 0x07 would
        // shift all that follow.
        hex += fmt::format("{:02x}", (x >> 24) & 0xFF);
    }
    return hex;
}

// Common start of the scenes. The strip runs from -1 to 1 on both axes, so under the default
// matrices it fills the viewport, with one copy of the texture across it. The colour has three
// different channels below 1, so that MODULATE gives another picture than REPLACE.
const char* kSetUp = R"(
framebuffer 16 16
glClearColor 0.1 0.2 0.3 1
glClear GL_COLOR_BUFFER_BIT
data quad f32 -1 -1  1 -1  -1 1  1 1
data corners f32 0 0  1 0  0 1  1 1
glVertexPointer 2 GL_FLOAT 0 @quad
glTexCoordPointer 2 GL_FLOAT 0 @corners
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_TEXTURE_COORD_ARRAY
glEnable GL_TEXTURE_2D
glColor4f 0.75 0.5 0.25 1
)";

// Leaves the texture bound, so the upload that follows goes into it. The default minifying filter
// wants mipmaps, and a texture with level 0 alone would count as incomplete and not be applied;
// GL_NEAREST avoids that and also keeps texels unblended.
std::string nearest(int texture) {
    return fmt::format("glBindTexture GL_TEXTURE_2D {}\n"
                       "glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST\n"
                       "glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST\n",
                       texture);
}

// Draws with whatever arrays, texture and environment are current, so a scene that changes the
// vertex pointer or viewport must put them back first. The clear keeps the previous picture out of
// this one.
std::string draw() { return "glClear GL_COLOR_BUFFER_BIT\nglDrawArrays GL_TRIANGLE_STRIP 0 4\npixels 0 0 16 16\n"; }

// One kind of upload. bytes_per_texel is the size in the client's data and must match format and
// type, since the callers compute the length of their random data from it.
struct Format {
    const char* internal;
    const char* format;
    const char* type;
    int bytes_per_texel;
};

// Each format and type, drawn with REPLACE and MODULATE and read back.
std::string formats() {
    const Format formats[] = {
        {"GL_RGBA", "GL_RGBA", "GL_UNSIGNED_BYTE", 4},
        {"GL_RGB", "GL_RGB", "GL_UNSIGNED_BYTE", 3},
        {"GL_RGBA", "GL_RGBA", "GL_UNSIGNED_SHORT_4_4_4_4", 2},
        {"GL_RGBA", "GL_RGBA", "GL_UNSIGNED_SHORT_5_5_5_1", 2},
        {"GL_RGB", "GL_RGB", "GL_UNSIGNED_SHORT_5_6_5", 2},
        {"GL_LUMINANCE", "GL_LUMINANCE", "GL_UNSIGNED_BYTE", 1},
        {"GL_LUMINANCE_ALPHA", "GL_LUMINANCE_ALPHA", "GL_UNSIGNED_BYTE", 2},
        {"GL_ALPHA", "GL_ALPHA", "GL_UNSIGNED_BYTE", 1},
    };
    std::string script = kSetUp;
    int texture = 10;
    for (const Format& f : formats) {
        // Rows of four texels take 4, 8, 12 or 16 bytes, multiples of the default unpack alignment
        // of 4, so 16 texels need no padding. The texture name is also the seed, which gives each
        // image its own bytes.
        script += fmt::format("hex t{} {}\n", texture, random_hex(16 * f.bytes_per_texel, texture));
        script += nearest(texture);
        script += fmt::format("glTexImage2D GL_TEXTURE_2D 0 {} 4 4 0 {} {} @t{}\n", f.internal, f.format, f.type, texture);
        for (const char* mode : {"GL_REPLACE", "GL_MODULATE"})
            script += fmt::format("glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE {}\n", mode) + draw();
        // Luminance and alpha images are colour-renderable on desktop OpenGL only.
        if (std::string(f.internal).find("RGB") != std::string::npos)
            script += fmt::format("texels {} 0 4 4\n", texture);
        ++texture;
    }
    // BGRA data: Mesa's OpenGL ES takes it only into a BGRA texture, the layer into RGBA.
    script += fmt::format("hex bgra {}\n", random_hex(64, 99));
    // The loop has used names 10 to 17, so this is texture 18.
    script += nearest(texture);
    // Both sides get the same bytes under the same name; only the internal format differs, so the
    // pictures and the read-back can still be compared.
    script += "ref: glTexImage2D GL_TEXTURE_2D 0 GL_BGRA_EXT 4 4 0 GL_BGRA_EXT GL_UNSIGNED_BYTE @bgra\n";
    script += "layer: glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 4 4 0 GL_BGRA_EXT GL_UNSIGNED_BYTE @bgra\n";
    script += "glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE\n" + draw();
    script += fmt::format("texels {} 0 4 4\n", texture);
    return script;
}

// Rows padded to each unpack alignment are read as the alignment says.
std::string unpack_alignments() {
    std::string script = kSetUp;
    int texture = 30;
    for (int alignment : {1, 2, 4, 8}) {
        for (const Format& f : {Format{"GL_RGB", "GL_RGB", "GL_UNSIGNED_BYTE", 3},
                                Format{"GL_LUMINANCE", "GL_LUMINANCE", "GL_UNSIGNED_BYTE", 1},
                                Format{"GL_RGB", "GL_RGB", "GL_UNSIGNED_SHORT_5_6_5", 2}}) {
            // Rounds the row up to the alignment. Three RGB texels are 9 bytes, which become 9,
            // 10, 12 and 16 at alignments 1, 2, 4 and 8. A width of 3 is what makes padding
            // necessary.
            const int row = (3 * f.bytes_per_texel + alignment - 1) / alignment * alignment;
            script += fmt::format("glPixelStorei GL_UNPACK_ALIGNMENT {}\n", alignment);
            // The padding is random too, so a side that steps by the wrong row length picks up
            // wrong texels instead of harmless zeros.
            script += fmt::format("hex t{} {}\n", texture, random_hex(static_cast<size_t>(row * 3), texture));
            script += nearest(texture);
            script += fmt::format("glTexImage2D GL_TEXTURE_2D 0 {} 3 3 0 {} {} @t{}\n", f.internal, f.format, f.type,
                                  texture);
            script += "glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE\n" + draw();
            ++texture;
        }
    }
    return script;
}

// Patches parts of larger images, at level 0, at level 1 and in a 16-bit format, and reads back
// the whole level so that texels outside the patch are checked as well.
std::string sub_images() {
    std::string script = kSetUp;
    script += nearest(40);
    // 256 bytes are 8 x 8 RGBA texels, and the 4 x 4 level uses the first 64 of them. The 24 patch
    // bytes serve both as 3 x 2 and as 2 x 3 texels.
    script += fmt::format("hex base {}\nhex patch {}\n", random_hex(256, 1), random_hex(24, 2));
    // The first patch covers columns 2 to 4 and rows 3 to 4, the second columns 1 to 2 and rows 1
    // to 3 of level 1. Unequal width and height would expose swapped arguments.
    script += R"(
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 8 8 0 GL_RGBA GL_UNSIGNED_BYTE @base
glTexSubImage2D GL_TEXTURE_2D 0 2 3 3 2 GL_RGBA GL_UNSIGNED_BYTE @patch
texels 40 0 8 8
glTexImage2D GL_TEXTURE_2D 1 GL_RGBA 4 4 0 GL_RGBA GL_UNSIGNED_BYTE @base
glTexSubImage2D GL_TEXTURE_2D 1 1 1 2 3 GL_RGBA GL_UNSIGNED_BYTE @patch
texels 40 1 4 4
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE
)" + draw();
    script += nearest(41);
    script += fmt::format("hex base565 {}\nhex patch565 {}\n", random_hex(32, 3), random_hex(8, 4));
    // The patch is one 2-byte texel wide. At alignment 2 its second row starts at byte 2, at
    // alignment 4 it would start at byte 4; the patch has 8 bytes, so a wrong alignment reads
    // different data. The default of 4 is set again afterwards.
    script += R"(
glTexImage2D GL_TEXTURE_2D 0 GL_RGB 4 4 0 GL_RGB GL_UNSIGNED_SHORT_5_6_5 @base565
glPixelStorei GL_UNPACK_ALIGNMENT 2
glTexSubImage2D GL_TEXTURE_2D 0 1 2 1 2 GL_RGB GL_UNSIGNED_SHORT_5_6_5 @patch565
glPixelStorei GL_UNPACK_ALIGNMENT 4
texels 41 0 4 4
)" + draw();
    return script;
}

// The framebuffer copied into textures, then drawn.
std::string copies() {
    std::string script = kSetUp;
    // Texturing is off while the colour gradient is drawn, and both textures are copied before the
    // first draw(), whose clear would wipe the source. The second copy takes the 4 x 4 block at
    // 12, 12, which ends exactly at the framebuffer's edge. Texture 51 is drawn first because it
    // is still bound.
    script += R"(
glDisable GL_TEXTURE_2D
data colours u8 255 0 0 255  0 255 0 255  0 0 255 255  255 255 255 255
glColorPointer 4 GL_UNSIGNED_BYTE 0 @colours
glEnableClientState GL_COLOR_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
glDisableClientState GL_COLOR_ARRAY
pixels 0 0 16 16
glBindTexture GL_TEXTURE_2D 50
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glCopyTexImage2D GL_TEXTURE_2D 0 GL_RGBA 2 3 8 8 0
texels 50 0 8 8
glCopyTexSubImage2D GL_TEXTURE_2D 0 1 1 12 12 4 4
texels 50 0 8 8
glBindTexture GL_TEXTURE_2D 51
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glCopyTexImage2D GL_TEXTURE_2D 0 GL_LUMINANCE 0 0 16 16 0
glEnable GL_TEXTURE_2D
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE
)" + draw() + R"(
glBindTexture GL_TEXTURE_2D 50
)" + draw();
    return script;
}

// A texture drawn into through a framebuffer object, then drawn with.
std::string render_to_texture() {
    std::string script = kSetUp;
    script += nearest(60);
    // The upload with no pixels only reserves storage for the attachment. Texturing is off while
    // texture 60 is the target, since sampling a texture being drawn into is undefined. Afterwards
    // framebuffer, viewport, clear colour and the quad must come back: draw() reads four vertices
    // and the triangle array holds three. Texture 60 is still bound and is what draw() shows.
    script += R"(
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 8 8 0 GL_RGBA GL_UNSIGNED_BYTE 0
glGenFramebuffersOES 1 ?1
glBindFramebufferOES GL_FRAMEBUFFER_OES 5
glFramebufferTexture2DOES GL_FRAMEBUFFER_OES GL_COLOR_ATTACHMENT0_OES GL_TEXTURE_2D 60 0
glCheckFramebufferStatusOES GL_FRAMEBUFFER_OES
glGetFramebufferAttachmentParameterivOES GL_FRAMEBUFFER_OES GL_COLOR_ATTACHMENT0_OES GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES ?1
glGetFramebufferAttachmentParameterivOES GL_FRAMEBUFFER_OES GL_COLOR_ATTACHMENT0_OES GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES ?1
glGetFramebufferAttachmentParameterivOES GL_FRAMEBUFFER_OES GL_COLOR_ATTACHMENT0_OES GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_OES ?1
glViewport 0 0 8 8
glDisable GL_TEXTURE_2D
glClearColor 0 0 0 0
glClear GL_COLOR_BUFFER_BIT
data triangle f32 -1 -1  1 -1  0 1
data triangle_colours u8 255 0 0 255  0 255 0 255  0 0 255 128
glVertexPointer 2 GL_FLOAT 0 @triangle
glColorPointer 4 GL_UNSIGNED_BYTE 0 @triangle_colours
glEnableClientState GL_COLOR_ARRAY
glDrawArrays GL_TRIANGLES 0 3
glDisableClientState GL_COLOR_ARRAY
glBindFramebufferOES GL_FRAMEBUFFER_OES 1
glViewport 0 0 16 16
glVertexPointer 2 GL_FLOAT 0 @quad
glEnable GL_TEXTURE_2D
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE
glClearColor 0.1 0.2 0.3 1
)" + draw() + R"(
texels 60 0 8 8
glIsFramebufferOES 5
glIsFramebufferOES 6
glIsRenderbufferOES 2
glIsRenderbufferOES 9
glBindRenderbufferOES GL_RENDERBUFFER_OES 2
glGetRenderbufferParameterivOES GL_RENDERBUFFER_OES GL_RENDERBUFFER_WIDTH_OES ?1
glGetRenderbufferParameterivOES GL_RENDERBUFFER_OES GL_RENDERBUFFER_HEIGHT_OES ?1
glGetRenderbufferParameterivOES GL_RENDERBUFFER_OES GL_RENDERBUFFER_INTERNAL_FORMAT_OES ?1
glGetRenderbufferParameterivOES GL_RENDERBUFFER_OES GL_RENDERBUFFER_DEPTH_SIZE_OES ?1
glGenRenderbuffersOES 1 ?1
data doomed u32 5
glDeleteFramebuffersOES 1 @doomed
glIsFramebufferOES 5
data doomed_renderbuffer u32 3
glDeleteRenderbuffersOES 1 @doomed_renderbuffer
glIsRenderbufferOES 3
)";
    return script;
}

// Mip levels made by the driver, read back level by level and drawn small.
std::string mipmaps() {
    std::string script = kSetUp;
    script += fmt::format("hex base {}\n", random_hex(256, 7));
    // Texture 70 has GL_GENERATE_MIPMAP set before the upload, because the upload of level 0
    // triggers it; texture 71 asks for its levels explicitly afterwards. In the 4 x 4 viewport two
    // texels fall on each pixel, which selects level 1. At the end 33071 and 0x812F are the same
    // number, so both axes wrap alike, and coordinates from -1 to 3 reach outside the image on
    // every side.
    script += R"(
glBindTexture GL_TEXTURE_2D 70
glTexParameteri GL_TEXTURE_2D GL_GENERATE_MIPMAP 1
glTexParameterx GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST_MIPMAP_NEAREST
glTexParameterx GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 8 8 0 GL_RGBA GL_UNSIGNED_BYTE @base
texels 70 1 4 4
texels 70 2 2 2
texels 70 3 1 1
glBindTexture GL_TEXTURE_2D 71
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 8 8 0 GL_RGBA GL_UNSIGNED_BYTE @base
glGenerateMipmapOES GL_TEXTURE_2D
data filter i32 0x2700
glTexParameteriv GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER @filter
texels 71 2 2 2
glViewport 0 0 4 4
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE
glClear GL_COLOR_BUFFER_BIT
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 4 4
glBindTexture GL_TEXTURE_2D 70
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 4 4
glViewport 0 0 16 16
glTexParameterf GL_TEXTURE_2D GL_TEXTURE_WRAP_S 33071
data wrap x 0
write wrap 0 i32 0x812F
glTexParameterxv GL_TEXTURE_2D GL_TEXTURE_WRAP_T @wrap
data far f32 -1 -1  3 -1  -1 3  3 3
glTexCoordPointer 2 GL_FLOAT 0 @far
)" + draw();
    return script;
}

// No pictures, only names and bindings. A generated name is not a texture until it is first bound,
// deleting the bound texture returns the binding to 0, and each texture unit has a binding of its
// own, hence the repeated queries.
std::string texture_names() {
    return std::string(kSetUp) + R"(
glGenTextures 3 ?3
glBindTexture GL_TEXTURE_2D 1
glIsTexture 1
glIsTexture 2
glIsTexture 77
data doomed u32 1 3
glDeleteTextures 2 @doomed
glIsTexture 1
glGetIntegerv GL_TEXTURE_BINDING_2D ?1
glActiveTexture GL_TEXTURE1
glBindTexture GL_TEXTURE_2D 2
glGetIntegerv GL_TEXTURE_BINDING_2D ?1
glActiveTexture GL_TEXTURE0
glGetIntegerv GL_TEXTURE_BINDING_2D ?1
)";
}

// The sizes needed to compute the length of an image: a palette of entries times entry_bytes, then
// the indices of index_bits each. entries is 2 to the power of index_bits, so random index bytes
// never point past the palette.
struct Palette {
    const char* name;
    int index_bits;
    int entries;
    int entry_bytes;
};

const Palette kPalettes[] = {
    {"GL_PALETTE4_RGB8_OES", 4, 16, 3},       {"GL_PALETTE4_RGBA8_OES", 4, 16, 4},
    {"GL_PALETTE4_R5_G6_B5_OES", 4, 16, 2},   {"GL_PALETTE4_RGBA4_OES", 4, 16, 2},
    {"GL_PALETTE4_RGB5_A1_OES", 4, 16, 2},    {"GL_PALETTE8_RGB8_OES", 8, 256, 3},
    {"GL_PALETTE8_RGBA8_OES", 8, 256, 4},     {"GL_PALETTE8_R5_G6_B5_OES", 8, 256, 2},
    {"GL_PALETTE8_RGBA4_OES", 8, 256, 2},     {"GL_PALETTE8_RGB5_A1_OES", 8, 256, 2},
};

// One paletted format at 1 x 1, 2 x 1, 2 x 2, 4 x 4 and 3 x 3, with one
// level, two and the whole chain, at unpack alignments 1, 4 and 8; every
// level read back.
std::string paletted(const Palette& p) {
    std::string script = kSetUp;
    int texture = 100;
    const int sizes[5][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 4}, {3, 3}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // Becomes the number of the last mip level: 0 for 1 x 1, 1 for 2 x 1, 2 x 2 and 3 x 3, and
        // 2 for 4 x 4.
        int whole = 0;
        while ((std::max(w, h) >> (whole + 1)) > 0) ++whole;
        // Paletted uploads pass the level as zero or negative, and -n means n further levels in
        // the same data. The two conditions keep -1 from being listed twice when it already is the
        // whole chain.
        std::vector<int> level_arguments = {0};
        if (whole >= 1) level_arguments.push_back(-1);
        if (whole >= 2) level_arguments.push_back(-whole);
        for (int level : level_arguments) {
            for (int alignment : {1, 4, 8}) {
                // The palette comes once, then each level is rounded up to whole bytes, not each
                // row. GL_PALETTE4_RGB8_OES at 4 x 4 with level -2 takes 48 + 8 + 2 + 1 = 59
                // bytes. The alignment has no part in it.
                int bytes = p.entries * p.entry_bytes;
                for (int l = 0; l <= -level; ++l)
                    bytes += (std::max(w >> l, 1) * std::max(h >> l, 1) * p.index_bits + 7) / 8;
                script += fmt::format("glPixelStorei GL_UNPACK_ALIGNMENT {}\n", alignment);
                script += fmt::format("hex b{} {}\n", texture, random_hex(static_cast<size_t>(bytes), texture));
                script += nearest(texture);
                script += fmt::format("glCompressedTexImage2D GL_TEXTURE_2D {} {} {} {} 0 {} @b{}\n", level, p.name, w,
                                      h, bytes, texture);
                for (int l = 0; l <= -level; ++l)
                    script += fmt::format("texels {} {} {} {}\n", texture, l, std::max(w >> l, 1), std::max(h >> l, 1));
                ++texture;
            }
        }
    }
    // One of them drawn, with the game's alignment left as it set it.
    script += "glPixelStorei GL_UNPACK_ALIGNMENT 8\n";
    // The last texture made: 3 x 3 with two levels, uploaded at alignment 8.
    script += fmt::format("glBindTexture GL_TEXTURE_2D {}\n", texture - 1);
    script += "glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE\n" + draw();
    return script;
}

// The name ends up in the test's name, so it must be unique and made of letters, digits and
// underscores.
struct Scene {
    std::string name;
    std::string body;
};

// GoogleTest finds this by argument lookup and prints the short name in place of the whole
// structure.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class TextureDifferential : public ::testing::TestWithParam<Scene> {};

TEST_P(TextureDifferential, AgreesWithMesaGles1) {
    // The queries come after the scene, so state it leaves behind is compared as well as its
    // pictures.
    const std::string script = GetParam().body + every_state_query();
    EXPECT_EQ(differences(script), "") << script;
}

std::vector<Scene> scenes() {
    std::vector<Scene> all = {{"formats", formats()},         {"unpack_alignments", unpack_alignments()},
                              {"sub_images", sub_images()},   {"copies", copies()},
                              {"render_to_texture", render_to_texture()}, {"mipmaps", mipmaps()},
                              {"texture_names", texture_names()}};
    for (const Palette& p : kPalettes) {
        std::string name = p.name;
        // Drops the 3 characters of "GL_" and the 4 of "_OES", 7 in all.
        name = name.substr(3, name.size() - 7);  // PALETTE4_RGB8
        all.push_back({"paletted_" + name, paletted(p)});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Scenes, TextureDifferential, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return info.param.name; });

}  // namespace
}  // namespace qvx::testing
