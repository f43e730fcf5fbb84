// Fixed-function state, capabilities and parameters: the ES subset checked,
// fixed point converted, then the desktop function of the same name.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "gles/gl2_functions.h"
#include "gles/gles1_on_gl2.h"
#include "gles/gles_params.h"
#include "gles/gles_stop.h"
#include "support/utf8.h"

namespace qvx {

namespace {

// Asks for the table at each use and keeps no copy, so nothing in this file touches it during
// static initialisation.
const GL2Functions& gl() { return gl2(); }

// An unknown name stops the program here, before the driver sees it. gles_stop does not return, so
// callers can use the entry's type and count at once. The result refers to the table's own entry
// and is not a copy.
const ParamEntry& lookup(ParamTable table, GLenum pname) {
    const ParamEntry* entry = find_param(table, pname);
    if (entry == nullptr) gles_stop(fmt::format("Unhandled parameter name: {:#x}", pname));
    return *entry;
}

// FloatSpecial counts as float wherever a setter picks its conversion. Code that must tell the two
// apart, such as glGetBooleanv and glGetTexEnvfv, compares entry.type directly.
bool is_float_type(ParamType type) { return type == ParamType::Float || type == ParamType::FloatSpecial; }

// Single-value float forms: the value goes on unchanged once the count is 1.
const ParamEntry& lookup_single_float(ParamTable table, GLenum pname) {
    const ParamEntry& entry = lookup(table, pname);
    // A scalar call carries one value, so a name whose entry has a count of 4 has to come through
    // the form that takes a pointer; otherwise the driver would lack three of the values.
    if (entry.count != 1)
        gles_stop(fmt::format("Parameter {:#x} has component count {}, {} given.", pname, entry.count, 1));
    return entry;
}

// Single-value fixed forms.
const ParamEntry& lookup_single_fixed(ParamTable table, GLenum pname) {
    // The entry is returned because callers still need its type after the count check: it decides
    // between scaling the value and passing it on raw.
    const ParamEntry& entry = lookup(table, pname);
    gles_check(entry.count == 1, fmt::format("component count of {:#x} ({}) == 1", pname, entry.count));
    return entry;
}

// The first count values converted into a zeroed buffer of 16 floats.
std::array<GLfloat, 16> converted(const GLfixed* params, int count) {
    // The array is returned by value, and callers take data() inside the GL call itself. The
    // temporary lives until that full expression ends, so the driver can read it; a pointer kept
    // for a later statement would dangle.
    std::array<GLfloat, 16> values{};
    // Sixteen is one 4x4 matrix, the largest use here. With count 3, {0x10000, 0x8000, -0x10000}
    // becomes 1.0, 0.5, -1.0 and the other thirteen floats stay 0.0. params must hold at least
    // count values.
    for (int i = 0; i < count && i < 16; ++i) values[i] = fixed_to_float(params[i]);
    return values;
}

// Used by the fixed-point setters for point parameters and materials, which have just a float
// function to call: a table entry of another type has nowhere to go and stops here.
[[noreturn]] void unreachable() { gles_stop("internal error: entered unreachable code"); }

// The eight comparison enums run without a gap from GL_NEVER (0x200) to GL_ALWAYS (0x207), so a
// range test covers them: GL_LEQUAL, 0x203, passes and 0x208 stops. what is used for the message
// alone.
void check_compare_func(GLenum func, std::string_view what) {
    gles_check(func >= GL_NEVER && func <= GL_ALWAYS, fmt::format("{} {:#x} in NEVER..=ALWAYS", what, func));
}

// GL_ZERO and GL_ONE are 0 and 1, apart from the unbroken run 0x300 to 0x308, hence two equality
// tests and a range. The same set serves source and destination; finer limits on either side are
// left to the driver.
bool is_blend_factor(GLenum factor) {
    return factor == GL_ZERO || factor == GL_ONE || (factor >= GL_SRC_COLOR && factor <= GL_SRC_ALPHA_SATURATE);
}

// The values do not form one run, so they are compared one by one. The wrapping operations
// GL_INCR_WRAP and GL_DECR_WRAP, which desktop OpenGL knows, are not in the set and so stop the
// program.
bool is_stencil_op(GLenum op) {
    return op == GL_KEEP || op == GL_ZERO || op == GL_REPLACE || op == GL_INCR || op == GL_DECR ||
           op == GL_INVERT;
}

// The limit is the driver's own and is asked for at each call. With six planes, 0x3000 to 0x3005
// pass and 0x3006 stops. Should the query write nothing, max_planes stays 0 and no plane passes.
void check_clip_plane(GLenum plane) {
    GLint max_planes = 0;
    gl().glGetIntegerv(GL_MAX_CLIP_PLANES, &max_planes);
    gles_check(plane >= GL_CLIP_PLANE0 && plane < GL_CLIP_PLANE0 + static_cast<GLenum>(max_planes),
               fmt::format("clip plane {:#x} in CLIP_PLANE0..CLIP_PLANE0 + {}", plane, max_planes));
}

void check_material_face(GLenum face) {
    gles_check(face == GL_FRONT_AND_BACK, fmt::format("material face {:#x} == FRONT_AND_BACK", face));
}

bool extension_supported(std::string_view name) {
    // A compatibility context returns its extensions as one string, which is searched for name as
    // a substring; the GL_ prefix can thus be left out. A null answer counts as not supported.
    const auto* extensions = reinterpret_cast<const char*>(gl().glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::string_view(extensions).find(name) != std::string_view::npos;
}

}  // namespace

std::string GLES1OnGL2::description() {
    auto text = [](GLenum name) {
        // The driver's bytes need not be valid UTF-8, so they are passed through
        // utf8_with_replacements. Null is turned into an empty view first, because a string_view
        // must not be built from a null pointer.
        const auto* s = reinterpret_cast<const char*>(gl().glGetString(name));
        return utf8_with_replacements(s == nullptr ? std::string_view() : std::string_view(s));
    };
    return fmt::format("OpenGL {} / {} / {}", text(GL_VERSION), text(GL_VENDOR), text(GL_RENDERER));
}

// Passed on without a check.

GLenum GLES1OnGL2::glGetError() { return gl().glGetError(); }
// The chosen unit is not recorded on this side, so code that needs it has to ask the driver.
void GLES1OnGL2::glClientActiveTexture(GLenum texture) { gl().glClientActiveTexture(texture); }
void GLES1OnGL2::glFinish() { gl().glFinish(); }
void GLES1OnGL2::glFlush() { gl().glFlush(); }
// The text is the desktop driver's: GL_VERSION and GL_EXTENSIONS describe the desktop context and
// not OpenGL ES 1.1. The string belongs to the driver and must not be freed.
const GLubyte* GLES1OnGL2::glGetString(GLenum name) { return gl().glGetString(name); }
void GLES1OnGL2::glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    gl().glColorMask(red, green, blue, alpha);
}
void GLES1OnGL2::glDepthMask(GLboolean flag) { gl().glDepthMask(flag); }
void GLES1OnGL2::glScissor(GLint x, GLint y, GLsizei width, GLsizei height) { gl().glScissor(x, y, width, height); }
void GLES1OnGL2::glViewport(GLint x, GLint y, GLsizei width, GLsizei height) { gl().glViewport(x, y, width, height); }
void GLES1OnGL2::glStencilMask(GLuint mask) { gl().glStencilMask(mask); }
void GLES1OnGL2::glPolygonOffset(GLfloat factor, GLfloat units) { gl().glPolygonOffset(factor, units); }
void GLES1OnGL2::glSampleCoverage(GLclampf value, GLboolean invert) { gl().glSampleCoverage(value, invert); }
void GLES1OnGL2::glLineWidth(GLfloat width) { gl().glLineWidth(width); }
void GLES1OnGL2::glPointSize(GLfloat size) { gl().glPointSize(size); }
// pname is not looked up here, since no conversion depends on it. An unknown name becomes a GL
// error from the driver, while the same name given to glPointParameterx stops the program.
void GLES1OnGL2::glPointParameterf(GLenum pname, GLfloat param) { gl().glPointParameterf(pname, param); }
void GLES1OnGL2::glPointParameterfv(GLenum pname, const GLfloat* params) { gl().glPointParameterfv(pname, params); }
void GLES1OnGL2::glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    gl().glColor4f(red, green, blue, alpha);
}
void GLES1OnGL2::glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) {
    gl().glColor4ub(red, green, blue, alpha);
}
void GLES1OnGL2::glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) { gl().glNormal3f(nx, ny, nz); }
void GLES1OnGL2::glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    gl().glClearColor(red, green, blue, alpha);
}
void GLES1OnGL2::glClearStencil(GLint s) { gl().glClearStencil(s); }
void GLES1OnGL2::glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    gl().glMultiTexCoord4f(target, s, t, r, q);
}
void GLES1OnGL2::glLoadIdentity() { gl().glLoadIdentity(); }
// ES and desktop OpenGL both take 16 values in column-major order, so no transposition is needed.
void GLES1OnGL2::glLoadMatrixf(const GLfloat* m) { gl().glLoadMatrixf(m); }
void GLES1OnGL2::glMultMatrixf(const GLfloat* m) { gl().glMultMatrixf(m); }
void GLES1OnGL2::glPushMatrix() { gl().glPushMatrix(); }
void GLES1OnGL2::glPopMatrix() { gl().glPopMatrix(); }
void GLES1OnGL2::glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { gl().glRotatef(angle, x, y, z); }
void GLES1OnGL2::glScalef(GLfloat x, GLfloat y, GLfloat z) { gl().glScalef(x, y, z); }
void GLES1OnGL2::glTranslatef(GLfloat x, GLfloat y, GLfloat z) { gl().glTranslatef(x, y, z); }

// Their fixed-point twins convert every value and call the float function.

void GLES1OnGL2::glPolygonOffsetx(GLfixed factor, GLfixed units) {
    gl().glPolygonOffset(fixed_to_float(factor), fixed_to_float(units));
}
void GLES1OnGL2::glSampleCoveragex(GLclampx value, GLboolean invert) {
    // invert is a boolean and stays unscaled; a value of 0x8000 gives a coverage of 0.5.
    gl().glSampleCoverage(fixed_to_float(value), invert);
}
void GLES1OnGL2::glLineWidthx(GLfixed width) { gl().glLineWidth(fixed_to_float(width)); }
void GLES1OnGL2::glPointSizex(GLfixed size) { gl().glPointSize(fixed_to_float(size)); }
void GLES1OnGL2::glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
    gl().glColor4f(fixed_to_float(red), fixed_to_float(green), fixed_to_float(blue), fixed_to_float(alpha));
}
void GLES1OnGL2::glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) {
    gl().glNormal3f(fixed_to_float(nx), fixed_to_float(ny), fixed_to_float(nz));
}
void GLES1OnGL2::glClearColorx(GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha) {
    // Full intensity is 0x10000 in this form, as against 255 in glColor4ub; four times 0x10000
    // gives opaque white. The driver clamps what lies outside 0 to 1.
    gl().glClearColor(fixed_to_float(red), fixed_to_float(green), fixed_to_float(blue), fixed_to_float(alpha));
}
void GLES1OnGL2::glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) {
    gl().glMultiTexCoord4f(target, fixed_to_float(s), fixed_to_float(t), fixed_to_float(r), fixed_to_float(q));
}
void GLES1OnGL2::glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) {
    gl().glRotatef(fixed_to_float(angle), fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}
void GLES1OnGL2::glScalex(GLfixed x, GLfixed y, GLfixed z) {
    gl().glScalef(fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}
void GLES1OnGL2::glTranslatex(GLfixed x, GLfixed y, GLfixed z) {
    gl().glTranslatef(fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}

// Where desktop OpenGL takes doubles, the float is widened.

void GLES1OnGL2::glDepthRangef(GLfloat z_near, GLfloat z_far) { gl().glDepthRange(z_near, z_far); }
void GLES1OnGL2::glDepthRangex(GLfixed z_near, GLfixed z_far) {
    // Values from 0 to 0x10000 need at most 17 bits, so the step through a 24-bit float mantissa
    // loses nothing before the widening to double.
    gl().glDepthRange(fixed_to_float(z_near), fixed_to_float(z_far));
}
void GLES1OnGL2::glClearDepthf(GLclampf depth) { gl().glClearDepth(depth); }
void GLES1OnGL2::glClearDepthx(GLclampx depth) { gl().glClearDepth(fixed_to_float(depth)); }
void GLES1OnGL2::glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat z_near,
                          GLfloat z_far) {
    gl().glOrtho(left, right, bottom, top, z_near, z_far);
}
void GLES1OnGL2::glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed z_near,
                          GLfixed z_far) {
    // Large values are rounded to float before they are widened: 0x7FFFFFFF, just under 32768,
    // arrives as 32768.0. Values of up to 24 significant bits stay exact.
    gl().glOrtho(fixed_to_float(left), fixed_to_float(right), fixed_to_float(bottom), fixed_to_float(top),
                 fixed_to_float(z_near), fixed_to_float(z_far));
}
void GLES1OnGL2::glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat z_near,
                            GLfloat z_far) {
    // Both distances must be positive and the opposite planes must differ. Such values are not
    // checked here; the driver answers them with GL_INVALID_VALUE and leaves the matrix as it was.
    gl().glFrustum(left, right, bottom, top, z_near, z_far);
}
void GLES1OnGL2::glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed z_near,
                            GLfixed z_far) {
    gl().glFrustum(fixed_to_float(left), fixed_to_float(right), fixed_to_float(bottom), fixed_to_float(top),
                   fixed_to_float(z_near), fixed_to_float(z_far));
}
// Elements are converted in place order, so the column-major layout is kept: 0x28000 in m[12]
// becomes an x translation of 2.5.
void GLES1OnGL2::glLoadMatrixx(const GLfixed* m) { gl().glLoadMatrixf(converted(m, 16).data()); }
void GLES1OnGL2::glMultMatrixx(const GLfixed* m) { gl().glMultMatrixf(converted(m, 16).data()); }

// Capabilities.

void GLES1OnGL2::glEnable(GLenum cap) {
    // The four names listed after the two table tests are no desktop capabilities. They are let
    // through to the driver, which records GL_INVALID_ENUM and enables nothing, so the application
    // carries on; other unknown values stop.
    const bool accepted = is_capability(cap) || is_array_name(cap) || cap == GL_PERSPECTIVE_CORRECTION_HINT ||
                          cap == GL_TEXTURE || cap == GL_SMOOTH || cap == GL_BLEND_EQUATION;
    if (!accepted) gles_stop(fmt::format("Unexpected capability for glEnable({:#x})", cap));
    gl().glEnable(cap);
}

void GLES1OnGL2::glDisable(GLenum cap) {
    // This set differs from glEnable's: a name found in GET_PARAMS passes, even one that is a
    // plain state query and cannot be disabled. For such a name the driver records an error and
    // changes nothing.
    const bool accepted = find_param(GET_PARAMS, cap) != nullptr || cap == GL_TEXTURE || cap == 0x8620 ||
                          cap == GL_COMPRESSED_TEXTURE_FORMATS;
    if (!accepted) gles_stop(fmt::format("Unexpected glDisable({:#x})", cap));
    gl().glDisable(cap);
}

GLboolean GLES1OnGL2::glIsEnabled(GLenum cap) {
    // The tolerated extras of glEnable are not repeated here, as the caller expects an answer.
    gles_check(is_capability(cap) || is_array_name(cap), fmt::format("glIsEnabled({:#x}) of a known capability", cap));
    return gl().glIsEnabled(cap);
}

void GLES1OnGL2::glEnableClientState(GLenum array) {
    // Capability names pass this check as well as array names. A capability that is no client
    // array gets GL_INVALID_ENUM from the driver and enables nothing. For texture coordinates the
    // call affects the current client unit alone.
    gles_check(is_capability(array) || is_array_name(array),
               fmt::format("glEnableClientState({:#x}) of a known capability", array));
    gl().glEnableClientState(array);
}

void GLES1OnGL2::glDisableClientState(GLenum array) {
    // Disabling an array leaves its pointer and type in place in GL, and the fixed-point records
    // in state_ are likewise not touched: enabling it again brings back the same array.
    gles_check(is_capability(array) || is_array_name(array),
               fmt::format("glDisableClientState({:#x}) of a known capability", array));
    gl().glDisableClientState(array);
}

void GLES1OnGL2::glHint(GLenum target, GLenum mode) {
    gles_check(target == GL_PERSPECTIVE_CORRECTION_HINT || target == GL_POINT_SMOOTH_HINT ||
                   target == GL_LINE_SMOOTH_HINT || target == GL_FOG_HINT || target == GL_GENERATE_MIPMAP_HINT,
               fmt::format("glHint target {:#x} is a known hint", target));
    // A mode of 0 is no valid hint, yet it is passed on; the driver records GL_INVALID_ENUM and
    // keeps the earlier hint.
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST && mode != 0)
        gles_stop(fmt::format("Unexpected mode in glHint({:#x}, {:#x})", target, mode));
    gl().glHint(target, mode);
}

// Per-fragment operations.

void GLES1OnGL2::glAlphaFunc(GLenum func, GLfloat ref) {
    check_compare_func(func, "alpha function");
    gl().glAlphaFunc(func, ref);
}

void GLES1OnGL2::glAlphaFuncx(GLenum func, GLfixed ref) {
    check_compare_func(func, "alpha function");
    // A ref of 0x8000 becomes 0.5. The driver clamps the reference to 0 to 1, so no range check is
    // made here.
    gl().glAlphaFunc(func, fixed_to_float(ref));
}

void GLES1OnGL2::glDepthFunc(GLenum func) {
    check_compare_func(func, "depth function");
    gl().glDepthFunc(func);
}

void GLES1OnGL2::glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    check_compare_func(func, "stencil function");
    // ref and mask go on unchecked. The driver clamps ref to what the stencil buffer can hold:
    // with 8 bits, 300 is compared as 255.
    gl().glStencilFunc(func, ref, mask);
}

void GLES1OnGL2::glBlendFunc(GLenum sfactor, GLenum dfactor) {
    // Both factors are checked before the call, so a bad destination factor cannot leave the
    // source factor changed.
    gles_check(is_blend_factor(sfactor), fmt::format("source blend factor {:#x} is ZERO, ONE or SRC_COLOR..=SRC_ALPHA_SATURATE", sfactor));
    gles_check(is_blend_factor(dfactor), fmt::format("destination blend factor {:#x} is ZERO, ONE or SRC_COLOR..=SRC_ALPHA_SATURATE", dfactor));
    gl().glBlendFunc(sfactor, dfactor);
}

void GLES1OnGL2::glBlendEquationOES(GLenum mode) {
    // GL_MIN and GL_MAX would be valid for desktop OpenGL 2.1 but stop here. An accepted mode
    // applies to colour and alpha alike.
    gles_check(mode == GL_FUNC_ADD || mode == GL_FUNC_SUBTRACT || mode == GL_FUNC_REVERSE_SUBTRACT,
               fmt::format("blend equation {:#x} is FUNC_ADD, FUNC_SUBTRACT or FUNC_REVERSE_SUBTRACT", mode));
    gl().glBlendEquation(mode);
}

void GLES1OnGL2::glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    // The order matters: fail applies when the stencil test fails, zfail when it passes but the
    // depth test fails, and zpass when both pass.
    gles_check(is_stencil_op(fail), fmt::format("stencil fail operation {:#x} is a known operation", fail));
    gles_check(is_stencil_op(zfail), fmt::format("stencil zfail operation {:#x} is a known operation", zfail));
    gles_check(is_stencil_op(zpass), fmt::format("stencil zpass operation {:#x} is a known operation", zpass));
    gl().glStencilOp(fail, zfail, zpass);
}

void GLES1OnGL2::glLogicOp(GLenum opcode) {
    // The sixteen operations run without a gap from 0x1500 to 0x150F, so a range test is enough.
    gles_check(opcode >= GL_CLEAR && opcode <= GL_SET, fmt::format("logic op {:#x} in CLEAR..=SET", opcode));
    gl().glLogicOp(opcode);
}

void GLES1OnGL2::glClear(GLbitfield mask) {
    constexpr GLbitfield known = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    // The known bits add up to 0x4500. A mask of 0x4100 passes; 0x4200 leaves 0x200, the desktop
    // accumulation buffer, and stops. A mask of 0 passes and clears nothing.
    gles_check((mask & ~known) == 0, fmt::format("glClear mask {:#x} has only colour, depth and stencil bits", mask));
    gl().glClear(mask);
}

// Geometry state.

void GLES1OnGL2::glClipPlanef(GLenum plane, const GLfloat* equation) {
    check_clip_plane(plane);
    // Desktop OpenGL takes the equation as doubles only. The driver reads the values during the
    // call, so a local array is enough.
    const GLdouble widened[4] = {equation[0], equation[1], equation[2], equation[3]};
    gl().glClipPlane(plane, widened);
}

void GLES1OnGL2::glClipPlanex(GLenum plane, const GLfixed* equation) {
    check_clip_plane(plane);
    // A point is kept where a*x + b*y + c*z + d is not negative: {0, 0x10000, 0, -0x20000} becomes
    // 0, 1, 0, -2 and keeps y >= 2.
    const GLdouble widened[4] = {fixed_to_float(equation[0]), fixed_to_float(equation[1]),
                                 fixed_to_float(equation[2]), fixed_to_float(equation[3])};
    gl().glClipPlane(plane, widened);
}

void GLES1OnGL2::glCullFace(GLenum mode) {
    // GL_CCW is a winding and no face. It is let through, and the driver answers with
    // GL_INVALID_ENUM and keeps the earlier cull face.
    if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK && mode != GL_CCW)
        gles_stop(fmt::format("Unexpected glCullFace({:#x})", mode));
    gl().glCullFace(mode);
}

void GLES1OnGL2::glFrontFace(GLenum mode) {
    gles_check(mode == GL_CW || mode == GL_CCW, fmt::format("front face {:#x} is CW or CCW", mode));
    gl().glFrontFace(mode);
}

void GLES1OnGL2::glShadeModel(GLenum mode) {
    gles_check(mode == GL_FLAT || mode == GL_SMOOTH, fmt::format("shade model {:#x} is FLAT or SMOOTH", mode));
    gl().glShadeModel(mode);
}

void GLES1OnGL2::glMatrixMode(GLenum mode) {
    // GL_MODELVIEW_MATRIX is the name of a query and no matrix mode. The driver refuses it with
    // GL_INVALID_ENUM, so the mode does not change and later matrix calls act on the stack
    // selected before.
    gles_check(mode == GL_MODELVIEW || mode == GL_PROJECTION || mode == GL_TEXTURE || mode == GL_MODELVIEW_MATRIX,
               fmt::format("matrix mode {:#x} is MODELVIEW, PROJECTION or TEXTURE", mode));
    gl().glMatrixMode(mode);
}

// Point parameters: no integer function, so Int and Boolean entries cannot be set here.

void GLES1OnGL2::glPointParameterx(GLenum pname, GLfixed param) {
    const ParamEntry& entry = lookup_single_fixed(POINT_PARAMS, pname);
    // The type is checked before the conversion: a raw integer 2 would otherwise become 2 / 65536,
    // about 0.00003.
    if (!is_float_type(entry.type)) unreachable();
    gl().glPointParameterf(pname, fixed_to_float(param));
}

void GLES1OnGL2::glPointParameterxv(GLenum pname, const GLfixed* params) {
    const ParamEntry& entry = lookup(POINT_PARAMS, pname);
    if (!is_float_type(entry.type)) unreachable();
    // entry.count sets how many values are read from params, so the caller's array needs that many
    // and no more.
    gl().glPointParameterfv(pname, converted(params, entry.count).data());
}

// Fog.

void GLES1OnGL2::glFogf(GLenum pname, GLfloat param) {
    // Called for its checks alone; the entry is not needed because the value is already a float.
    lookup_single_float(FOG_PARAMS, pname);
    gl().glFogf(pname, param);
}

void GLES1OnGL2::glFogx(GLenum pname, GLfixed param) {
    const ParamEntry& entry = lookup_single_fixed(FOG_PARAMS, pname);
    // Enums and integers arrive in a GLfixed unscaled. Dividing GL_LINEAR, 0x2601, by 65536 would
    // give about 0.15, so entries that are not float go to the integer function as they are.
    if (is_float_type(entry.type)) gl().glFogf(pname, fixed_to_float(param));
    else gl().glFogi(pname, param);
}

void GLES1OnGL2::glFogfv(GLenum pname, const GLfloat* params) {
    lookup(FOG_PARAMS, pname);
    gl().glFogfv(pname, params);
}

void GLES1OnGL2::glFogxv(GLenum pname, const GLfixed* params) {
    const ParamEntry& entry = lookup(FOG_PARAMS, pname);
    // GLfixed and GLint are the same type here, so params can be handed on directly. Only the
    // float branch makes a copy.
    if (is_float_type(entry.type)) gl().glFogfv(pname, converted(params, entry.count).data());
    else gl().glFogiv(pname, params);
}

// Lights; the light itself is the driver's to judge.

void GLES1OnGL2::glLightf(GLenum light, GLenum pname, GLfloat param) {
    lookup_single_float(LIGHT_PARAMS, pname);
    gl().glLightf(light, pname, param);
}

void GLES1OnGL2::glLightx(GLenum light, GLenum pname, GLfixed param) {
    const ParamEntry& entry = lookup_single_fixed(LIGHT_PARAMS, pname);
    // A float entry is scaled, so an angle of 45 degrees comes in as 0x2D0000 and goes out as
    // 45.0.
    if (is_float_type(entry.type)) gl().glLightf(light, pname, fixed_to_float(param));
    else gl().glLighti(light, pname, param);
}

void GLES1OnGL2::glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    lookup(LIGHT_PARAMS, pname);
    // GL transforms a light's position and spot direction by the modelview matrix current at this
    // call, so the order of this call and the matrix calls matters.
    gl().glLightfv(light, pname, params);
}

void GLES1OnGL2::glLightxv(GLenum light, GLenum pname, const GLfixed* params) {
    const ParamEntry& entry = lookup(LIGHT_PARAMS, pname);
    // The count comes from the table because it differs by name: in GL a position has four values
    // and a spot direction three. Colours must take the float branch, since glLightiv maps the
    // largest integer to 1.0 and would turn 0x10000 almost black.
    if (is_float_type(entry.type)) gl().glLightfv(light, pname, converted(params, entry.count).data());
    else gl().glLightiv(light, pname, params);
}

void GLES1OnGL2::glLightModelf(GLenum pname, GLfloat param) {
    lookup_single_float(LIGHT_MODEL_PARAMS, pname);
    gl().glLightModelf(pname, param);
}

void GLES1OnGL2::glLightModelx(GLenum pname, GLfixed param) {
    const ParamEntry& entry = lookup_single_fixed(LIGHT_MODEL_PARAMS, pname);
    // An entry that is not float gets param as given, so a flag of 1 stays 1.
    if (is_float_type(entry.type)) gl().glLightModelf(pname, fixed_to_float(param));
    else gl().glLightModeli(pname, param);
}

void GLES1OnGL2::glLightModelfv(GLenum pname, const GLfloat* params) {
    lookup(LIGHT_MODEL_PARAMS, pname);
    gl().glLightModelfv(pname, params);
}

void GLES1OnGL2::glLightModelxv(GLenum pname, const GLfixed* params) {
    const ParamEntry& entry = lookup(LIGHT_MODEL_PARAMS, pname);
    if (is_float_type(entry.type)) gl().glLightModelfv(pname, converted(params, entry.count).data());
    else gl().glLightModeliv(pname, params);
}

// Materials apply to both faces only.

void GLES1OnGL2::glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    check_material_face(face);
    lookup_single_float(MATERIAL_PARAMS, pname);
    // After the check face can have just this one value, so the constant and the argument are the
    // same.
    gl().glMaterialf(GL_FRONT_AND_BACK, pname, param);
}

void GLES1OnGL2::glMaterialx(GLenum face, GLenum pname, GLfixed param) {
    check_material_face(face);
    const ParamEntry& entry = lookup_single_fixed(MATERIAL_PARAMS, pname);
    // Unlike fog and lights there is no integer branch here: an entry that is not float stops the
    // program instead of being passed on raw.
    if (!is_float_type(entry.type)) unreachable();
    gl().glMaterialf(GL_FRONT_AND_BACK, pname, fixed_to_float(param));
}

void GLES1OnGL2::glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    // These two faces exist in desktop OpenGL but not in the ES subset. The call is dropped before
    // pname is looked up, so the material keeps its values and even an unknown pname does not stop
    // the program.
    if (face == GL_FRONT || face == GL_BACK) {
        // Flushing standard output first keeps earlier output ahead of this message when both
        // streams go to the same place. The message shows the address in params; the values behind
        // it are not read.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n",
                     fmt::format("GL: App is calling glMaterialfv({:#x}, {:#x}, {:#x}) with wrong face value, ignoring",
                                 face, pname, reinterpret_cast<uintptr_t>(params))
                         .c_str());
        return;
    }
    check_material_face(face);
    lookup(MATERIAL_PARAMS, pname);
    gl().glMaterialfv(GL_FRONT_AND_BACK, pname, params);
}

void GLES1OnGL2::glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) {
    check_material_face(face);
    const ParamEntry& entry = lookup(MATERIAL_PARAMS, pname);
    if (!is_float_type(entry.type)) unreachable();
    gl().glMaterialfv(GL_FRONT_AND_BACK, pname, converted(params, entry.count).data());
}

// State queries: every answer is the driver's, converted where desktop
// OpenGL has no query of the asked type.

void GLES1OnGL2::glGetBooleanv(GLenum pname, GLboolean* params) {
    const ParamEntry& entry = lookup(GET_PARAMS, pname);
    // Boolean entries may have several values, which the driver writes straight to params. Numbers
    // are reduced to 0 or 1 here, and for single values only.
    switch (entry.type) {
        case ParamType::Boolean:
            gl().glGetBooleanv(pname, params);
            return;
        case ParamType::Float: {
            gles_check_equal(entry.count, 1, "component count == 1");
            // The buffer has room for a whole matrix, so the caller's single GLboolean is written
            // by this code alone. Any value but zero counts as true: 0.25 gives 1.
            GLfloat values[16] = {};
            gl().glGetFloatv(pname, values);
            params[0] = values[0] != 0.0f ? 1 : 0;
            return;
        }
        case ParamType::Int: {
            gles_check_equal(entry.count, 1, "component count == 1");
            GLint values[16] = {};
            gl().glGetIntegerv(pname, values);
            params[0] = values[0] != 0 ? 1 : 0;
            return;
        }
        case ParamType::FloatSpecial:
            break;
    }
    // Reached for FloatSpecial, as the other three cases return. The program stops and params
    // stays unwritten.
    gles_stop(fmt::format("not implemented: TODO: type conversion for {}", param_type_name(entry.type)));
}

void GLES1OnGL2::glGetFloatv(GLenum pname, GLfloat* params) {
    const ParamEntry& entry = lookup(GET_PARAMS, pname);
    // Int and Boolean entries stop here, although GL itself can return them as floats. A matrix
    // passes and needs room for 16 values.
    if (!is_float_type(entry.type))
        gles_stop(fmt::format("not implemented: TODO: type conversion for {}", param_type_name(entry.type)));
    gl().glGetFloatv(pname, params);
}

void GLES1OnGL2::glGetIntegerv(GLenum pname, GLint* params) {
    const ParamEntry& entry = lookup(GET_PARAMS, pname);
    // GL_POINT_SIZE_MAX is the one float entry allowed through; the driver rounds it to the
    // nearest integer, so 63.375 would be returned as 63. Boolean entries stop.
    const bool allowed = entry.type == ParamType::Int || (entry.type == ParamType::Float && pname == GL_POINT_SIZE_MAX);
    gles_check(allowed, fmt::format("glGetIntegerv({:#x}) of an Int parameter (it is {})", pname,
                                    param_type_name(entry.type)));
    gl().glGetIntegerv(pname, params);
}

void GLES1OnGL2::glGetTexEnviv(GLenum target, GLenum pname, GLint* params) {
    const ParamEntry& entry = lookup(TEX_ENV_PARAMS, pname);
    // The name is checked before the target, so a call with both wrong is reported for its pname.
    gles_check(entry.type == ParamType::Int,
               fmt::format("glGetTexEnviv({:#x}) of an Int parameter (it is {})", pname, param_type_name(entry.type)));
    gles_check_equal(target, GL_TEXTURE_ENV, "target == TEXTURE_ENV");
    gl().glGetTexEnviv(target, pname, params);
}

void GLES1OnGL2::glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
    const ParamEntry& entry = lookup(TEX_ENV_PARAMS, pname);
    // The type must be exactly Float: is_float_type is not used, so a FloatSpecial entry stops
    // here though the setters accept it.
    gles_check(entry.type == ParamType::Float,
               fmt::format("glGetTexEnvfv({:#x}) of a Float parameter (it is {})", pname, param_type_name(entry.type)));
    gles_check_equal(target, GL_TEXTURE_ENV, "target == TEXTURE_ENV");
    gl().glGetTexEnvfv(target, pname, params);
}

// The texture environment, by target.

void GLES1OnGL2::glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    switch (target) {
        case GL_TEXTURE_ENV:
            lookup_single_float(TEX_ENV_PARAMS, pname);
            break;
        // GL_TEXTURE_2D is no texture environment target. The call is still passed on for this one
        // pname, and the driver records GL_INVALID_ENUM and leaves the environment unchanged.
        case GL_TEXTURE_2D:
            gles_check_equal(pname, GL_TEXTURE_ENV_MODE, "pname == TEXTURE_ENV_MODE");
            break;
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            break;
        // GL_COORD_REPLACE and the COORD_REPLACE_OES named in the message have the same value, so
        // no translation is needed.
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            break;
        default:
            gles_stop(fmt::format("not implemented: TexEnvf target {}", target));
    }
    gl().glTexEnvf(target, pname, param);
}

void GLES1OnGL2::glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
    switch (target) {
        case GL_TEXTURE_ENV: {
            const ParamEntry& entry = lookup_single_fixed(TEX_ENV_PARAMS, pname);
            // Environment modes are enums and must not be scaled: GL_MODULATE, 0x2100, would
            // shrink to about 0.13. Float entries are divided by 65536 as usual.
            if (is_float_type(entry.type)) gl().glTexEnvf(target, pname, fixed_to_float(param));
            else gl().glTexEnvi(target, pname, param);
            return;
        }
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            // The bias is a number of mipmap levels: -0x8000 becomes -0.5, which favours the
            // larger, sharper level.
            gl().glTexEnvf(target, pname, fixed_to_float(param));
            return;
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            gl().glTexEnvf(target, pname, fixed_to_float(param));
            return;
        // GL_TEXTURE_2D ends here too; glTexEnvf and glTexEnvi are the two forms that let it
        // through.
        default:
            gles_stop("not implemented");
    }
}

void GLES1OnGL2::glTexEnvi(GLenum target, GLenum pname, GLint param) {
    switch (target) {
        case GL_TEXTURE_ENV:
            // Despite its name, the helper is used here just to check that pname is known and has
            // one value. The entry's type does not matter, because the driver converts the integer
            // itself for float parameters: 2 is taken as 2.0.
            lookup_single_float(TEX_ENV_PARAMS, pname);
            break;
        case GL_TEXTURE_2D:
            gles_check(pname == GL_TEXTURE_ENV_MODE, fmt::format("pname {:#x} == TEXTURE_ENV_MODE", pname));
            break;
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            break;
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            break;
        default:
            gles_stop(fmt::format("not implemented: target 0x{:X}, pname 0x{:X}", target, pname));
    }
    gl().glTexEnvi(target, pname, param);
}

void GLES1OnGL2::glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    switch (target) {
        case GL_TEXTURE_ENV:
            lookup(TEX_ENV_PARAMS, pname);
            break;
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            // The name is checked before the extension is looked for, so a wrong pname stops on
            // all drivers. With the right name and no extension the bias is dropped silently. The
            // other texture environment setters forward without asking.
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            // Drivers without the extension would only record an error.
            if (!extension_supported("EXT_texture_lod_bias")) return;
            break;
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            break;
        default:
            gles_stop("not implemented");
    }
    gl().glTexEnvfv(target, pname, params);
}

void GLES1OnGL2::glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
    switch (target) {
        case GL_TEXTURE_ENV: {
            const ParamEntry& entry = lookup(TEX_ENV_PARAMS, pname);
            // An environment colour has four values, a mode one; entry.count sets how many are
            // converted, while values of other types go on raw.
            if (is_float_type(entry.type)) gl().glTexEnvfv(target, pname, converted(params, entry.count).data());
            else gl().glTexEnviv(target, pname, params);
            return;
        }
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            break;
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            break;
        default:
            gles_stop("not implemented");
    }
    // Both targets that leave the switch take a single value, so one is read and converted. The
    // driver reads it during the call, so the address of a local variable is enough.
    const GLfloat value = fixed_to_float(params[0]);
    gl().glTexEnvfv(target, pname, &value);
}

void GLES1OnGL2::glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
    switch (target) {
        case GL_TEXTURE_ENV:
            // The count is not held to 1 here, as params may point to several values. For a colour
            // the driver maps the integers so that the largest one stands for 1.0.
            lookup(TEX_ENV_PARAMS, pname);
            break;
        case GL_TEXTURE_FILTER_CONTROL_EXT:
            gles_check(pname == GL_TEXTURE_LOD_BIAS_EXT, fmt::format("pname {:#x} == TEXTURE_LOD_BIAS_EXT", pname));
            break;
        case GL_POINT_SPRITE:
            gles_check(pname == GL_COORD_REPLACE, fmt::format("pname {:#x} == COORD_REPLACE_OES", pname));
            break;
        default:
            gles_stop("not implemented");
    }
    gl().glTexEnviv(target, pname, params);
}

}  // namespace qvx
