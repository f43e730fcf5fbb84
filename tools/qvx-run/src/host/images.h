// The game and its libraries in guest memory, each at the addresses it was
// translated for, and their imports bound: to another image's export, an
// Objective-C class, an OS function's fake address or an OS data symbol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine.h"
#include "macho/macho_image.h"
#include "support/result.h"

namespace qvx {

struct LoadedImage {
    std::string name;  // the last component of its path
    MachoImage image;
};

// The vmaddr of the first segment with file contents; 0 without one.
uint32_t image_load_address(const MachoImage& image);

// A symbol name less one leading "_": OS functions and data symbols go by it.
std::string_view stripped_name(std::string_view name);

// A compiler-runtime helper, or a name of one of the handlers' lists.
bool is_helper_name(std::string_view stripped);
bool is_os_function_name(std::string_view stripped);

// The (address, name) of an import of kind "stub"; none when its address is
// not a hexadecimal u32.
std::optional<std::pair<uint32_t, std::string>> parse_stub_record(const ImportRecord& record);
std::vector<std::pair<uint32_t, std::string>> stub_records(const std::vector<ImportRecord>& imports);

// Copies every segment with file contents to guest memory at its vmaddr,
// after checking them all: a segment outside its file, or one that would
// pass the top of the guest space, refuses the image with nothing copied.
Status copy_segments(uint8_t* mem, const MachoImage& image, std::string_view shown_path);

// Opens and copies every image of the images list in order, printing
// "loaded <name> at <address>" for each; the error names the image.
Result<std::vector<LoadedImage>> load_images(Machine& machine, const std::filesystem::path& build_folder,
                                             const nlohmann::ordered_json& images_list);

struct LinkCounts {
    uint32_t library_exports = 0;
    uint32_t os_functions = 0;
    uint32_t apple_classes = 0;
    uint32_t data_slots = 0;
};

// Binds every image's import stubs and bound pointers and prints the
// "linked: ..." line; then registers the game's Objective-C metadata and
// fills the data symbols.
LinkCounts bind_imports(Machine& machine, const std::vector<LoadedImage>& images);

}  // namespace qvx
