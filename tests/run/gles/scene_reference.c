/* The scene (tests/fixtures/gles/scene.c) drawn natively by Mesa's OpenGL
 * ES 1.1: the picture the recompiled scene must give.
 *
 *   gles-scene-reference PIXELS
 *
 * Writes the 480 x 320 RGBA picture, bottom row first, to PIXELS and prints
 * "status S viewport X Y W H size W H error E". Exit code 0, or 3 when no
 * OpenGL ES 1 context could be made. */
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdio.h>
#include <stdlib.h>

#include "egl_context.h"
#include "scene.h"

/* Mesa's library does not export the framebuffer-object extension: the
 * scene's calls are forwarded through eglGetProcAddress. */
#define FORWARD(result, name, params, args)                                    \
    result name params {                                                       \
        static result(*entry) params;                                          \
        if (entry == NULL) entry = (result(*) params)eglGetProcAddress(#name); \
        return entry args;                                                     \
    }
FORWARD(void, glGenFramebuffersOES, (GLsizei n, GLuint* f), (n, f))
FORWARD(void, glBindFramebufferOES, (GLenum t, GLuint f), (t, f))
FORWARD(void, glGenRenderbuffersOES, (GLsizei n, GLuint* r), (n, r))
FORWARD(void, glBindRenderbufferOES, (GLenum t, GLuint r), (t, r))
FORWARD(void, glRenderbufferStorageOES, (GLenum t, GLenum f, GLsizei w, GLsizei h), (t, f, w, h))
FORWARD(void, glFramebufferRenderbufferOES, (GLenum t, GLenum a, GLenum rt, GLuint r), (t, a, rt, r))
FORWARD(void, glGetRenderbufferParameterivOES, (GLenum t, GLenum p, GLint* v), (t, p, v))
FORWARD(GLenum, glCheckFramebufferStatusOES, (GLenum t), (t))

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gles-scene-reference PIXELS\n");
        return 2;
    }
    if (!make_gles1_context()) {
        fprintf(stderr, "gles-scene-reference: no OpenGL ES 1 context (0x%x)\n", (unsigned)eglGetError());
        return 3;
    }
    draw_scene();
    static unsigned char pixels[480 * 320 * 4];
    glReadPixels(0, 0, 480, 320, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(pixels, 1, sizeof pixels, out) != sizeof pixels) {
        fprintf(stderr, "%s: cannot be written\n", argv[1]);
        return 2;
    }
    fclose(out);
    printf("status %d viewport %d %d %d %d size %d %d error %d\n", scene_status, scene_viewport[0],
           scene_viewport[1], scene_viewport[2], scene_viewport[3], scene_size[0], scene_size[1], scene_error);
    return 0;
}
