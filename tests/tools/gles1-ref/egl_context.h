/* An OpenGL ES 1.1 context of Mesa on a small pbuffer of the surfaceless
 * EGL platform, made current: what the reference programs draw with. */
#ifndef QVX_EGL_CONTEXT_H
#define QVX_EGL_CONTEXT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the context is current, 0 when it could not be made. */
int make_gles1_context(void);

#ifdef __cplusplus
}
#endif

#endif
