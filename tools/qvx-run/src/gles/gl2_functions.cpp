/*
 * Keeps the one table of OpenGL entry points that gl2 hands out. load_gl2_functions fills a local
 * table through the lookup, then copies it over the shared one even when a required name is
 * missing, so callers must check the answer.
 */
#include "gles/gl2_functions.h"

namespace qvx {

namespace {
GL2Functions g_functions;
}

const GL2Functions& gl2() { return g_functions; }

const char* load_gl2_functions(GlProcLookup lookup) {
    GL2Functions loaded;
    const char* missing = "";
#define QVX_GL2_REQUIRED(name)                                                  \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(lookup(#name));      \
    if (loaded.name == nullptr && *missing == '\0') missing = #name;
#define QVX_GL2_OPTIONAL(name) loaded.name = reinterpret_cast<decltype(loaded.name)>(lookup(#name));
    QVX_GL2_FUNCTIONS(QVX_GL2_REQUIRED, QVX_GL2_OPTIONAL)
#undef QVX_GL2_REQUIRED
#undef QVX_GL2_OPTIONAL
    g_functions = loaded;
    return missing;
}

}  // namespace qvx
