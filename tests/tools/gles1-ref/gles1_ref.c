/* The reference renderer: Mesa's own OpenGL ES 1.1 on a pbuffer of the
 * surfaceless EGL platform, playing a call script (gles_script.h).
 *
 *   gles1-ref SCRIPT OUTPUT
 *
 * Exit code 0 when the script played, 2 for a script fault, 3 when no
 * OpenGL ES 1 context could be made. */
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "egl_context.h"
#include "gles_script.h"

/* Every entry through eglGetProcAddress (the extensions are not exported),
 * each checked at compile time against the function's own prototype. */
static void fill_table(struct gles_table* table) {
#define GLES_REF_ENTRY(kind, result, name, params, args)                                                    \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&name), __typeof__(table->name)), #name);       \
    table->name = (result(*) params)eglGetProcAddress(#name);
    GLES_CALLS(GLES_REF_ENTRY)
#undef GLES_REF_ENTRY
}

static char* read_text(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    size_t capacity = 1 << 16, size = 0;
    char* text = malloc(capacity + 1);
    size_t n;
    while (text != NULL && (n = fread(text + size, 1, capacity - size, file)) > 0) {
        size += n;
        if (size == capacity) {
            char* grown = realloc(text, capacity * 2 + 1);
            if (grown == NULL) {
                free(text);
                text = NULL;
                break;
            }
            text = grown;
            capacity *= 2;
        }
    }
    fclose(file);
    if (text != NULL) text[size] = '\0';
    return text;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gles1-ref SCRIPT OUTPUT\n");
        return 2;
    }
    char* script = read_text(argv[1]);
    if (script == NULL) {
        fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 2;
    }
    if (!make_gles1_context()) {
        fprintf(stderr, "gles1-ref: no OpenGL ES 1 context on the surfaceless EGL platform (0x%x)\n",
                (unsigned)eglGetError());
        return 3;
    }
    struct gles_table table;
    fill_table(&table);
    FILE* out = fopen(argv[2], "w");
    if (out == NULL) {
        fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 2;
    }
    char error[600] = "";
    int failed = gles_script_play(&table, "ref", script, out, error, sizeof error);
    fclose(out);
    free(script);
    if (failed) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 2;
    }
    return 0;
}
