// Pieces of call scripts (tests/tools/gles1-ref/gles_script.h) that the
// differential tests of the layer share.
#pragma once

#include <string>

#include "gles/gles.h"

namespace qvx::testing {

// Limits and bit depths of the two drivers, which need not match.
bool is_driver_limit(GLenum name);

// Every state name of the queries (limits aside), each asked with the query
// of its type, then the error flag. The array type names can be left out:
// the layer tells the driver FLOAT for a FIXED array.
std::string every_state_query(bool with_array_types = true);

// Every texture-environment name with the query of its type.
std::string every_texture_environment_query();

// Every setting of the four arrays as the game made them: enabled, size,
// stride, buffer binding and pointer, the texture coordinates of both units,
// and the ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER and client-unit selections.
std::string every_array_setting();

// A unit quad at depth z, counter-clockwise, drawn from a float array.
std::string quad(const std::string& name, float z);

}  // namespace qvx::testing
