// Textures, compressed formats and framebuffer objects. Compressed formats
// desktop OpenGL cannot take are decoded here and uploaded uncompressed.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gles/gl2_functions.h"
#include "gles/gles1_on_gl2.h"
#include "gles/gles_params.h"
#include "gles/gles_stop.h"
#include "gles/pvrtc.h"

namespace qvx {

namespace {

// Fetches the shared desktop function table anew on each call, so nothing here keeps a copy of it.
const GL2Functions& gl() { return gl2(); }

// Only the plain 2D target passes, which is why callers may hand GL either their own target or the
// GL_TEXTURE_2D constant afterwards.
void check_target(GLenum target) {
    gles_check(target == GL_TEXTURE_2D, fmt::format("texture target {:#x} == TEXTURE_2D", target));
}

void check_level(GLint level) { gles_check(level >= 0, fmt::format("level {} >= 0", level)); }

void check_border(GLint border) { gles_check(border == 0, fmt::format("border {} == 0", border)); }

// The five base formats have consecutive values, 0x1906 (ALPHA) to 0x190A (LUMINANCE_ALPHA), so a
// range test covers them. Sized formats such as RGBA8 (0x8058) and BGRA fall outside.
bool is_base_format(GLenum format) { return format >= GL_ALPHA && format <= GL_LUMINANCE_ALPHA; }

// Takes a GLint because glTexImage2D declares the parameter signed. A negative value turns into a
// large unsigned one in the cast and fails the range test.
void check_internal_format(GLint internalformat) {
    gles_check(is_base_format(static_cast<GLenum>(internalformat)),
               fmt::format("internal format {:#x} is ALPHA, RGB, RGBA, LUMINANCE or LUMINANCE_ALPHA", internalformat));
}

// Judges format and type separately; whether the two may be combined is left to GL. BGRA is
// accepted here as a layout of client data but not by check_internal_format as a storage format.
void check_format_and_type(GLenum format, GLenum type) {
    gles_check(is_base_format(format) || format == GL_BGRA,
               fmt::format("format {:#x} is ALPHA, RGB, RGBA, LUMINANCE, LUMINANCE_ALPHA or BGRA", format));
    gles_check(type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
                   type == GL_UNSIGNED_SHORT_5_5_5_1,
               fmt::format("type {:#x} is UNSIGNED_BYTE or a packed 16-bit type", type));
}

// Setters that ignore the result use this purely as an allow-list; the fixed-point setters also
// need the entry's type and count. gles_stop does not return, so the dereference below never sees
// null.
const ParamEntry& lookup(ParamTable table, GLenum pname) {
    const ParamEntry* entry = find_param(table, pname);
    if (entry == nullptr) gles_stop(fmt::format("Unhandled parameter name: {:#x}", pname));
    return *entry;
}

// Decoded pixels are packed tight, whatever UNPACK_ALIGNMENT the game left
// set: they are uploaded at alignment 1, and the game's value put back.
template <class Upload>
void upload_packed(Upload&& upload) {
    // 4 is GL's initial value for this state, and it stands if the query writes nothing.
    GLint alignment = 4;
    gl().glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With alignment 4, GL would step 12 bytes per row through a 3-pixel RGB image whose tight
    // rows are 9 bytes, skewing every row after the first.
    if (alignment != 1) gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload();
    if (alignment != 1) gl().glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// How to read one paletted format and what to hand GL after expansion. Entries are copied byte for
// byte, so entry_bytes must equal the pixel size that upload_format and upload_type describe, and
// entries must be 2 to the power of index_bits.
struct PaletteFormat {
    GLenum internalformat;
    int index_bits;
    int entries;
    int entry_bytes;
    GLenum upload_format;
    GLenum upload_type;
};

// glCompressedTexImage2D searches this by internalformat. The palette size follows from a row: 16
// entries of 3 bytes take 48 bytes, 256 entries of 4 bytes take 1024.
constexpr std::array<PaletteFormat, 10> kPaletteFormats{{
    {GL_PALETTE4_RGB8_OES, 4, 16, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_PALETTE4_RGBA8_OES, 4, 16, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_PALETTE4_R5_G6_B5_OES, 4, 16, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_PALETTE4_RGBA4_OES, 4, 16, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_PALETTE4_RGB5_A1_OES, 4, 16, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_PALETTE8_RGB8_OES, 8, 256, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_PALETTE8_RGBA8_OES, 8, 256, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_PALETTE8_R5_G6_B5_OES, 8, 256, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_PALETTE8_RGBA4_OES, 8, 256, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_PALETTE8_RGB5_A1_OES, 8, 256, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
}};

// The ends of a run of four consecutive values; in that run the odd values are the 2-bit formats.
constexpr GLenum kPvrtcRgb4 = 0x8C00, kPvrtcRgba2 = 0x8C03;

// Halves once per level and stays at 1 when a side runs out: an 8 x 2 image is 2 x 1 at level 2.
int64_t level_extent(int64_t extent, int level) { return std::max<int64_t>(extent >> level, 1); }

// Index bytes of one level: indices are packed, each level starting on a byte.
int64_t level_index_bytes(const PaletteFormat& f, int64_t width, int64_t height) {
    // Rounds up to whole bytes for the level, not for each row: 5 x 1 pixels at 4 bits are 20
    // bits, so 3 bytes.
    return (width * height * f.index_bits + 7) / 8;
}

// A paletted blob: the palette, then the packed indices of levels 0 to
// -level (a level of 0 or below tells how many levels follow).
void upload_paletted(GLenum target, GLint level, const PaletteFormat& f, GLsizei width, GLsizei height, GLint border,
                     GLsizei image_size, const void* data) {
    check_border(border);
    gles_check(level <= 0, fmt::format("paletted level {} <= 0", level));
    gles_check(width >= 0 && height >= 0, fmt::format("width {} and height {} >= 0", width, height));
    // A level of -2 means three levels, 0, 1 and 2, all uploaded by this one call.
    const int levels = 1 - level;
    const int64_t palette_bytes = static_cast<int64_t>(f.entries) * f.entry_bytes;
    int64_t expected = palette_bytes;
    for (int l = 0; l < levels; ++l)
        expected += level_index_bytes(f, level_extent(width, l), level_extent(height, l));
    // Must come before any read, since it is what bounds the palette and index pointers. For
    // PALETTE4_RGB8 at 8 x 8 with level -1 the sum is 48 + 32 + 8 = 88 bytes.
    gles_check_equal(image_size, expected, "imageSize == palette and index bytes");

    const auto* palette = static_cast<const uint8_t*>(data);
    const uint8_t* indices = palette + palette_bytes;
    // Shared by all levels: level 0 is the largest, so later resizes reuse its storage. GL copies
    // the pixels during glTexImage2D, so overwriting them for the next level is fine.
    std::vector<uint8_t> pixels;
    upload_packed([&] {
        for (int l = 0; l < levels; ++l) {
            const int64_t w = level_extent(width, l), h = level_extent(height, l), n = w * h;
            pixels.resize(static_cast<size_t>(n * f.entry_bytes));
            for (int64_t i = 0; i < n; ++i) {
                // Two 4-bit indices share a byte, the first pixel in the high half: 0x2A gives
                // index 2, then 10. The result cannot exceed 15 or 255, so it stays inside the
                // palette.
                const unsigned index = f.index_bits == 8 ? indices[i]
                                       : i % 2 == 0      ? indices[i / 2] >> 4
                                                         : indices[i / 2] & 0x0F;
                std::copy_n(palette + index * f.entry_bytes, f.entry_bytes, pixels.data() + i * f.entry_bytes);
            }
            gles_check_equal(static_cast<long long>(pixels.size()), n * f.entry_bytes, "decoded bytes == entry bytes * n");
            // The upload format doubles as the internal format, so the texture keeps the palette's
            // channels, with alpha only where the entries have it.
            gl().glTexImage2D(target, l, static_cast<GLint>(f.upload_format), static_cast<GLsizei>(w),
                              static_cast<GLsizei>(h), 0, f.upload_format, f.upload_type, pixels.data());
            // Advances by the same formula the size check summed, so after the last level the
            // pointer sits exactly at the end of the blob.
            indices += level_index_bytes(f, w, h);
        }
    });
}

}  // namespace

// Object names pass through untranslated: the game holds the desktop context's own names, and no
// table of them is kept here.
void GLES1OnGL2::glGenTextures(GLsizei n, GLuint* textures) { gl().glGenTextures(n, textures); }
void GLES1OnGL2::glDeleteTextures(GLsizei n, const GLuint* textures) { gl().glDeleteTextures(n, textures); }
void GLES1OnGL2::glActiveTexture(GLenum texture) { gl().glActiveTexture(texture); }
GLboolean GLES1OnGL2::glIsTexture(GLuint texture) { return gl().glIsTexture(texture); }

void GLES1OnGL2::glBindTexture(GLenum target, GLuint texture) {
    check_target(target);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
}

// Texture parameters.

void GLES1OnGL2::glTexParameteri(GLenum target, GLenum pname, GLint param) {
    check_target(target);
    // MAX_LEVEL skips the table in this setter alone; the other setters hold each name to
    // TEX_PARAMS.
    if (pname != GL_TEXTURE_MAX_LEVEL) lookup(TEX_PARAMS, pname);
    gl().glTexParameteri(GL_TEXTURE_2D, pname, param);
}

void GLES1OnGL2::glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    check_target(target);
    lookup(TEX_PARAMS, pname);
    gl().glTexParameterf(GL_TEXTURE_2D, pname, param);
}

// GL decides from pname how many values to read, so params must point to at least that many.
void GLES1OnGL2::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    check_target(target);
    lookup(TEX_PARAMS, pname);
    gl().glTexParameteriv(GL_TEXTURE_2D, pname, params);
}

void GLES1OnGL2::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    check_target(target);
    lookup(TEX_PARAMS, pname);
    gl().glTexParameterfv(GL_TEXTURE_2D, pname, params);
}

void GLES1OnGL2::glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
    check_target(target);
    const ParamEntry& entry = lookup(TEX_PARAMS, pname);
    // A single value arrives by value here, so a parameter that takes several has to go through
    // glTexParameterxv.
    gles_check(entry.count == 1, fmt::format("component count of {:#x} ({}) == 1", pname, entry.count));
    // Only float-valued parameters are 16.16 fixed point, where 0x10000 means 1.0. Enumerations
    // such as LINEAR (0x2601) arrive unscaled, and converting them would destroy them.
    if (entry.type == ParamType::Float || entry.type == ParamType::FloatSpecial)
        gl().glTexParameterf(GL_TEXTURE_2D, pname, fixed_to_float(param));
    else
        gl().glTexParameteri(GL_TEXTURE_2D, pname, param);
}

void GLES1OnGL2::glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
    check_target(target);
    const ParamEntry& entry = lookup(TEX_PARAMS, pname);
    if (entry.type == ParamType::Float || entry.type == ParamType::FloatSpecial) {
        // 16 is the largest count a ParamEntry may have, and the loop also stops there, so the
        // buffer cannot be overrun.
        GLfloat values[16] = {};
        for (int i = 0; i < entry.count && i < 16; ++i) values[i] = fixed_to_float(params[i]);
        gl().glTexParameterfv(GL_TEXTURE_2D, pname, values);
    } else {
        // GLfixed and GLint are the same integer type, so unscaled values need no copy.
        gl().glTexParameteriv(GL_TEXTURE_2D, pname, params);
    }
}

// Uncompressed images and copies, held to the ES formats (and BGRA data).

void GLES1OnGL2::glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels) {
    check_target(target);
    check_level(level);
    check_internal_format(internalformat);
    check_border(border);
    check_format_and_type(format, type);
    // Null pixels, with no unpack buffer bound, allocate the level without defining its contents.
    // Desktop GL converts between client and storage formats, so BGRA data can fill an RGBA
    // texture with no reordering here.
    gl().glTexImage2D(GL_TEXTURE_2D, level, internalformat, width, height, 0, format, type, pixels);
}

void GLES1OnGL2::glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const void* pixels) {
    check_target(target);
    check_level(level);
    check_format_and_type(format, type);
    // No internal format to check: the level must already have been defined, and it keeps its
    // storage format.
    gl().glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void GLES1OnGL2::glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border) {
    check_target(target);
    check_level(level);
    check_internal_format(static_cast<GLint>(internalformat));
    check_border(border);
    // The source is the framebuffer bound for reading, with x and y as its lower left corner.
    gl().glCopyTexImage2D(GL_TEXTURE_2D, level, internalformat, x, y, width, height, 0);
}

void GLES1OnGL2::glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                     GLsizei width, GLsizei height) {
    check_target(target);
    check_level(level);
    gl().glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

void GLES1OnGL2::glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                        GLsizei height, GLint border, GLsizei image_size, const void* data) {
    // PVRTC carries one level per call, at the level given, unlike the paletted formats below,
    // where a negative level announces a chain.
    if (internalformat >= kPvrtcRgb4 && internalformat <= kPvrtcRgba2) {
        check_border(border);
        // The low bit of the format selects 2 bits per pixel. The decoder returns an error for a
        // negative side or a wrong image_size; small images count as at least 8 x 8 (16 x 8 at 2
        // bits), so a 4 x 4 image at 4 bits needs 32 bytes.
        Result<std::vector<uint8_t>> pixels = decode_pvrtc(static_cast<const uint8_t*>(data), image_size,
                                                           (internalformat & 1) != 0, width, height);
        if (!pixels) gles_stop(pixels.error());
        upload_packed([&] {
            // Calls this class's own glTexImage2D, so target and level are checked there, after
            // decoding. RGB variants are stored as RGBA too, because the decoder always writes
            // four bytes per pixel.
            glTexImage2D(target, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
        });
        return;
    }
    for (const PaletteFormat& format : kPaletteFormats)
        if (format.internalformat == internalformat) {
            upload_paletted(target, level, format, width, height, border, image_size, data);
            return;
        }
    // Reached when the format is neither PVRTC nor in the palette table.
    gles_stop(fmt::format("not implemented: CompressedTexImage2D internalformat: {:#x}", internalformat));
}

// Framebuffer objects: the OES functions on the EXT entry points, whose
// enumerations have the same values.

void GLES1OnGL2::glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) { gl().glGenFramebuffersEXT(n, framebuffers); }
void GLES1OnGL2::glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) {
    gl().glGenRenderbuffersEXT(n, renderbuffers);
}
GLboolean GLES1OnGL2::glIsFramebufferOES(GLuint framebuffer) { return gl().glIsFramebufferEXT(framebuffer); }
GLboolean GLES1OnGL2::glIsRenderbufferOES(GLuint renderbuffer) { return gl().glIsRenderbufferEXT(renderbuffer); }
// Binding 0 returns to the desktop context's default framebuffer.
void GLES1OnGL2::glBindFramebufferOES(GLenum target, GLuint framebuffer) {
    gl().glBindFramebufferEXT(target, framebuffer);
}
void GLES1OnGL2::glBindRenderbufferOES(GLenum target, GLuint renderbuffer) {
    gl().glBindRenderbufferEXT(target, renderbuffer);
}
void GLES1OnGL2::glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    gl().glRenderbufferStorageEXT(target, internalformat, width, height);
}
void GLES1OnGL2::glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                              GLuint renderbuffer) {
    gl().glFramebufferRenderbufferEXT(target, attachment, renderbuffertarget, renderbuffer);
}
// Textarget is passed on unchecked, unlike the targets of the image calls above.
void GLES1OnGL2::glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                           GLint level) {
    gl().glFramebufferTexture2DEXT(target, attachment, textarget, texture, level);
}
void GLES1OnGL2::glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname,
                                                          GLint* params) {
    gl().glGetFramebufferAttachmentParameterivEXT(target, attachment, pname, params);
}
void GLES1OnGL2::glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) {
    gl().glGetRenderbufferParameterivEXT(target, pname, params);
}
GLenum GLES1OnGL2::glCheckFramebufferStatusOES(GLenum target) { return gl().glCheckFramebufferStatusEXT(target); }
void GLES1OnGL2::glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers) {
    gl().glDeleteFramebuffersEXT(n, framebuffers);
}
void GLES1OnGL2::glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers) {
    gl().glDeleteRenderbuffersEXT(n, renderbuffers);
}
// Works on the texture bound to target in the active unit, building the smaller levels from its
// base level.
void GLES1OnGL2::glGenerateMipmapOES(GLenum target) { gl().glGenerateMipmapEXT(target); }

}  // namespace qvx
