// Client arrays, buffer objects, draws, pixel storage and read-back.
//
// Desktop OpenGL has no FIXED vertex type. An array given type FIXED is
// handed to the driver as FLOAT at the game's address; just before a draw
// the vertices it reads are converted into a scratch buffer, the driver is
// pointed there, and afterwards every array setting and the ARRAY_BUFFER
// binding are put back as the game left them.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "gles/gl2_functions.h"
#include "gles/gles1_on_gl2.h"
#include "gles/gles_params.h"
#include "gles/gles_stop.h"

namespace qvx {

namespace {

const GL2Functions& gl() { return gl2(); }

// The driver writes as many values as the name has, up to 16 for a matrix, so the array is sized
// for the largest and the first value is returned. A failed query writes nothing and yields 0.
GLint get_integer(GLenum name) {
    GLint values[16] = {};
    gl().glGetIntegerv(name, values);
    return values[0];
}

// The flags tell the type given to the pointer calls, not whether an array is enabled, so true
// here means that a conversion may be needed.
bool any_fixed(const GLES1OnGL2State& state) {
    for (bool fixed : state.fixed_point_arrays)
        if (fixed) return true;
    return false;
}

// One array as the game set it, to be put back after the draw.
struct SavedArray {
    size_t index = 0;     // in ARRAYS
    GLenum unit = 0;      // the client texture unit, for texture coordinates
    // False for the normal array alone, whose size the driver cannot be asked for.
    bool has_size = false;
    GLint size = 0;
    const void* pointer = nullptr;  // the address, or the offset into the buffer
    GLint stride = 0;               // as the game set it; 0 is packed
    GLuint buffer = 0;              // 0 when the array is in client memory
};

// Carries the game's settings from convert_fixed_arrays to restore_fixed_arrays. An array is
// entered before it is changed, so a conversion abandoned half way can be undone as well.
struct Conversion {
    std::vector<SavedArray> saved;  // in ARRAYS order, texture units ascending
    GLuint array_buffer = 0;        // ARRAY_BUFFER_BINDING before the draw
    bool draw = true;               // false when a converted array would read past its buffer
};

void report_overrun(GLES1OnGL2State& state, GLuint buffer, uint64_t end, GLint size) {
    // One message per state: a game that repeats the same draw each frame would otherwise flood
    // the log.
    if (state.buffer_overrun_reported) return;
    state.buffer_overrun_reported = true;
    // Flushed first so that output already printed appears ahead of the message on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n",
                 fmt::format("GL: a draw would read past the end of buffer object {} ({} of {} bytes); "
                             "such draws are not made",
                             buffer, end, size)
                     .c_str());
}

// The scratch buffer of an array (texture coordinates have one per unit).
std::vector<float>& scratch_for(GLES1OnGL2State& state, size_t index, GLenum unit) {
    // unit is the TEXTURE0-based enum the driver reports, not a number counted from 0. The driver
    // keeps the address of the buffer chosen here until the draw, so it must not be resized in
    // between.
    FixedPointBuffers& buffers = state.fixed_point_buffers;
    switch (index) {
        case kColorArray: return buffers.color;
        case kNormalArray: return buffers.normal;
        case kTexCoordArray: return buffers.texture_coords[unit];
        default: return buffers.vertex;
    }
}

void point_array(size_t index, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    switch (index) {
        case kColorArray: gl().glColorPointer(size, type, stride, pointer); break;
        case kNormalArray: gl().glNormalPointer(type, stride, pointer); break;
        case kTexCoordArray: gl().glTexCoordPointer(size, type, stride, pointer); break;
        default: gl().glVertexPointer(size, type, stride, pointer); break;
    }
}

// Converts the vertices first to first + count - 1 of one enabled FIXED
// array (the client texture unit already selected) and points the driver at
// them. Answers false when the array would read past its buffer object.
bool convert_array(GLES1OnGL2State& state, Conversion& conversion, size_t index, GLenum unit, GLint first,
                   GLsizei count) {
    const ArrayInfo& info = ARRAYS[index];
    SavedArray saved;
    saved.index = index;
    saved.unit = unit;
    // The buffer recorded when the array's pointer was set, which may differ from what is bound to
    // ARRAY_BUFFER now.
    saved.buffer = static_cast<GLuint>(get_integer(info.buffer_binding_query));
    if (info.size_query) {
        saved.has_size = true;
        saved.size = get_integer(*info.size_query);
    } else {
        gles_check(info.name == GL_NORMAL_ARRAY, "an array without a size query is the normal array");
        saved.size = 3;
    }
    saved.stride = get_integer(info.stride_query);
    void* pointer = nullptr;
    gl().glGetPointerv(info.pointer_query, &pointer);
    saved.pointer = pointer;
    // Saved before the checks and the overrun return below, because the binding may already have
    // changed by then and the restore step relies on this entry.
    conversion.saved.push_back(saved);

    const GLint size = saved.size;
    // A stride of 0 means packed, and a FIXED component has 4 bytes: 3 components give a stride of
    // 12.
    const int64_t stride = saved.stride != 0 ? saved.stride : static_cast<int64_t>(size) * 4;
    gles_check(first >= 0, "first >= 0");
    gles_check(count >= 0, "count >= 0");
    gles_check(size >= 0, "size >= 0");
    gles_check(stride >= 0, "stride >= 0");
    // Room is made from vertex 0 and not from first, so that the draw can keep its vertex numbers:
    // size 3, first 10 and count 3 need 39 floats, of which the first 30 stay zero.
    const int64_t floats = static_cast<int64_t>(size) * (static_cast<int64_t>(first) + count);
    gles_check(floats <= std::numeric_limits<int32_t>::max(), "size * (first + count) fits a 32-bit integer");

    const auto* source = static_cast<const uint8_t*>(saved.pointer);
    bool mapped = false;
    if (saved.buffer != 0) {
        gl().glBindBuffer(GL_ARRAY_BUFFER, saved.buffer);
        if (count > 0) {
            // The last byte read must lie inside the buffer.
            GLint buffer_size = 0;
            gl().glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &buffer_size);
            const uint64_t offset = reinterpret_cast<uintptr_t>(saved.pointer);
            // The last vertex needs its components but not a full stride. Offset 16, first 2,
            // count 3, stride 12 and size 3 give 16 + 4 * 12 + 12 = 76 bytes.
            const uint64_t end = offset + static_cast<uint64_t>(first + count - 1) * static_cast<uint64_t>(stride) +
                                 static_cast<uint64_t>(size) * 4;
            // The offset is also compared on its own, since adding to a huge one could wrap end
            // round to a small number.
            if (offset > static_cast<uint64_t>(buffer_size) || end > static_cast<uint64_t>(buffer_size)) {
                report_overrun(state, saved.buffer, end, buffer_size);
                // The array's buffer is still bound here; restore_fixed_arrays puts the game's
                // binding back.
                return false;
            }
        }
        void* base = gl().glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY);
        gles_check(base != nullptr, "the array's buffer object maps");
        source = static_cast<const uint8_t*>(base) + reinterpret_cast<uintptr_t>(saved.pointer);
        mapped = true;
    }

    std::vector<float>& scratch = scratch_for(state, index, unit);
    scratch.assign(static_cast<size_t>(floats), 0.0f);
    // j is the vertex number in the game's array, and the same number is used in the scratch
    // buffer.
    for (int64_t j = first; j < static_cast<int64_t>(first) + count; ++j)
        for (GLint k = 0; k < size; ++k) {
            int32_t value;
            // Copied bytewise because the game's address or stride need not be aligned for a
            // 32-bit read. Vertex 2, component 1 with stride 12 and size 3 comes from byte 28 and
            // goes to float 7.
            std::memcpy(&value, source + j * stride + 4 * k, 4);
            scratch[static_cast<size_t>(j * size + k)] = fixed_to_float(value);
        }
    // Unmapping acts on the buffer bound to the target, so it has to come before the binding is
    // set to 0.
    if (mapped) gl().glUnmapBuffer(GL_ARRAY_BUFFER);

    // A scratch address is a client pointer: no buffer may be bound while
    // the driver takes it.
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (index == kNormalArray) gles_check(size == 3, "the normal array has 3 components");
    point_array(index, size, GL_FLOAT, 0, scratch.data());
    return true;
}

// With no FIXED array the result has nothing saved and draw set, so the caller draws as usual and
// the restore does nothing.
Conversion convert_fixed_arrays(GLES1OnGL2State& state, GLint first, GLsizei count) {
    Conversion conversion;
    if (!any_fixed(state)) return conversion;
    // Read before convert_array starts binding other buffers, which would overwrite the game's
    // value.
    conversion.array_buffer = static_cast<GLuint>(get_integer(GL_ARRAY_BUFFER_BINDING));
    // Stops at the first array that would overrun, as the draw is then dropped anyway.
    for (size_t index = 0; index < ARRAYS.size() && conversion.draw; ++index) {
        if (!state.fixed_point_arrays[index]) continue;
        if (index == kTexCoordArray) {
            // Every unit whose coordinates are FIXED, through its own client unit.
            const auto client_unit = static_cast<GLenum>(get_integer(GL_CLIENT_ACTIVE_TEXTURE));
            for (GLenum unit : state.fixed_point_texture_units) {
                // The enabled query, the pointer queries and the pointer call in convert_array all
                // refer to the selected client unit, so it is chosen first.
                gl().glClientActiveTexture(unit);
                if (gl().glIsEnabled(GL_TEXTURE_COORD_ARRAY) &&
                    !convert_array(state, conversion, index, unit, first, count)) {
                    conversion.draw = false;
                    // Leaves just the loop over units, so that the game's client unit is still
                    // selected again below.
                    break;
                }
            }
            gl().glClientActiveTexture(client_unit);
            continue;
        }
        // A draw does not read a disabled array, and its pointer may no longer lead to valid
        // memory.
        if (!gl().glIsEnabled(ARRAYS[index].name)) continue;
        if (!convert_array(state, conversion, index, 0, first, count)) conversion.draw = false;
    }
    return conversion;
}

void restore_fixed_arrays(const Conversion& conversion) {
    // Nothing saved means that no binding was touched, and array_buffer may not have been read at
    // all.
    if (conversion.saved.empty()) return;
    for (const SavedArray& saved : conversion.saved) {
        // The pointer call takes its buffer from the current binding, so this comes first; with
        // another binding a saved offset would be read against the wrong buffer or as an address.
        gl().glBindBuffer(GL_ARRAY_BUFFER, saved.buffer);
        switch (saved.index) {
            case kNormalArray:
                gles_check(!saved.has_size, "the normal array has no recorded size");
                // FLOAT is what the driver was told when the game set the array. The FIXED flag in
                // the state is untouched, so the next draw converts afresh and picks up data
                // changed meanwhile.
                gl().glNormalPointer(GL_FLOAT, saved.stride, saved.pointer);
                break;
            case kTexCoordArray: {
                const auto client_unit = static_cast<GLenum>(get_integer(GL_CLIENT_ACTIVE_TEXTURE));
                gl().glClientActiveTexture(saved.unit);
                gl().glTexCoordPointer(saved.size, GL_FLOAT, saved.stride, saved.pointer);
                gl().glClientActiveTexture(client_unit);
                break;
            }
            default:
                point_array(saved.index, saved.size, GL_FLOAT, saved.stride, saved.pointer);
                break;
        }
    }
    // Comes last, since the loop above leaves the last array's buffer bound.
    gl().glBindBuffer(GL_ARRAY_BUFFER, conversion.array_buffer);
}

void check_draw_mode(GLenum mode) {
    // The ES modes are numbered without a gap from POINTS (0) to TRIANGLE_FAN (6), so one
    // comparison is enough; desktop modes such as QUADS (7) fall outside.
    gles_check(mode <= GL_TRIANGLE_FAN, fmt::format("draw mode {:#x} in POINTS..=TRIANGLE_FAN", mode));
}

void check_buffer_target(GLenum target) {
    gles_check(target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER,
               fmt::format("buffer target {:#x} is ARRAY_BUFFER or ELEMENT_ARRAY_BUFFER", target));
}

void check_vertex_size(GLint size) {
    gles_check(size >= 2 && size <= 4, fmt::format("size {} is 2, 3 or 4", size));
}

void check_short_or_float(GLenum type) {
    gles_check(type == GL_SHORT || type == GL_FLOAT || type == GL_FIXED,
               fmt::format("type {:#x} is SHORT, FLOAT or FIXED", type));
}

// FIXED and FLOAT both take 4 bytes, so the game's stride, including 0 for packed, means the same
// layout to the driver.
GLenum desktop_type(GLenum type) { return type == GL_FIXED ? GL_FLOAT : type; }

}  // namespace

// Buffer objects.

GLboolean GLES1OnGL2::glIsBuffer(GLuint buffer) { return gl().glIsBuffer(buffer); }
void GLES1OnGL2::glGenBuffers(GLsizei n, GLuint* buffers) { gl().glGenBuffers(n, buffers); }
void GLES1OnGL2::glDeleteBuffers(GLsizei n, const GLuint* buffers) { gl().glDeleteBuffers(n, buffers); }
void GLES1OnGL2::glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    gl().glGetBufferParameteriv(target, pname, params);
}

void GLES1OnGL2::glBindBuffer(GLenum target, GLuint buffer) {
    check_buffer_target(target);
    gl().glBindBuffer(target, buffer);
}

void GLES1OnGL2::glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    check_buffer_target(target);
    gl().glBufferData(target, size, data, usage);
}

void GLES1OnGL2::glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    check_buffer_target(target);
    gl().glBufferSubData(target, offset, size, data);
}

// The access enums have the same numbers in ES and desktop OpenGL, so they pass unchanged.
void* GLES1OnGL2::glMapBufferOES(GLenum target, GLenum access) { return gl().glMapBuffer(target, access); }
GLboolean GLES1OnGL2::glUnmapBufferOES(GLenum target) { return gl().glUnmapBuffer(target); }

// Array pointers: FIXED is remembered and passed on as FLOAT.

void GLES1OnGL2::glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    gles_check(size == 4, fmt::format("colour array size {} == 4", size));
    gles_check(type == GL_UNSIGNED_BYTE || type == GL_FLOAT || type == GL_FIXED,
               fmt::format("colour array type {:#x} is UNSIGNED_BYTE, FLOAT or FIXED", type));
    // Set on every call, so a later pointer of another type ends the conversion for this array.
    state_.fixed_point_arrays[kColorArray] = type == GL_FIXED;
    gl().glColorPointer(4, desktop_type(type), stride, pointer);
}

void GLES1OnGL2::glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    gles_check(type == GL_BYTE || type == GL_SHORT || type == GL_FLOAT || type == GL_FIXED,
               fmt::format("normal array type {:#x} is BYTE, SHORT, FLOAT or FIXED", type));
    state_.fixed_point_arrays[kNormalArray] = type == GL_FIXED;
    gl().glNormalPointer(desktop_type(type), stride, pointer);
}

void GLES1OnGL2::glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    check_vertex_size(size);
    // The driver keeps one texture coordinate pointer per client unit, so FIXED is remembered per
    // unit as well.
    const auto unit = static_cast<GLenum>(get_integer(GL_CLIENT_ACTIVE_TEXTURE));
    check_short_or_float(type);
    if (type == GL_FIXED) state_.fixed_point_texture_units.insert(unit);
    else state_.fixed_point_texture_units.erase(unit);
    // The flag covers all units together. If units 0 and 1 are FIXED and unit 0 is then set to
    // FLOAT, unit 1 remains in the set and the flag stays true.
    state_.fixed_point_arrays[kTexCoordArray] = !state_.fixed_point_texture_units.empty();
    gl().glTexCoordPointer(size, desktop_type(type), stride, pointer);
}

void GLES1OnGL2::glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    check_vertex_size(size);
    check_short_or_float(type);
    state_.fixed_point_arrays[kVertexArray] = type == GL_FIXED;
    gl().glVertexPointer(size, desktop_type(type), stride, pointer);
}

void GLES1OnGL2::glGetPointerv(GLenum pname, void** params) {
    gles_check(pname == GL_VERTEX_ARRAY_POINTER || pname == GL_NORMAL_ARRAY_POINTER ||
                   pname == GL_COLOR_ARRAY_POINTER || pname == GL_TEXTURE_COORD_ARRAY_POINTER,
               fmt::format("glGetPointerv({:#x}) of an array pointer", pname));
    // The driver can answer directly because the scratch addresses are replaced by the game's own
    // pointers after a draw.
    gl().glGetPointerv(pname, params);
}

// Draws.

void GLES1OnGL2::glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    check_draw_mode(mode);
    const Conversion conversion = convert_fixed_arrays(state_, first, count);
    if (conversion.draw) gl().glDrawArrays(mode, first, count);
    // Also runs when the draw is dropped, since arrays converted before the overrun already point
    // at scratch memory.
    restore_fixed_arrays(conversion);
}

void GLES1OnGL2::glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    check_draw_mode(mode);
    gles_check(type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT,
               fmt::format("index type {:#x} is UNSIGNED_BYTE or UNSIGNED_SHORT", type));
    // With no FIXED array the driver reads the indices itself, and the scan below is spared.
    if (!any_fixed(state_)) {
        gl().glDrawElements(mode, count, type, indices);
        return;
    }
    // Checked before count is widened to unsigned, where a negative value would become enormous.
    gles_check(count >= 0, "count >= 0");

    // The index range the draw reads decides which vertices are converted.
    const uint64_t index_size = type == GL_UNSIGNED_BYTE ? 1 : 2;
    const auto element_buffer = static_cast<GLuint>(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    const auto* source = static_cast<const uint8_t*>(indices);
    bool mapped = false;
    if (element_buffer != 0) {
        GLint buffer_size = 0;
        gl().glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &buffer_size);
        const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
        // Six unsigned shorts at offset 100 end at byte 112, so the buffer must hold at least 112
        // bytes.
        const uint64_t end = offset + static_cast<uint64_t>(count) * index_size;
        if (offset > static_cast<uint64_t>(buffer_size) || end > static_cast<uint64_t>(buffer_size)) {
            report_overrun(state_, element_buffer, end, buffer_size);
            // No array has been converted yet, so there is nothing to restore.
            return;
        }
        void* base = gl().glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY);
        gles_check(base != nullptr, "the element buffer object maps");
        source = static_cast<const uint8_t*>(base) + offset;
        mapped = true;
    }
    GLint first = 0;
    // With no indices the range stays 0: no vertex is converted, and the empty draw still goes to
    // the driver.
    GLsizei range = 0;
    if (count > 0) {
        uint32_t lowest = std::numeric_limits<uint32_t>::max(), highest = 0;
        for (GLsizei i = 0; i < count; ++i) {
            uint32_t index;
            if (index_size == 1) {
                index = source[i];
            } else {
                uint16_t value;
                std::memcpy(&value, source + 2 * i, 2);
                index = value;
            }
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
        }
        first = static_cast<GLint>(lowest);
        // The span covers the gaps too: indices 7, 5 and 9 give first 5 and range 5, so vertices 5
        // to 9 are converted. Indices have at most 16 bits, so both values fit.
        range = static_cast<GLsizei>(highest - lowest + 1);
    }
    // The element buffer must be unmapped before the draw, which would otherwise fail with an
    // error.
    if (mapped) gl().glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);

    const Conversion conversion = convert_fixed_arrays(state_, first, range);
    // The game's indices are used as they are, because the scratch buffers keep the original
    // vertex numbers.
    if (conversion.draw) gl().glDrawElements(mode, count, type, indices);
    restore_fixed_arrays(conversion);
}

// Pixel storage and read-back.

void GLES1OnGL2::glPixelStorei(GLenum pname, GLint param) {
    // Desktop OpenGL knows more names here, such as the row length; ES 1.1 has the two alignments.
    gles_check(pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT,
               fmt::format("glPixelStorei({:#x}) of PACK_ALIGNMENT or UNPACK_ALIGNMENT", pname));
    gles_check(param == 1 || param == 2 || param == 4 || param == 8, fmt::format("alignment {} is 1, 2, 4 or 8", param));
    gl().glPixelStorei(pname, param);
}

void GLES1OnGL2::glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              void* pixels) {
    gl().glReadPixels(x, y, width, height, format, type, pixels);
}

}  // namespace qvx
