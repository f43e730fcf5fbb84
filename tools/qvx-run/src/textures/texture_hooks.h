// The texture work inside the game's GL calls: the dispatcher calls these
// around its texture uploads, parameter calls and deletions.
#pragma once

#include <cstdint>
#include <span>

#include "gles/gles.h"

namespace qvx {

// After the game's glTexImage2D (format and type as given, data_size 0) or
// glCompressedTexImage2D (its internal format, type 0 and image size) has
// been carried out. data points at the uploaded bytes in guest memory, or is
// null when the game passed none.
void texture_upload_hook(GLES& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type,
                         uint32_t width, uint32_t height, uint32_t data_size, const uint8_t* data);

// Before the game's glTexParameteri or glTexParameterf: the value to pass on
// (an integer parameter travels as a float and back).
float texture_param_hook(uint32_t pname, float value);

// Before the game's glDeleteTextures, with its names.
void texture_delete_hook(std::span<const uint32_t> names);

}  // namespace qvx
