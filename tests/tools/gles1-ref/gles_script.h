/* The call script shared by the reference renderer (Mesa's OpenGL ES 1.1)
 * and the layer player (the renderer's operation table on desktop GL): the
 * same text plays on both, and both write the same kind of answers, so a
 * test compares the two outputs line by line.
 *
 * One item a line; "#" starts a comment. A line starting "ref:" or "layer:"
 * is played only on that side.
 *   glName arg ...          a call of the table, arguments by the function's
 *                           parameter kinds (gles_calls.h):
 *                             integers: decimal, 0x hex, a GL_ name of the ES
 *                             headers, names joined by "|", "1.5x" for 16.16 fixed;
 *                             floats: decimal, "nan", "inf";
 *                             data pointers: @block, @block+offset, or a number
 *                             (a buffer offset, 0 for null);
 *                             answers: ?N prints N values after the call;
 *                             glReadPixels writes into @block.
 *                           Calls with a result print it.
 *   data NAME TYPE v ...    a block of values; TYPE u8 i8 u16 i16 u32 i32 f32,
 *                           or x (16.16 fixed from decimals)
 *   hex NAME bytes          a block of raw bytes written as hex digits
 *   zeros NAME N            a block of N zero bytes
 *   write NAME OFFSET TYPE v ...   values written into a block (or a mapping)
 *   map NAME TARGET ACCESS  maps the buffer bound to TARGET as block NAME
 *   print NAME TYPE COUNT [OFFSET]  prints values of a block
 *   framebuffer W H         an RGBA8 + depth24/stencil8 framebuffer object,
 *                           bound, with viewport and scissor set to it
 *   pixels X Y W H          RGBA bytes of the bound framebuffer, "rrggbbaa" each
 *   texels TEXTURE LEVEL W H  the level read through a framebuffer of its own
 *                           (the binding is put back), or "incomplete"
 * Every answer line is "N: <the script line> => values", N the line number. */
#ifndef QVX_GLES_SCRIPT_H
#define QVX_GLES_SCRIPT_H

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stddef.h>
#include <stdio.h>

#include "gles_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

struct gles_table {
#define GLES_TABLE_FIELD(kind, result, name, params, args) result (*name) params;
    GLES_CALLS(GLES_TABLE_FIELD)
#undef GLES_TABLE_FIELD
};

/* Plays the script text on one side ("ref" or "layer"), writing answer
 * lines to out. Returns 0, or 1 with a message in error for a script fault. */
int gles_script_play(const struct gles_table* gl, const char* side, const char* text, FILE* out, char* error,
                     size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
