// The fixed sets the OpenGL ES layer holds its arguments to: how many values
// of which kind each parameter name takes, the state names the queries
// accept, the capabilities and the four client arrays.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "gles/gles.h"

namespace qvx {

// FloatSpecial marks colour values and the alpha-test reference: setters
// treat it as Float, only the queries tell it apart.
enum class ParamType { Boolean, Float, Int, FloatSpecial };

std::string_view param_type_name(ParamType type);

struct ParamEntry {
    GLenum name;
    ParamType type;
    int count;  // 1 to 16 values
};

using ParamTable = std::span<const ParamEntry>;

// The first entry with the name, or none.
const ParamEntry* find_param(ParamTable table, GLenum name);

extern const std::array<ParamEntry, 5> FOG_PARAMS;
extern const std::array<ParamEntry, 10> LIGHT_PARAMS;
extern const std::array<ParamEntry, 2> LIGHT_MODEL_PARAMS;
extern const std::array<ParamEntry, 6> MATERIAL_PARAMS;
extern const std::array<ParamEntry, 5> POINT_PARAMS;
extern const std::array<ParamEntry, 7> TEX_PARAMS;
extern const std::array<ParamEntry, 19> TEX_ENV_PARAMS;
extern const std::array<ParamEntry, 139> GET_PARAMS;

extern const std::array<GLenum, 36> CAPABILITIES;

// One client array and the state queries that describe it.
struct ArrayInfo {
    GLenum name;
    std::optional<GLenum> size_query;  // the normal array has none: its size is 3
    GLenum buffer_binding_query;
    GLenum stride_query;
    GLenum pointer_query;
};

// Colour, normal, texture coordinates, vertex: the order conversions walk.
extern const std::array<ArrayInfo, 4> ARRAYS;
enum ArrayIndex { kColorArray = 0, kNormalArray = 1, kTexCoordArray = 2, kVertexArray = 3 };

bool is_capability(GLenum cap);
bool is_array_name(GLenum name);

}  // namespace qvx
