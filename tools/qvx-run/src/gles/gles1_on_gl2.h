// OpenGL ES 1.1 carried out on a desktop OpenGL 2.1 compatibility context with
// the fixed-function pipeline: arguments are held to the ES subset, 16.16
// fixed point is converted, and each operation ends in the desktop function
// of the same name.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "gles/gles.h"

namespace qvx {

// Owns a GL context of the window (an SDL_GLContext); deleting it ends the context.
struct GlContextDeleter {
    // Defined out of line, so code that includes this header needs no SDL declarations. unique_ptr
    // calls its deleter for a non-null pointer only, so an empty handle is destroyed without a
    // call to this operator.
    void operator()(void* context) const;
};
using GlContextHandle = std::unique_ptr<void, GlContextDeleter>;

// Scratch space for arrays converted from fixed point just before a draw;
// the capacity survives from draw to draw. Texture coordinates get one per
// client texture unit.
struct FixedPointBuffers {
    // A vector that has to grow moves its storage, and an array pointer given to the driver before
    // that goes stale. The pointer must therefore be set after the conversion for a draw has
    // filled the vector.
    std::vector<float> color;
    std::vector<float> normal;
    std::map<GLenum, std::vector<float>> texture_coords;
    std::vector<float> vertex;
};

// The layer's own state; everything else is asked of the desktop driver.
struct GLES1OnGL2State {
    // Held here and not in GLES1OnGL2, which has just a reference to this struct, so the buffers
    // outlast any one GLES1OnGL2 object made over the same state.
    FixedPointBuffers fixed_point_buffers;
    // Client texture units (TEXTURE0 + i) whose coordinate array was last given type FIXED.
    std::set<GLenum> fixed_point_texture_units;
    // In ARRAYS order: colour, normal, texture coordinates, vertex. The
    // texture-coordinate flag is set while the unit set above is not empty.
    std::array<bool, 4> fixed_point_arrays{};
    // A draw that would read past the end of a buffer object is not made;
    // the first one is reported on standard error.
    bool buffer_overrun_reported = false;

    // Members are destroyed in reverse order of declaration, so the context ends while the
    // fixed-point buffers above still exist. Moving this member above them would free arrays the
    // driver may still have pointers to.
    GlContextHandle context;
    // Kept apart from the handle because a context can exist before its functions are loaded. The
    // methods reach the driver through the table that gl2() returns, so loading has to come before
    // the first GL call.
    bool entry_points_loaded = false;
};

// The 16.16 fixed-point rule: the float nearest to v / 65536.
inline float fixed_to_float(GLfixed v) { return static_cast<float>(static_cast<double>(v) / 65536.0); }

// Calls in the state group run in up to three steps: the enums are checked, 16.16 values become
// floats, and the desktop function is called. A failed check ends in gles_stop, which does not
// return, instead of recording a GL error; what glGetError reports comes from the driver alone.
// The methods need the context to be current on the calling thread.
class GLES1OnGL2 final : public GLES {
public:
    // Stores a reference and takes no ownership, so the state must outlive this object.
    explicit GLES1OnGL2(GLES1OnGL2State& state) : state_(state) {}

    std::string description() override;

    GLenum glGetError() override;
    // glEnable, glDisable and glIsEnabled hold cap to three different sets, so a value that one of
    // them passes on may stop another. A change to one set does not carry over to the others.
    void glEnable(GLenum cap) override;
    GLboolean glIsEnabled(GLenum cap) override;
    void glDisable(GLenum cap) override;
    // Selects the unit whose texture-coordinate array the pointer and client-state calls act on.
    // It is separate from glActiveTexture, which selects the unit for texture bindings, the
    // texture environment and the texture matrix stack.
    void glClientActiveTexture(GLenum texture) override;
    void glEnableClientState(GLenum array) override;
    void glDisableClientState(GLenum array) override;
    // No length is passed to the query functions, so params must have room for as many values as
    // pname has: one for a limit, but 16 for a matrix read with glGetFloatv.
    void glGetBooleanv(GLenum pname, GLboolean* params) override;
    void glGetFloatv(GLenum pname, GLfloat* params) override;
    void glGetIntegerv(GLenum pname, GLint* params) override;
    void glGetTexEnviv(GLenum target, GLenum pname, GLint* params) override;
    void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) override;
    void glGetPointerv(GLenum pname, void** params) override;
    void glHint(GLenum target, GLenum mode) override;
    void glFinish() override;
    void glFlush() override;
    const GLubyte* glGetString(GLenum name) override;
    void glAlphaFunc(GLenum func, GLfloat ref) override;
    // In the functions ending in x, 0x10000 stands for 1.0 and 0x8000 for 0.5. Enums and GLboolean
    // arguments in the same calls are passed as they are, without scaling.
    void glAlphaFuncx(GLenum func, GLfixed ref) override;
    void glBlendFunc(GLenum sfactor, GLenum dfactor) override;
    void glBlendEquationOES(GLenum mode) override;
    void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) override;
    // equation points to four values. GL transforms them by the inverse of the modelview matrix
    // current at this call, so the matrix must be set up first; later matrix changes do not move
    // the plane.
    void glClipPlanef(GLenum plane, const GLfloat* equation) override;
    void glClipPlanex(GLenum plane, const GLfixed* equation) override;
    void glCullFace(GLenum mode) override;
    void glDepthFunc(GLenum func) override;
    void glDepthMask(GLboolean flag) override;
    void glDepthRangef(GLfloat z_near, GLfloat z_far) override;
    void glDepthRangex(GLfixed z_near, GLfixed z_far) override;
    void glFrontFace(GLenum mode) override;
    void glPolygonOffset(GLfloat factor, GLfloat units) override;
    void glPolygonOffsetx(GLfixed factor, GLfixed units) override;
    void glSampleCoverage(GLclampf value, GLboolean invert) override;
    void glSampleCoveragex(GLclampx value, GLboolean invert) override;
    void glShadeModel(GLenum mode) override;
    void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) override;
    void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) override;
    void glLineWidth(GLfloat width) override;
    void glLineWidthx(GLfixed width) override;
    void glStencilFunc(GLenum func, GLint ref, GLuint mask) override;
    void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) override;
    void glStencilMask(GLuint mask) override;
    void glLogicOp(GLenum opcode) override;
    void glPointSize(GLfloat size) override;
    void glPointSizex(GLfixed size) override;
    void glPointParameterf(GLenum pname, GLfloat param) override;
    // The two fixed forms look pname up because they need its type and count to convert. The two
    // float forms have nothing to convert and leave the name to the driver.
    void glPointParameterx(GLenum pname, GLfixed param) override;
    void glPointParameterfv(GLenum pname, const GLfloat* params) override;
    void glPointParameterxv(GLenum pname, const GLfixed* params) override;
    void glFogf(GLenum pname, GLfloat param) override;
    void glFogx(GLenum pname, GLfixed param) override;
    void glFogfv(GLenum pname, const GLfloat* params) override;
    void glFogxv(GLenum pname, const GLfixed* params) override;
    void glLightf(GLenum light, GLenum pname, GLfloat param) override;
    void glLightx(GLenum light, GLenum pname, GLfixed param) override;
    void glLightfv(GLenum light, GLenum pname, const GLfloat* params) override;
    void glLightxv(GLenum light, GLenum pname, const GLfixed* params) override;
    void glLightModelf(GLenum pname, GLfloat param) override;
    void glLightModelx(GLenum pname, GLfixed param) override;
    void glLightModelfv(GLenum pname, const GLfloat* params) override;
    void glLightModelxv(GLenum pname, const GLfixed* params) override;
    void glMaterialf(GLenum face, GLenum pname, GLfloat param) override;
    void glMaterialx(GLenum face, GLenum pname, GLfixed param) override;
    // Of the four material setters, this one alone tolerates GL_FRONT or GL_BACK: it prints a
    // message and leaves the material unchanged, while the others stop.
    void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) override;
    void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) override;
    GLboolean glIsBuffer(GLuint buffer) override;
    void glGenBuffers(GLsizei n, GLuint* buffers) override;
    void glDeleteBuffers(GLsizei n, const GLuint* buffers) override;
    void glBindBuffer(GLenum target, GLuint buffer) override;
    void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) override;
    void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) override;
    void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override;
    void glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) override;
    void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) override;
    void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) override;
    void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) override;
    // With a buffer bound to GL_ARRAY_BUFFER, GL takes pointer as a byte offset into that buffer;
    // otherwise it is a client address. The binding is captured here and not at the draw, so the
    // buffer must be bound before this call.
    void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) override;
    // Sets the array of the current client texture unit only, which is why the fixed-point record
    // for texture coordinates is a set of units while the other arrays need one flag.
    void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    // The pointer calls carry no vertex count, so how much of an array is used is known only at
    // the draw. With first 4 and count 6 the vertices 4 to 9 are read, and an array must hold at
    // least ten elements.
    void glDrawArrays(GLenum mode, GLint first, GLsizei count) override;
    // The arrays' needed length follows from the largest index and not from count: the three
    // indices 0, 1 and 7 need eight vertices. With a buffer bound to GL_ELEMENT_ARRAY_BUFFER,
    // indices is a byte offset into it.
    void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) override;
    void glClear(GLbitfield mask) override;
    void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) override;
    void glClearColorx(GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha) override;
    void glClearDepthf(GLclampf depth) override;
    void glClearDepthx(GLclampx depth) override;
    void glClearStencil(GLint s) override;
    // The alignment set here changes how rows are laid out in later uploads and in glReadPixels.
    // At alignment 4, a row of three RGB pixels of one byte per component has 9 bytes but takes up
    // 12.
    void glPixelStorei(GLenum pname, GLint param) override;
    void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      void* pixels) override;
    void glGenTextures(GLsizei n, GLuint* textures) override;
    void glDeleteTextures(GLsizei n, const GLuint* textures) override;
    void glActiveTexture(GLenum texture) override;
    GLboolean glIsTexture(GLuint texture) override;
    void glBindTexture(GLenum target, GLuint texture) override;
    void glTexParameteri(GLenum target, GLenum pname, GLint param) override;
    void glTexParameterf(GLenum target, GLenum pname, GLfloat param) override;
    void glTexParameterx(GLenum target, GLenum pname, GLfixed param) override;
    void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) override;
    void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) override;
    void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) override;
    void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLint border, GLenum format, GLenum type, const void* pixels) override;
    void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                         GLsizei height, GLenum format, GLenum type, const void* pixels) override;
    void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                GLsizei height, GLint border, GLsizei image_size,
                                const void* data) override;
    void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                          GLsizei width, GLsizei height, GLint border) override;
    void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                             GLint y, GLsizei width, GLsizei height) override;
    void glTexEnvf(GLenum target, GLenum pname, GLfloat param) override;
    void glTexEnvx(GLenum target, GLenum pname, GLfixed param) override;
    void glTexEnvi(GLenum target, GLenum pname, GLint param) override;
    void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) override;
    void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) override;
    void glTexEnviv(GLenum target, GLenum pname, const GLint* params) override;
    void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) override;
    void glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) override;
    // Selects the stack that the load, multiply, push, pop, projection, rotate, scale and
    // translate calls below act on, so it has to come before them. The choice stays until the next
    // accepted mode.
    void glMatrixMode(GLenum mode) override;
    void glLoadIdentity() override;
    void glLoadMatrixf(const GLfloat* m) override;
    void glLoadMatrixx(const GLfixed* m) override;
    void glMultMatrixf(const GLfloat* m) override;
    void glMultMatrixx(const GLfixed* m) override;
    void glPushMatrix() override;
    void glPopMatrix() override;
    // Multiplies the current matrix and does not replace it; a projection meant to start afresh
    // needs glLoadIdentity first. The same goes for glFrustumf.
    void glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat z_near,
                  GLfloat z_far) override;
    void glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed z_near,
                  GLfixed z_far) override;
    void glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat z_near,
                    GLfloat z_far) override;
    void glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed z_near,
                    GLfixed z_far) override;
    void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) override;
    // The angle is in degrees and in 16.16 like the axis: a quarter turn is 90 * 65536, or
    // 0x5A0000.
    void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) override;
    void glScalef(GLfloat x, GLfloat y, GLfloat z) override;
    void glScalex(GLfixed x, GLfixed y, GLfixed z) override;
    void glTranslatef(GLfloat x, GLfloat y, GLfloat z) override;
    void glTranslatex(GLfixed x, GLfixed y, GLfixed z) override;
    void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) override;
    void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) override;
    GLboolean glIsFramebufferOES(GLuint framebuffer) override;
    GLboolean glIsRenderbufferOES(GLuint renderbuffer) override;
    void glBindFramebufferOES(GLenum target, GLuint framebuffer) override;
    void glBindRenderbufferOES(GLenum target, GLuint renderbuffer) override;
    void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width,
                                  GLsizei height) override;
    void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                      GLuint renderbuffer) override;
    void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget,
                                   GLuint texture, GLint level) override;
    void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname,
                                                  GLint* params) override;
    void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) override;
    GLenum glCheckFramebufferStatusOES(GLenum target) override;
    void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers) override;
    void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers) override;
    void glGenerateMipmapOES(GLenum target) override;
    void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) override;
    // The returned pointer is valid until the buffer is unmapped, and is null when mapping fails.
    // GL does not draw from a buffer that is still mapped, so glUnmapBufferOES has to come first.
    void* glMapBufferOES(GLenum target, GLenum access) override;
    GLboolean glUnmapBufferOES(GLenum target) override;

private:
    // The methods in gles1_state.cpp do not use this; they work on the driver's state alone. It
    // serves what the driver cannot keep, such as which arrays were given in fixed point.
    GLES1OnGL2State& state_;
};

}  // namespace qvx
