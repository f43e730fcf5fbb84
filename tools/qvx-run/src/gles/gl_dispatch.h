// The game's gl* calls by name: the second handler asked. Arguments come from
// r0 to r3 and the guest stack, guest pointers become host pointers, and the
// call goes to the OpenGL ES operation table. The game sees a 480 x 320
// screen while the picture is rendered RenderScale times larger, and the
// device's identity strings and limits are those of the emulated hardware.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gles/gles.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Exactly the names the dispatcher takes.
#define QVX_GL_DISPATCH_NAMES(X)                                                                               \
    X(glActiveTexture) X(glAlphaFunc) X(glBindBuffer) X(glBindFramebufferOES) X(glBindRenderbufferOES)         \
    X(glBindTexture) X(glBlendFunc) X(glBufferData) X(glBufferSubData) X(glCheckFramebufferStatusOES)          \
    X(glClear) X(glClearColor) X(glClientActiveTexture) X(glColor4f) X(glColorMask) X(glColorPointer)          \
    X(glCompressedTexImage2D) X(glCullFace) X(glDeleteBuffers) X(glDeleteFramebuffersOES)                      \
    X(glDeleteRenderbuffersOES) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDisable)                 \
    X(glDisableClientState) X(glDrawArrays) X(glDrawElements) X(glEnable) X(glEnableClientState) X(glFlush)    \
    X(glFogf) X(glFogfv) X(glFramebufferRenderbufferOES) X(glFramebufferTexture2DOES) X(glFrontFace)           \
    X(glFrustumf) X(glGenBuffers) X(glGenFramebuffersOES) X(glGenRenderbuffersOES) X(glGenTextures)            \
    X(glGetError) X(glGetIntegerv) X(glGetRenderbufferParameterivOES) X(glGetString) X(glHint) X(glIsEnabled)  \
    X(glLightModelf) X(glLightModelfv) X(glLightf) X(glLightfv) X(glLoadIdentity) X(glLoadMatrixf)             \
    X(glMaterialf) X(glMaterialfv) X(glMatrixMode) X(glMultMatrixf) X(glNormalPointer) X(glOrthof)             \
    X(glPixelStorei) X(glPolygonOffset) X(glPopMatrix) X(glPushMatrix) X(glRenderbufferStorageOES)             \
    X(glRotatef) X(glScalef) X(glScissor) X(glShadeModel) X(glTexCoordPointer) X(glTexEnvf) X(glTexEnvfv)      \
    X(glTexImage2D) X(glTexParameterf) X(glTexParameteri) X(glTexSubImage2D) X(glTranslatef)                   \
    X(glVertexPointer) X(glViewport)

#define QVX_GL_NAME_TEXT(name) std::string_view(#name),
inline constexpr std::array GL_FUNCTION_NAMES = {QVX_GL_DISPATCH_NAMES(QVX_GL_NAME_TEXT)};
#undef QVX_GL_NAME_TEXT
static_assert(GL_FUNCTION_NAMES.size() == 78);

// True when the call has been answered (r0 written): one of the names above
// once the window exists, any "gl" name before it (answered with 0 and
// announced once per run). False sends the name on to the next handler.
bool gl_dispatch(Machine& machine, Cpu& cpu, std::string_view name);

// The part of gl_dispatch that runs once the window exists and the table is
// at hand (the name is not glGetString): the name lookup, the call on
// `gles` with the arguments scaled by `scale`, the QVX_GLERR check and r0.
// gl_dispatch passes the window's table and render_scale(); tests pass a
// recording table and any scale.
bool gl_call(Machine& machine, Cpu& cpu, std::string_view name, GLES& gles, uint32_t scale);

// The GL error the game has not been told about yet, handed to the game's
// next glGetError before the driver is asked. Holding keeps the first error
// only: it does nothing while one is held.
uint32_t take_pending_gl_error();
void hold_gl_error(uint32_t error);

// The game's last glVertexPointer call, its pointer word untranslated, and
// whether a buffer object was bound to GL_ARRAY_BUFFER at the call.
struct LastVertexArray {
    uint32_t size = 0;
    uint32_t type = 0;
    uint32_t stride = 0;
    uint32_t pointer = 0;
    bool buffer_bound = false;
    bool operator==(const LastVertexArray&) const = default;
};
LastVertexArray last_vertex_array();

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
int32_t saturating_float_to_int(float value);

// The extension string glGetString answers for every name but the vendor,
// renderer and version.
std::string_view gl_extension_string();

// The "glerr" line of QVX_GLERR for a call that left error e.
std::string glerr_line(uint64_t frame, std::string_view name, const Cpu& cpu, uint32_t error);

// What QVX_GLDEBUG prints before glDrawElements(r0, count, type, indices),
// read from guest memory and the two matrices (column-major).
struct DrawDebugState {
    LastVertexArray vertices;
    bool index_buffer = false;  // a buffer is bound to GL_ELEMENT_ARRAY_BUFFER
    std::array<float, 16> modelview{};
    std::array<float, 16> projection{};
    int32_t matrix_mode = 0;
};
std::string gldebug_draw_line(const uint8_t* mem, const DrawDebugState& state, int32_t count, uint32_t type,
                              uint32_t indices);

}  // namespace qvx
