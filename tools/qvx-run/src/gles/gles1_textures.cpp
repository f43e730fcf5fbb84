// Textures, compressed formats and framebuffer objects.
#include "gles/gl2_functions.h"
#include "gles/gles1_on_gl2.h"

namespace qvx {

namespace {
const GL2Functions& gl() { return gl2(); }
}  // namespace

void GLES1OnGL2::glGenTextures(GLsizei n, GLuint* textures) { gl().glGenTextures(n, textures); }
void GLES1OnGL2::glDeleteTextures(GLsizei n, const GLuint* textures) { gl().glDeleteTextures(n, textures); }
void GLES1OnGL2::glActiveTexture(GLenum texture) { gl().glActiveTexture(texture); }
GLboolean GLES1OnGL2::glIsTexture(GLuint texture) { return gl().glIsTexture(texture); }
void GLES1OnGL2::glBindTexture(GLenum target, GLuint texture) { gl().glBindTexture(target, texture); }
void GLES1OnGL2::glTexParameteri(GLenum target, GLenum pname, GLint param) {
    gl().glTexParameteri(target, pname, param);
}
void GLES1OnGL2::glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    gl().glTexParameterf(target, pname, param);
}
void GLES1OnGL2::glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
    gl().glTexParameteri(target, pname, param);
}
void GLES1OnGL2::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    gl().glTexParameteriv(target, pname, params);
}
void GLES1OnGL2::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    gl().glTexParameterfv(target, pname, params);
}
void GLES1OnGL2::glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
    gl().glTexParameteriv(target, pname, params);
}
void GLES1OnGL2::glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels) {
    gl().glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}
void GLES1OnGL2::glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const void* pixels) {
    gl().glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}
void GLES1OnGL2::glCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) {}
void GLES1OnGL2::glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border) {
    gl().glCopyTexImage2D(target, level, internalformat, x, y, width, height, border);
}
void GLES1OnGL2::glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                     GLsizei width, GLsizei height) {
    gl().glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

void GLES1OnGL2::glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) { gl().glGenFramebuffersEXT(n, framebuffers); }
void GLES1OnGL2::glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) {
    gl().glGenRenderbuffersEXT(n, renderbuffers);
}
GLboolean GLES1OnGL2::glIsFramebufferOES(GLuint framebuffer) { return gl().glIsFramebufferEXT(framebuffer); }
GLboolean GLES1OnGL2::glIsRenderbufferOES(GLuint renderbuffer) { return gl().glIsRenderbufferEXT(renderbuffer); }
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
void GLES1OnGL2::glGenerateMipmapOES(GLenum target) { gl().glGenerateMipmapEXT(target); }

}  // namespace qvx
