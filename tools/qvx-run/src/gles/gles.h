// The table of OpenGL ES 1.1 operations every part of the renderer calls.
// One implementation carries them out on desktop OpenGL (GLES1OnGL2); tests
// slot in others (a recorder), so callers only ever see this interface.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// The argument types of the OpenGL ES 1.1 headers, with the same widths.
using GLenum = uint32_t;
using GLbitfield = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLboolean = uint8_t;
using GLubyte = uint8_t;
using GLfloat = float;
using GLclampf = float;
using GLfixed = int32_t;
using GLclampx = int32_t;
using GLintptr = intptr_t;
using GLsizeiptr = intptr_t;

// Slot order is the table's order: slot 1 describes the driver, slots 2 to
// 151 are the OpenGL ES functions of the same names, with their arguments in
// the order of the standard. Pointers are host addresses (or buffer offsets
// while a buffer object is bound).
class GLES {
public:
    // Virtual so that deleting an implementation through a GLES pointer runs its own destructor;
    // without it that would be undefined behaviour. It has no slot number, and the count starts
    // with description().
    virtual ~GLES() = default;

    // 1: "OpenGL {version} / {vendor} / {renderer}" of the desktop driver.
    virtual std::string description() = 0;

    // Reading the error also clears it in the driver, so an implementation that polls it for its
    // own use takes the error away from the game.
    virtual GLenum glGetError() = 0;                                                  // 2
    virtual void glEnable(GLenum cap) = 0;                                            // 3
    virtual GLboolean glIsEnabled(GLenum cap) = 0;                                    // 4
    virtual void glDisable(GLenum cap) = 0;                                           // 5
    // Selects the unit that glTexCoordPointer and the TEXTURE_COORD_ARRAY switch act on. It is
    // separate from glActiveTexture (slot 94), which chooses the unit for binding and environment
    // calls. GLES1OnGL2 reads the selection back from the driver, so it has to arrive there.
    virtual void glClientActiveTexture(GLenum texture) = 0;                           // 6
    // The desktop side asks the driver with glIsEnabled whether a FIXED array is in use before
    // converting it, so this switch and its counterpart must reach the driver rather than be kept
    // aside.
    virtual void glEnableClientState(GLenum array) = 0;                               // 7
    virtual void glDisableClientState(GLenum array) = 0;                              // 8
    // These queries carry no length: pname alone decides how many values are written, up to 16 for
    // a matrix. The caller must provide that much room.
    virtual void glGetBooleanv(GLenum pname, GLboolean* params) = 0;                  // 9
    virtual void glGetFloatv(GLenum pname, GLfloat* params) = 0;                      // 10
    virtual void glGetIntegerv(GLenum pname, GLint* params) = 0;                      // 11
    virtual void glGetTexEnviv(GLenum target, GLenum pname, GLint* params) = 0;       // 12
    virtual void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) = 0;     // 13
    // Gives back the pointer last set for an array, which is an offset and not an address if a
    // buffer object was bound when it was set.
    virtual void glGetPointerv(GLenum pname, void** params) = 0;                      // 14
    virtual void glHint(GLenum target, GLenum mode) = 0;                              // 15
    virtual void glFinish() = 0;                                                      // 16
    virtual void glFlush() = 0;                                                       // 17
    // The string belongs to the implementation; callers must neither change nor free it.
    virtual const GLubyte* glGetString(GLenum name) = 0;                              // 18
    virtual void glAlphaFunc(GLenum func, GLfloat ref) = 0;                           // 19
    // The operations ending in x take 16.16 fixed point: 65536 is 1.0 and 32768 is 0.5. GLfixed is
    // a plain int32_t, so the compiler won't object to an ordinary integer, and a 1 passed here
    // means 1/65536.
    virtual void glAlphaFuncx(GLenum func, GLfixed ref) = 0;                          // 20
    virtual void glBlendFunc(GLenum sfactor, GLenum dfactor) = 0;                     // 21
    // The OES ending marks an operation that ES 1.1 has as an extension, while desktop OpenGL has
    // it in its core under the plain name.
    virtual void glBlendEquationOES(GLenum mode) = 0;                                 // 22
    virtual void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) = 0;  // 23
    // Reads four coefficients. The plane is transformed by the modelview matrix in force at this
    // call, so moving the call across a matrix change alters the clipping.
    virtual void glClipPlanef(GLenum plane, const GLfloat* equation) = 0;             // 24
    virtual void glClipPlanex(GLenum plane, const GLfixed* equation) = 0;             // 25
    virtual void glCullFace(GLenum mode) = 0;                                         // 26
    virtual void glDepthFunc(GLenum func) = 0;                                        // 27
    virtual void glDepthMask(GLboolean flag) = 0;                                     // 28
    // Desktop OpenGL's classic glDepthRange takes doubles, so the float and fixed forms both need
    // widening there. Values are clamped to 0 to 1.
    virtual void glDepthRangef(GLfloat z_near, GLfloat z_far) = 0;                    // 29
    virtual void glDepthRangex(GLfixed z_near, GLfixed z_far) = 0;                    // 30
    virtual void glFrontFace(GLenum mode) = 0;                                        // 31
    virtual void glPolygonOffset(GLfloat factor, GLfloat units) = 0;                  // 32
    virtual void glPolygonOffsetx(GLfixed factor, GLfixed units) = 0;                 // 33
    virtual void glSampleCoverage(GLclampf value, GLboolean invert) = 0;              // 34
    virtual void glSampleCoveragex(GLclampx value, GLboolean invert) = 0;             // 35
    virtual void glShadeModel(GLenum mode) = 0;                                       // 36
    // Counted from the lower left corner of the framebuffer, as for glViewport, so coordinates
    // measured from the top must be flipped first.
    virtual void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) = 0;      // 37
    virtual void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) = 0;     // 38
    virtual void glLineWidth(GLfloat width) = 0;                                      // 39
    virtual void glLineWidthx(GLfixed width) = 0;                                     // 40
    // The mask is applied to both ref and the stored stencil value before they are compared; it
    // does not limit writing, which is the job of glStencilMask.
    virtual void glStencilFunc(GLenum func, GLint ref, GLuint mask) = 0;              // 41
    virtual void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) = 0;            // 42
    virtual void glStencilMask(GLuint mask) = 0;                                      // 43
    virtual void glLogicOp(GLenum opcode) = 0;                                        // 44
    virtual void glPointSize(GLfloat size) = 0;                                       // 45
    virtual void glPointSizex(GLfixed size) = 0;                                      // 46
    // The scalar forms serve parameters of one value. Distance attenuation has three and must go
    // through the vector forms below.
    virtual void glPointParameterf(GLenum pname, GLfloat param) = 0;                  // 47
    virtual void glPointParameterx(GLenum pname, GLfixed param) = 0;                  // 48
    virtual void glPointParameterfv(GLenum pname, const GLfloat* params) = 0;         // 49
    virtual void glPointParameterxv(GLenum pname, const GLfixed* params) = 0;         // 50
    virtual void glFogf(GLenum pname, GLfloat param) = 0;                             // 51
    // Where pname takes an enum, such as FOG_MODE, param is the enum's number and not a 16.16
    // value. Scaling LINEAR (0x2601, 9729) by 1/65536 would give about 0.148 and lose the mode.
    virtual void glFogx(GLenum pname, GLfixed param) = 0;                             // 52
    virtual void glFogfv(GLenum pname, const GLfloat* params) = 0;                    // 53
    virtual void glFogxv(GLenum pname, const GLfixed* params) = 0;                    // 54
    virtual void glLightf(GLenum light, GLenum pname, GLfloat param) = 0;             // 55
    virtual void glLightx(GLenum light, GLenum pname, GLfixed param) = 0;             // 56
    // How much is read through params depends on pname: four values for a colour or POSITION,
    // three for SPOT_DIRECTION, one for the rest. A position is transformed by the modelview
    // matrix of the moment, so the order against matrix calls matters.
    virtual void glLightfv(GLenum light, GLenum pname, const GLfloat* params) = 0;    // 57
    virtual void glLightxv(GLenum light, GLenum pname, const GLfixed* params) = 0;    // 58
    virtual void glLightModelf(GLenum pname, GLfloat param) = 0;                      // 59
    virtual void glLightModelx(GLenum pname, GLfixed param) = 0;                      // 60
    virtual void glLightModelfv(GLenum pname, const GLfloat* params) = 0;             // 61
    virtual void glLightModelxv(GLenum pname, const GLfixed* params) = 0;             // 62
    // SHININESS is the one material parameter with a single value; colours need the vector forms.
    // ES accepts just FRONT_AND_BACK as face.
    virtual void glMaterialf(GLenum face, GLenum pname, GLfloat param) = 0;           // 63
    virtual void glMaterialx(GLenum face, GLenum pname, GLfixed param) = 0;           // 64
    virtual void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) = 0;  // 65
    virtual void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) = 0;  // 66
    virtual GLboolean glIsBuffer(GLuint buffer) = 0;                                  // 67
    // Writes n names to buffers, so the caller needs room for n entries. A name becomes a buffer
    // object when it is first bound.
    virtual void glGenBuffers(GLsizei n, GLuint* buffers) = 0;                        // 68
    // Zero and unknown names are skipped silently. Deleting a buffer that is currently bound sets
    // that binding back to 0, after which pointers given for it are client addresses again.
    virtual void glDeleteBuffers(GLsizei n, const GLuint* buffers) = 0;               // 69
    // Changes how later pointer arguments are read: with a buffer on ARRAY_BUFFER the array
    // pointers are byte offsets into it, and with one on ELEMENT_ARRAY_BUFFER so are the indices
    // of glDrawElements.
    virtual void glBindBuffer(GLenum target, GLuint buffer) = 0;                      // 70
    // Replaces the whole store. A null data allocates size bytes with undefined contents, to be
    // filled later by glBufferSubData or through a mapping.
    virtual void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) = 0;        // 71
    virtual void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) = 0;  // 72
    virtual void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) = 0;  // 73
    virtual void glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) = 0;  // 74
    // Bytes are normalised, so 255 is 1.0 and 0 is 0.0.
    virtual void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) = 0;  // 75
    virtual void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) = 0;                  // 76
    virtual void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) = 0;                  // 77
    // Like the three calls after it, this records the pointer together with the ARRAY_BUFFER
    // binding of the moment. Client memory is read at the draw and not here, so it must stay valid
    // until then.
    virtual void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) = 0;     // 78
    // Takes no size because a normal has three components.
    virtual void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) = 0;                // 79
    virtual void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) = 0;  // 80
    virtual void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) = 0;    // 81
    // Reads vertices first to first + count - 1 of the enabled arrays: first 4 with count 3 reads
    // 4, 5 and 6.
    virtual void glDrawArrays(GLenum mode, GLint first, GLsizei count) = 0;           // 82
    // The indices count from the start of the arrays. GLES1OnGL2 takes bytes and unsigned shorts
    // as index types.
    virtual void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) = 0;  // 83
    // The mask combines buffer bits, so one call can clear several buffers. The scissor box and
    // the write masks still limit what is cleared.
    virtual void glClear(GLbitfield mask) = 0;                                        // 84
    virtual void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) = 0;  // 85
    virtual void glClearColorx(GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha) = 0;  // 86
    virtual void glClearDepthf(GLclampf depth) = 0;                                   // 87
    virtual void glClearDepthx(GLclampx depth) = 0;                                   // 88
    virtual void glClearStencil(GLint s) = 0;                                         // 89
    // Sets the row alignment of pixel data: PACK for glReadPixels, UNPACK for texture uploads. It
    // stays in force until changed.
    virtual void glPixelStorei(GLenum pname, GLint param) = 0;                        // 90
    // Each row written to pixels is padded to PACK_ALIGNMENT: 3 RGB pixels of bytes are 9 bytes,
    // which take 12 at alignment 4. The caller's memory has to allow for it.
    virtual void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                              GLenum type, void* pixels) = 0;                         // 91
    virtual void glGenTextures(GLsizei n, GLuint* textures) = 0;                      // 92
    virtual void glDeleteTextures(GLsizei n, const GLuint* textures) = 0;             // 93
    virtual void glActiveTexture(GLenum texture) = 0;                                 // 94
    virtual GLboolean glIsTexture(GLuint texture) = 0;                                // 95
    // Binds on the unit chosen by glActiveTexture. The parameter and image calls below name just a
    // target, so they change whichever texture is bound there.
    virtual void glBindTexture(GLenum target, GLuint texture) = 0;                    // 96
    virtual void glTexParameteri(GLenum target, GLenum pname, GLint param) = 0;       // 97
    virtual void glTexParameterf(GLenum target, GLenum pname, GLfloat param) = 0;     // 98
    // Filter and wrap modes are enums and come unscaled even in this fixed-point form.
    virtual void glTexParameterx(GLenum target, GLenum pname, GLfixed param) = 0;     // 99
    virtual void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) = 0;    // 100
    virtual void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) = 0;  // 101
    virtual void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) = 0;  // 102
    // ES requires internalformat to equal format and converts nothing between them. Null pixels
    // allocate the level without filling it.
    virtual void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                              GLsizei height, GLint border, GLenum format, GLenum type,
                              const void* pixels) = 0;                                // 103
    virtual void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 const void* pixels) = 0;                             // 104
    // image_size is the byte count of data. For the paletted formats of ES, level is zero or
    // negative and tells how many mipmap levels data holds: -2 means three.
    virtual void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat,
                                        GLsizei width, GLsizei height, GLint border,
                                        GLsizei image_size, const void* data) = 0;   // 105
    virtual void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x,
                                  GLint y, GLsizei width, GLsizei height, GLint border) = 0;  // 106
    virtual void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                     GLint x, GLint y, GLsizei width, GLsizei height) = 0;  // 107
    // The environment belongs to the texture unit chosen by glActiveTexture. As with fog, enum
    // parameters such as the mode are passed unscaled in the x forms.
    virtual void glTexEnvf(GLenum target, GLenum pname, GLfloat param) = 0;           // 108
    virtual void glTexEnvx(GLenum target, GLenum pname, GLfixed param) = 0;           // 109
    virtual void glTexEnvi(GLenum target, GLenum pname, GLint param) = 0;             // 110
    virtual void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) = 0;  // 111
    virtual void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) = 0;  // 112
    virtual void glTexEnviv(GLenum target, GLenum pname, const GLint* params) = 0;    // 113
    // Here target names the texture unit itself (TEXTURE0 and up), so the active unit plays no
    // part.
    virtual void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) = 0;  // 114
    virtual void glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) = 0;  // 115
    // Chooses the matrix stack that slots 117 to 133 work on; it stays chosen, so code that
    // switches it for a moment must switch it back.
    virtual void glMatrixMode(GLenum mode) = 0;                                       // 116
    virtual void glLoadIdentity() = 0;                                                // 117
    // Reads 16 values in column order, which puts the translation in m[12], m[13] and m[14].
    virtual void glLoadMatrixf(const GLfloat* m) = 0;                                 // 118
    virtual void glLoadMatrixx(const GLfixed* m) = 0;                                 // 119
    // Multiplies the current matrix on its right, as rotate, scale and translate also do, so the
    // operation issued last is applied to a vertex first.
    virtual void glMultMatrixf(const GLfloat* m) = 0;                                 // 120
    virtual void glMultMatrixx(const GLfixed* m) = 0;                                 // 121
    // The copy goes on the stack of the current matrix mode. Pushes and pops must balance in the
    // same mode, and a pop with one matrix left is an error.
    virtual void glPushMatrix() = 0;                                                  // 122
    virtual void glPopMatrix() = 0;                                                   // 123
    virtual void glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top,
                          GLfloat z_near, GLfloat z_far) = 0;                         // 124
    virtual void glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top,
                          GLfixed z_near, GLfixed z_far) = 0;                         // 125
    // Both depth distances must be positive, and no pair of opposite planes may coincide, or the
    // driver records an error and leaves the matrix alone.
    virtual void glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top,
                            GLfloat z_near, GLfloat z_far) = 0;                       // 126
    virtual void glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top,
                            GLfixed z_near, GLfixed z_far) = 0;                       // 127
    // The angle is in degrees, in the fixed-point form too: 90 degrees is 90 * 65536 = 5898240.
    virtual void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) = 0;       // 128
    virtual void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) = 0;       // 129
    virtual void glScalef(GLfloat x, GLfloat y, GLfloat z) = 0;                       // 130
    virtual void glScalex(GLfixed x, GLfixed y, GLfixed z) = 0;                       // 131
    virtual void glTranslatef(GLfloat x, GLfloat y, GLfloat z) = 0;                   // 132
    virtual void glTranslatex(GLfixed x, GLfixed y, GLfixed z) = 0;                   // 133
    virtual void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) = 0;           // 134
    virtual void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) = 0;         // 135
    virtual GLboolean glIsFramebufferOES(GLuint framebuffer) = 0;                     // 136
    virtual GLboolean glIsRenderbufferOES(GLuint renderbuffer) = 0;                   // 137
    // Redirects drawing, clears and glReadPixels to the named framebuffer; 0 goes back to the one
    // the window system provides.
    virtual void glBindFramebufferOES(GLenum target, GLuint framebuffer) = 0;         // 138
    virtual void glBindRenderbufferOES(GLenum target, GLuint renderbuffer) = 0;       // 139
    // Acts on the renderbuffer currently bound and discards its former contents.
    virtual void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width,
                                          GLsizei height) = 0;                        // 140
    virtual void glFramebufferRenderbufferOES(GLenum target, GLenum attachment,
                                              GLenum renderbuffertarget, GLuint renderbuffer) = 0;  // 141
    virtual void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget,
                                           GLuint texture, GLint level) = 0;          // 142
    virtual void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment,
                                                          GLenum pname, GLint* params) = 0;  // 143
    virtual void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) = 0;  // 144
    // Answers an enum and not a truth value: an incomplete framebuffer also gives a nonzero
    // result, so compare with FRAMEBUFFER_COMPLETE.
    virtual GLenum glCheckFramebufferStatusOES(GLenum target) = 0;                    // 145
    virtual void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers) = 0;  // 146
    virtual void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers) = 0;  // 147
    virtual void glGenerateMipmapOES(GLenum target) = 0;                              // 148
    virtual void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) = 0;  // 149
    // The address is valid until glUnmapBufferOES, and null on failure. Unmap before drawing from
    // the buffer; a draw that uses a mapped one is an error.
    virtual void* glMapBufferOES(GLenum target, GLenum access) = 0;                   // 150
    // False means the contents were lost while mapped and have to be uploaded again.
    virtual GLboolean glUnmapBufferOES(GLenum target) = 0;                            // 151
};

}  // namespace qvx
