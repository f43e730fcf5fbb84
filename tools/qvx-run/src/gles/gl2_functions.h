// The desktop OpenGL 2.1 (compatibility) entry points the renderer calls,
// loaded by name once the window's context exists. Only the prototypes of the
// system headers are used, for the pointer types; nothing links libGL.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
// Must stand before both includes: glext.h declares its functions only when this macro is set at
// the time it is read, and without those declarations decltype(&::glGenBuffers) and its like would
// not compile. The #ifndef avoids a redefinition when the build already sets it.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace qvx {

// Every entry point; QVX_GL_OPTIONAL marks those a driver may lack.
#define QVX_GL2_FUNCTIONS(REQUIRED, OPTIONAL)                                                   \
    REQUIRED(glGetError) REQUIRED(glEnable) REQUIRED(glDisable) REQUIRED(glIsEnabled)           \
    REQUIRED(glClientActiveTexture) REQUIRED(glEnableClientState) REQUIRED(glDisableClientState) \
    REQUIRED(glGetBooleanv) REQUIRED(glGetFloatv) REQUIRED(glGetIntegerv) REQUIRED(glGetDoublev) \
    REQUIRED(glGetTexEnviv) REQUIRED(glGetTexEnvfv) REQUIRED(glGetPointerv) REQUIRED(glHint)     \
    REQUIRED(glFinish) REQUIRED(glFlush) REQUIRED(glGetString) REQUIRED(glAlphaFunc)             \
    REQUIRED(glBlendFunc) REQUIRED(glBlendEquation) REQUIRED(glColorMask) REQUIRED(glClipPlane)  \
    REQUIRED(glGetClipPlane) REQUIRED(glCullFace) REQUIRED(glDepthFunc) REQUIRED(glDepthMask)    \
    REQUIRED(glDepthRange) REQUIRED(glFrontFace) REQUIRED(glPolygonOffset)                       \
    REQUIRED(glSampleCoverage) REQUIRED(glShadeModel) REQUIRED(glScissor) REQUIRED(glViewport)   \
    REQUIRED(glLineWidth) REQUIRED(glStencilFunc) REQUIRED(glStencilOp) REQUIRED(glStencilMask)  \
    REQUIRED(glLogicOp) REQUIRED(glPointSize) REQUIRED(glPointParameterf)                        \
    REQUIRED(glPointParameterfv) REQUIRED(glFogf) REQUIRED(glFogfv) REQUIRED(glFogi)             \
    REQUIRED(glFogiv) REQUIRED(glLightf) REQUIRED(glLightfv) REQUIRED(glLighti)                  \
    REQUIRED(glLightiv) REQUIRED(glGetLightfv) REQUIRED(glLightModelf) REQUIRED(glLightModelfv)  \
    REQUIRED(glLightModeli) REQUIRED(glLightModeliv) REQUIRED(glMaterialf)                       \
    REQUIRED(glMaterialfv) REQUIRED(glGetMaterialfv) REQUIRED(glIsBuffer) REQUIRED(glGenBuffers) \
    REQUIRED(glDeleteBuffers) REQUIRED(glBindBuffer) REQUIRED(glBufferData)                      \
    REQUIRED(glBufferSubData) REQUIRED(glGetBufferParameteriv) REQUIRED(glMapBuffer)             \
    REQUIRED(glUnmapBuffer) REQUIRED(glColor4f) REQUIRED(glColor4ub) REQUIRED(glColor3f)         \
    REQUIRED(glNormal3f) REQUIRED(glColorPointer) REQUIRED(glNormalPointer)                      \
    REQUIRED(glTexCoordPointer) REQUIRED(glVertexPointer) REQUIRED(glDrawArrays)                 \
    REQUIRED(glDrawElements) REQUIRED(glClear) REQUIRED(glClearColor) REQUIRED(glClearDepth)     \
    REQUIRED(glClearStencil) REQUIRED(glPixelStorei) REQUIRED(glReadPixels)                      \
    REQUIRED(glReadBuffer) REQUIRED(glDrawBuffer) REQUIRED(glDrawPixels)                         \
    REQUIRED(glGenTextures) REQUIRED(glDeleteTextures) REQUIRED(glActiveTexture)                 \
    REQUIRED(glIsTexture) REQUIRED(glBindTexture) REQUIRED(glTexParameteri)                      \
    REQUIRED(glTexParameterf) REQUIRED(glTexParameteriv) REQUIRED(glTexParameterfv)              \
    REQUIRED(glGetTexParameteriv) REQUIRED(glGetTexParameterfv)                                  \
    REQUIRED(glGetTexLevelParameteriv) REQUIRED(glGetTexImage) REQUIRED(glTexImage2D)            \
    REQUIRED(glTexSubImage2D) REQUIRED(glCopyTexImage2D) REQUIRED(glCopyTexSubImage2D)           \
    REQUIRED(glTexEnvf) REQUIRED(glTexEnvi) REQUIRED(glTexEnvfv) REQUIRED(glTexEnviv)            \
    REQUIRED(glMultiTexCoord4f) REQUIRED(glTexCoord2f) REQUIRED(glMatrixMode)                    \
    REQUIRED(glLoadIdentity) REQUIRED(glLoadMatrixf) REQUIRED(glMultMatrixf)                     \
    REQUIRED(glPushMatrix) REQUIRED(glPopMatrix) REQUIRED(glOrtho) REQUIRED(glFrustum)           \
    REQUIRED(glRotatef) REQUIRED(glScalef) REQUIRED(glTranslatef) REQUIRED(glBegin)              \
    REQUIRED(glEnd) REQUIRED(glVertex2f) REQUIRED(glVertex3f) REQUIRED(glRectf)                  \
    REQUIRED(glPushAttrib) REQUIRED(glPopAttrib) REQUIRED(glPushClientAttrib)                    \
    REQUIRED(glPopClientAttrib) REQUIRED(glGenFramebuffersEXT) REQUIRED(glGenRenderbuffersEXT)   \
    REQUIRED(glIsFramebufferEXT) REQUIRED(glIsRenderbufferEXT) REQUIRED(glBindFramebufferEXT)    \
    REQUIRED(glBindRenderbufferEXT) REQUIRED(glRenderbufferStorageEXT)                           \
    REQUIRED(glFramebufferRenderbufferEXT) REQUIRED(glFramebufferTexture2DEXT)                   \
    REQUIRED(glGetFramebufferAttachmentParameterivEXT)                                           \
    REQUIRED(glGetRenderbufferParameterivEXT) REQUIRED(glCheckFramebufferStatusEXT)              \
    REQUIRED(glDeleteFramebuffersEXT) REQUIRED(glDeleteRenderbuffersEXT)                         \
    REQUIRED(glGenerateMipmapEXT) OPTIONAL(glBlitFramebufferEXT)

// One pointer per name in QVX_GL2_FUNCTIONS, so the list is the single place to add an entry
// point: the field here and its loading in load_gl2_functions both follow from it. A new name must
// be declared by the GL headers, or its field has no type. Calls read like plain OpenGL, as in
// gl2().glEnable(GL_BLEND), and go through the pointer.
struct GL2Functions {
// For glEnable this becomes decltype(&::glEnable) glEnable = nullptr. decltype does not evaluate
// its operand, so the header's function gives its exact pointer type, calling convention included,
// without creating a reference that the linker would have to resolve. The leading :: names the
// global function rather than the member being declared.
#define QVX_GL2_FIELD(name) decltype(&::name) name = nullptr;
    // Required and optional names get the same kind of field; the difference matters only while
    // loading. glBlitFramebufferEXT, the one optional name, may therefore stay null after a load
    // that reports success, and callers must test it before use.
    QVX_GL2_FUNCTIONS(QVX_GL2_FIELD, QVX_GL2_FIELD)
#undef QVX_GL2_FIELD
};

// The loaded entry points; null until load_gl2_functions has run.
const GL2Functions& gl2();

// Loads every entry point through the lookup (SDL_GL_GetProcAddress for the
// window's context). Answers the name of a required one the driver lacks,
// or an empty text when all were found.
using GlProcLookup = void* (*)(const char* name);
// The answer is never null: test its first character, not the pointer. It points to a string
// literal, so it needs no freeing. With several required names missing, the first in list order is
// reported: glBlendEquation, say, when glMapBuffer is missing too. Loading again replaces the
// whole table, and a reference obtained earlier from gl2 sees the new pointers. The lookup is a
// plain function pointer, so a lambda with captures cannot be passed.
const char* load_gl2_functions(GlProcLookup lookup);

}  // namespace qvx
