/*
 * Puts the images into guest memory and then resolves what they import from each other and from
 * the host. load_images opens and copies each image; bind_imports needs all of them in place,
 * because it builds one export map across the whole list before it fills stub_map and writes the
 * bound slots. Names no image exports become OS functions, classes or data symbols, whose ids and
 * tables live in Machine. The first image in the list is treated as the game.
 */
#include "host/images.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/os_dispatch.h"
#include "ipa/open_image.h"
#include "libc/c_library.h"
#include "libc/compiler_rt.h"
#include "libc/file_calls.h"
#include "libc/network.h"
#include "objc/objc_calls.h"
#include "objc/objc_runtime.h"
#include "support/utf8.h"
#include "uikit/audio_calls.h"

namespace qvx {
namespace {

// The set holds views, not copies, so the characters behind the name list must outlive it.
const std::unordered_set<std::string_view>& helper_names() {
    static const std::unordered_set<std::string_view> names(COMPILER_RT_FUNCTION_NAMES.begin(),
                                                            COMPILER_RT_FUNCTION_NAMES.end());
    return names;
}

const std::unordered_set<std::string_view>& os_function_names() {
    // Built once, at the first call, from the helper names and the handlers' lists; a name that
    // occurs in several lists is stored once.
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> all(COMPILER_RT_FUNCTION_NAMES.begin(), COMPILER_RT_FUNCTION_NAMES.end());
        all.insert(LIBC_FUNCTION_NAMES.begin(), LIBC_FUNCTION_NAMES.end());
        all.insert(FS_FUNCTION_NAMES.begin(), FS_FUNCTION_NAMES.end());
        all.insert(AUDIO_FUNCTION_NAMES.begin(), AUDIO_FUNCTION_NAMES.end());
        all.insert(NET_FUNCTION_NAMES.begin(), NET_FUNCTION_NAMES.end());
        all.insert(OBJC_FUNCTION_NAMES.begin(), OBJC_FUNCTION_NAMES.end());
        return all;
    }();
    return names;
}

using ExportMap = std::unordered_map<std::string, uint32_t>;

// The first image that exports a name wins, the game before the libraries;
// an exported function carries its Thumb bit from the symbol table.
ExportMap build_export_map(const std::vector<LoadedImage>& images) {
    ExportMap exports;
    for (const LoadedImage& loaded : images) {
        const MachoImage& image = loaded.image;
        std::unordered_map<std::string, uint32_t> symbols;
        // Bit 0 marks Thumb code: a Thumb function at 0x8000 is stored as 0x8001. If a name occurs
        // twice among the code symbols, the later one stays.
        for (const ImageSymbol& s : image.code_symbols) symbols[s.name] = s.addr | (s.thumb ? 1u : 0u);
        // try_emplace does not replace an entry, so a code symbol wins over a data symbol of the
        // same name.
        for (const ImageSymbol& s : image.data_symbols) symbols.try_emplace(s.name, s.addr);
        for (const ImageExport& e : image.exports) {
            if (exports.contains(e.name)) continue;
            auto symbol = symbols.find(e.name);
            // An export with no symbol of that name falls back to the address in the export
            // record, without an added Thumb bit.
            exports.emplace(e.name, symbol != symbols.end() ? symbol->second : e.addr);
        }
    }
    return exports;
}

uint32_t data_symbol_id(Machine& machine, std::string_view stripped) {
    // The new id is the length of the name list before the name is appended, so ids run 0, 1, 2
    // and index data_symbol_names directly. The map and the list must grow together to keep this
    // true.
    auto [it, added] = machine.data_symbol_ids.try_emplace(std::string(stripped),
                                                           static_cast<uint32_t>(machine.data_symbol_names.size()));
    if (added) machine.data_symbol_names.emplace_back(stripped);
    return it->second;
}

}  // namespace

uint32_t image_load_address(const MachoImage& image) {
    for (const Segment& s : image.segments)
        if (s.filesize != 0) return s.vmaddr;
    return 0;
}

std::string_view stripped_name(std::string_view name) {
    if (name.starts_with('_')) name.remove_prefix(1);
    return name;
}

bool is_helper_name(std::string_view stripped) { return helper_names().contains(stripped); }

bool is_os_function_name(std::string_view stripped) { return os_function_names().contains(stripped); }

std::optional<std::pair<uint32_t, std::string>> parse_stub_record(const ImportRecord& record) {
    const std::optional<uint32_t> addr = parse_load_address(record.addr);
    if (!addr) return std::nullopt;
    return std::pair<uint32_t, std::string>(*addr, record.name);
}

std::vector<std::pair<uint32_t, std::string>> stub_records(const std::vector<ImportRecord>& imports) {
    std::vector<std::pair<uint32_t, std::string>> stubs;
    // A stub whose address does not parse is left out, and the others keep their order.
    for (const ImportRecord& record : imports)
        if (record.kind == "stub")
            if (auto stub = parse_stub_record(record)) stubs.push_back(std::move(*stub));
    return stubs;
}

Status copy_segments(uint8_t* mem, const MachoImage& image, std::string_view shown_path) {
    for (const Segment& s : image.segments) {
        if (s.filesize == 0) continue;
        // The sum is made in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with size 0x20 would
        // come to 0x10 in 32 bits and pass.
        if (uint64_t{s.fileoff} + s.filesize > image.bytes.size())
            return make_error(fmt::format("{}: the segment at {:#x} ({} bytes from file offset {:#x}) lies outside "
                                          "the file of {} bytes",
                                          shown_path, s.vmaddr, s.filesize, s.fileoff, image.bytes.size()));
        // A segment may end exactly at 2^32: 0xFFFFF000 with 0x1000 bytes is accepted, one byte
        // more is not.
        if (uint64_t{s.vmaddr} + s.filesize > uint64_t{1} << 32)
            return make_error(fmt::format("{}: the segment at {:#x} ({} bytes) passes the top of the 4 GiB guest space",
                                          shown_path, s.vmaddr, s.filesize));
    }
    // Runs after the checks have passed for the whole image, so a refusal cannot leave half an
    // image in guest memory.
    for (const Segment& s : image.segments)
        if (s.filesize != 0) std::memcpy(guest_bytes(mem, s.vmaddr), image.bytes.data() + s.fileoff, s.filesize);
    return ok_status();
}

Result<std::vector<LoadedImage>> load_images(Machine& machine, const std::filesystem::path& build_folder,
                                             const nlohmann::ordered_json& images_list) {
    std::vector<LoadedImage> images;
    for (size_t i = 0; i < images_list.size(); ++i) {
        const nlohmann::ordered_json& entry = images_list[i];
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
            return make_error(fmt::format("{}: image {} has no \"path\" text",
                                          (build_folder / "recomp" / "images.json").string(), i));
        const std::filesystem::path path = build_folder / entry["path"].get<std::string>();
        std::optional<uint32_t> base;
        // A missing base, or one that is not text, leaves the optional empty, and open_image is
        // called without an address.
        if (entry.contains("base") && entry["base"].is_string()) base = parse_load_address(entry["base"].get<std::string>());
        auto image = open_image(path, base);
        if (!image) {
            // Read errors already name the file.
            const std::string& why = image.error();
            // The path is put in front only when the error does not begin with it already, so it
            // is not shown twice.
            return make_error(why.starts_with(path.string() + ": ") ? why : fmt::format("{}: {}", path.string(), why));
        }
        // A failure here ends the load, but the segments of the images before this one stay in
        // guest memory.
        if (Status copied = copy_segments(machine.mem, *image, path.string()); !copied)
            return std::move(copied).take_error();
        std::string name = utf8_with_replacements(path_bytes(path.filename()));
        fmt::print("loaded {} at {:#x}\n", name, image_load_address(*image));
        // name and image are moved from here, so the line that prints them has to come first.
        images.push_back({std::move(name), std::move(*image)});
    }
    return images;
}

LinkCounts bind_imports(Machine& machine, const std::vector<LoadedImage>& images) {
    LinkCounts counts;
    const ExportMap exports = build_export_map(images);

    // Calls to an image's own copy of a helper run the host's version.
    for (const LoadedImage& loaded : images)
        for (const ImageSymbol& s : loaded.image.code_symbols)
            if (std::string_view stripped = stripped_name(s.name); is_helper_name(stripped))
                machine.helper_map[s.addr & ~1u] = os_function_id(machine, stripped);

    // Helper names are refused before the lookup, so an import of a helper goes to the host's
    // version even when an image exports it. The same rule serves stubs and bound slots.
    auto export_for = [&](const std::string& name) -> std::optional<uint32_t> {
        if (is_helper_name(stripped_name(name))) return std::nullopt;
        auto it = exports.find(name);
        return it == exports.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    };

    for (const LoadedImage& loaded : images) {
        const MachoImage& image = loaded.image;
        for (const auto& [stub, name] : stub_records(image.imports)) {
            StubTarget target;
            if (auto value = export_for(name)) {
                // The flag tells how to read the number beside it: false goes with a guest
                // address, true with an OS function id.
                target = {false, *value};
                ++counts.library_exports;
            } else {
                target = {true, os_function_id(machine, stripped_name(name))};
                ++counts.os_functions;
            }
            machine.stub_map[stub] = target;
        }

        // Sorting by slot address makes new data symbol ids follow that order, whatever order
        // bind_names is stored in.
        std::vector<std::pair<uint32_t, std::string>> bound(image.bind_names.begin(), image.bind_names.end());
        std::sort(bound.begin(), bound.end());
        // Names that also have a stub are taken as functions below, even if they are in none of
        // the handlers' lists.
        std::unordered_set<std::string> stub_names;
        for (const ImportRecord& record : image.imports)
            if (record.kind == "stub") stub_names.insert(record.name);
        for (const auto& [slot, name] : bound) {
            const std::string_view stripped = stripped_name(name);
            uint32_t value;
            if (auto exported = export_for(name)) {
                value = *exported;
                ++counts.library_exports;
            } else if (stripped.starts_with("OBJC_CLASS_$_")) {
                // 13 is the length of "OBJC_CLASS_$_", so "OBJC_CLASS_$_NSObject" looks up
                // "NSObject".
                value = class_by_name(machine, stripped.substr(13));
                ++counts.apple_classes;
            } else if (stripped.starts_with("OBJC_METACLASS_$_")) {
                // The first word of an Objective-C class is its isa pointer, which leads to the
                // metaclass. The prefix here has 17 characters.
                value = read_guest_u32(machine.mem, class_by_name(machine, stripped.substr(17)));
                ++counts.apple_classes;
            } else if (stripped == "__CFConstantStringClassReference") {
                value = class_by_name(machine, "__NSCFConstantString");
                machine.objc.constant_string_class = value;
                ++counts.apple_classes;
            } else if (stub_names.contains(name) || is_os_function_name(stripped)) {
                // The slot holds a pointer that guest code can load and call, so it needs the
                // function's address; stub_map stores the bare id.
                value = os_function_address(os_function_id(machine, stripped));
                ++counts.os_functions;
            } else {
                // Each distinct name owns one block: id 2 lies two block sizes above the base.
                // halt_text relies on this layout to turn an address back into a name.
                value = DATA_SYMBOL_BASE + DATA_SYMBOL_SIZE * data_symbol_id(machine, stripped);
                ++counts.data_slots;
            }
            auto addend = image.bind_addends.find(slot);
            // The addend is applied to whichever kind of value was chosen, and the unsigned sum
            // wraps at 2^32. A slot without an addend gets the plain value.
            write_guest_u32(machine.mem, slot, value + (addend != image.bind_addends.end() ? addend->second : 0u));
        }
    }
    // The last two numbers differ when slots share a symbol: two slots bound to one name count as
    // 2 slots and 1 symbol.
    fmt::print("linked: {} to library exports, {} to OS functions, {} to Apple classes, {} to {} OS data symbols\n",
               counts.library_exports, counts.os_functions, counts.apple_classes, counts.data_slots,
               machine.data_symbol_names.size());

    // With an empty list there is no images[0] to read, so the function returns before the
    // metadata step.
    if (images.empty()) return counts;
    // Both steps come after the loop, when the slots hold their final values and the data symbols
    // have their ids.
    load_objc_metadata(machine, images[0].image);
    bind_data_symbols(machine);
    return counts;
}

}  // namespace qvx
