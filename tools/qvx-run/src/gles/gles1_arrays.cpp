// Client arrays, buffer objects, draws, pixel storage and read-back.
#include "gles/gl2_functions.h"
#include "gles/gles1_on_gl2.h"

namespace qvx {

namespace {
const GL2Functions& gl() { return gl2(); }
}  // namespace

GLboolean GLES1OnGL2::glIsBuffer(GLuint buffer) { return gl().glIsBuffer(buffer); }
void GLES1OnGL2::glGenBuffers(GLsizei n, GLuint* buffers) { gl().glGenBuffers(n, buffers); }
void GLES1OnGL2::glDeleteBuffers(GLsizei n, const GLuint* buffers) { gl().glDeleteBuffers(n, buffers); }
void GLES1OnGL2::glBindBuffer(GLenum target, GLuint buffer) { gl().glBindBuffer(target, buffer); }
void GLES1OnGL2::glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    gl().glBufferData(target, size, data, usage);
}
void GLES1OnGL2::glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    gl().glBufferSubData(target, offset, size, data);
}
void GLES1OnGL2::glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    gl().glGetBufferParameteriv(target, pname, params);
}
void* GLES1OnGL2::glMapBufferOES(GLenum target, GLenum access) { return gl().glMapBuffer(target, access); }
GLboolean GLES1OnGL2::glUnmapBufferOES(GLenum target) { return gl().glUnmapBuffer(target); }

void GLES1OnGL2::glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    gl().glColorPointer(size, type, stride, pointer);
}
void GLES1OnGL2::glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    gl().glNormalPointer(type, stride, pointer);
}
void GLES1OnGL2::glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    gl().glTexCoordPointer(size, type, stride, pointer);
}
void GLES1OnGL2::glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    gl().glVertexPointer(size, type, stride, pointer);
}
void GLES1OnGL2::glGetPointerv(GLenum pname, void** params) { gl().glGetPointerv(pname, params); }
void GLES1OnGL2::glDrawArrays(GLenum mode, GLint first, GLsizei count) { gl().glDrawArrays(mode, first, count); }
void GLES1OnGL2::glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    gl().glDrawElements(mode, count, type, indices);
}
void GLES1OnGL2::glPixelStorei(GLenum pname, GLint param) { gl().glPixelStorei(pname, param); }
void GLES1OnGL2::glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              void* pixels) {
    gl().glReadPixels(x, y, width, height, format, type, pixels);
}

}  // namespace qvx
