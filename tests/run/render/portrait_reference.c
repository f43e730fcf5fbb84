/* The portrait scene (tests/fixtures/render/portrait_scene.c) drawn natively
 * by Mesa's OpenGL ES 1.1 into a framebuffer of the game's shape: a 320 x 480
 * colour renderbuffer and a depth renderbuffer of the same size.
 *
 *   portrait-scene-reference PIXELS
 *
 * Writes the 320 x 480 RGBA picture, bottom row first, to PIXELS. Exit code
 * 0, 3 when no OpenGL ES 1 context could be made, 4 when the framebuffer is
 * not complete or the scene left an error. */
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdio.h>

#include "egl_context.h"
#include "portrait_scene.h"

enum { kWidth = 320, kHeight = 480 };

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: portrait-scene-reference PIXELS\n");
        return 2;
    }
    if (!make_gles1_context()) {
        fprintf(stderr, "portrait-scene-reference: no OpenGL ES 1 context (0x%x)\n", (unsigned)eglGetError());
        return 3;
    }
    /* Mesa's library does not export the framebuffer-object extension. */
    PFNGLGENFRAMEBUFFERSOESPROC gen_framebuffers =
        (PFNGLGENFRAMEBUFFERSOESPROC)eglGetProcAddress("glGenFramebuffersOES");
    PFNGLBINDFRAMEBUFFEROESPROC bind_framebuffer =
        (PFNGLBINDFRAMEBUFFEROESPROC)eglGetProcAddress("glBindFramebufferOES");
    PFNGLGENRENDERBUFFERSOESPROC gen_renderbuffers =
        (PFNGLGENRENDERBUFFERSOESPROC)eglGetProcAddress("glGenRenderbuffersOES");
    PFNGLBINDRENDERBUFFEROESPROC bind_renderbuffer =
        (PFNGLBINDRENDERBUFFEROESPROC)eglGetProcAddress("glBindRenderbufferOES");
    PFNGLRENDERBUFFERSTORAGEOESPROC storage =
        (PFNGLRENDERBUFFERSTORAGEOESPROC)eglGetProcAddress("glRenderbufferStorageOES");
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC attach =
        (PFNGLFRAMEBUFFERRENDERBUFFEROESPROC)eglGetProcAddress("glFramebufferRenderbufferOES");
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC status =
        (PFNGLCHECKFRAMEBUFFERSTATUSOESPROC)eglGetProcAddress("glCheckFramebufferStatusOES");

    GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
    gen_framebuffers(1, &framebuffer);
    bind_framebuffer(GL_FRAMEBUFFER_OES, framebuffer);
    gen_renderbuffers(2, renderbuffers);
    bind_renderbuffer(GL_RENDERBUFFER_OES, renderbuffers[0]);
    storage(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kWidth, kHeight);
    attach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffers[0]);
    bind_renderbuffer(GL_RENDERBUFFER_OES, renderbuffers[1]);
    storage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, kWidth, kHeight);
    attach(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, renderbuffers[1]);
    if (status(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
        fprintf(stderr, "portrait-scene-reference: the framebuffer is not complete\n");
        return 4;
    }

    draw_portrait_scene();
    static unsigned char pixels[kWidth * kHeight * 4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        fprintf(stderr, "portrait-scene-reference: the scene left error 0x%x\n", (unsigned)error);
        return 4;
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(pixels, 1, sizeof pixels, out) != sizeof pixels) {
        fprintf(stderr, "%s: cannot be written\n", argv[1]);
        return 2;
    }
    fclose(out);
    return 0;
}
