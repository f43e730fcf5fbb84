/*
 * Builds call scripts as text, one call per line, mostly by walking the layer's own tables, so a
 * new table entry is queried without a change here. A trailing ?n carries the number of values the
 * query returns, taken from the entry's count where there is one. In the quad, data names an array
 * and @ refers to it. The pieces are plain strings that a caller can join.
 */
#include "scripts.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "gles/gl2_functions.h"
#include "gles/gles_params.h"

namespace qvx::testing {

bool is_driver_limit(GLenum name) {
    static const GLenum limits[] = {
        GL_ALPHA_BITS, GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS, GL_SUBPIXEL_BITS,
        GL_SAMPLE_BUFFERS, GL_SAMPLES, GL_MAX_CLIP_PLANES, GL_MAX_LIGHTS, GL_MAX_MODELVIEW_STACK_DEPTH,
        GL_MAX_PALETTE_MATRICES_ARB, GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_TEXTURE_SIZE, GL_MAX_TEXTURE_STACK_DEPTH,
        GL_MAX_TEXTURE_UNITS, GL_MAX_VERTEX_UNITS_ARB, GL_MAX_VIEWPORT_DIMS, GL_MAX_TEXTURE_LOD_BIAS_EXT,
        GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, GL_ALIASED_LINE_WIDTH_RANGE, GL_ALIASED_POINT_SIZE_RANGE,
        GL_SMOOTH_LINE_WIDTH_RANGE, GL_SMOOTH_POINT_SIZE_RANGE};
    return std::find(std::begin(limits), std::end(limits), name) != std::end(limits);
}

// Driver limits are skipped first, then the four array type names when the caller leaves them out.
std::string every_state_query(bool with_array_types) {
    static const GLenum array_types[] = {GL_VERTEX_ARRAY_TYPE, GL_NORMAL_ARRAY_TYPE, GL_COLOR_ARRAY_TYPE,
                                         GL_TEXTURE_COORD_ARRAY_TYPE};
    std::string script = "# every state name\n";
    for (const ParamEntry& entry : GET_PARAMS) {
        if (is_driver_limit(entry.name)) continue;
        if (!with_array_types && std::find(std::begin(array_types), std::end(array_types), entry.name) !=
                                     std::end(array_types))
            continue;
        // Float and FloatSpecial both fall through to glGetFloatv. The type must match, since the
        // layer stops on queries such as glGetIntegerv of GL_BLEND.
        const char* query = entry.type == ParamType::Boolean ? "glGetBooleanv"
                            : entry.type == ParamType::Int   ? "glGetIntegerv"
                                                             : "glGetFloatv";
        // The width of six includes the 0x, so GL_BLEND is written 0x0be2.
        script += fmt::format("{} {:#06x} ?{}\n", query, entry.name, entry.count);
    }
    return script + "glGetError\n";
}

// Unlike every_state_query, this adds no glGetError line, so an error stays pending for whatever
// follows.
std::string every_texture_environment_query() {
    std::string script;
    for (const ParamEntry& entry : TEX_ENV_PARAMS) {
        const char* query = entry.type == ParamType::Int ? "glGetTexEnviv" : "glGetTexEnvfv";
        script += fmt::format("{} GL_TEXTURE_ENV {:#06x} ?{}\n", query, entry.name, entry.count);
    }
    return script;
}

std::string every_array_setting() {
    std::string script = "# every array setting\n";
    auto one_array = [&](const ArrayInfo& info) {
        script += fmt::format("glGetBooleanv {:#06x} ?1\n", info.name);
        // The normal array has no size query, as normals have three components by definition.
        if (info.size_query) script += fmt::format("glGetIntegerv {:#06x} ?1\n", *info.size_query);
        script += fmt::format("glGetIntegerv {:#06x} ?1\n", info.stride_query);
        script += fmt::format("glGetIntegerv {:#06x} ?1\n", info.buffer_binding_query);
        script += fmt::format("glGetPointerv {:#06x} ?1\n", info.pointer_query);
    };
    // Texture coordinates are kept per client unit, so they are left to the loop below.
    for (const ArrayInfo& info : ARRAYS)
        if (info.name != GL_TEXTURE_COORD_ARRAY) one_array(info);
    // Must come before the loop, which changes this selection and leaves GL_TEXTURE1 active.
    script += "glGetIntegerv GL_CLIENT_ACTIVE_TEXTURE ?1\n";
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        script += fmt::format("glClientActiveTexture {:#06x}\n", unit);
        one_array(ARRAYS[kTexCoordArray]);
    }
    return script + "glGetIntegerv GL_ARRAY_BUFFER_BINDING ?1\nglGetIntegerv GL_ELEMENT_ARRAY_BUFFER_BINDING ?1\n";
}

// The corners go in strip order: bottom left, bottom right, top left, top right. The vertex array
// stays enabled afterwards.
std::string quad(const std::string& name, float z) {
    return fmt::format("data {0} f32 -1 -1 {1}  1 -1 {1}  -1 1 {1}  1 1 {1}\n"
                       "glVertexPointer 3 GL_FLOAT 0 @{0}\n"
                       "glEnableClientState GL_VERTEX_ARRAY\n"
                       "glDrawArrays GL_TRIANGLE_STRIP 0 4\n",
                       name, z);
}

}  // namespace qvx::testing
