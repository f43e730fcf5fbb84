// Loading the game library at run time and finding its exports by name.
#pragma once

#include <filesystem>
#include <string>

namespace qvx::platform {

// Loads the library file at path with the loader's default behaviour. A path
// without a folder part is taken in the current folder, never searched for.
// Null on failure, with the loader's text in error.
void* load_library(const std::filesystem::path& path, std::string& error);

// The address of an exported name; null when missing, with the loader's text
// in error.
void* library_symbol(void* library, const char* name, std::string& error);

void free_library(void* library);

}  // namespace qvx::platform
