/*
 * Loads a Mach-O image from a path and reads back the JSON record of a library image. open_image
 * decides by folder or extension whether the path is the game, which is parsed at its own
 * addresses, or a plain file, which is rebased. The JSON readers give a path with an optional
 * base, whose text goes through parse_load_address.
 */
#include "ipa/open_image.h"

#include <nlohmann/json.hpp>

#include "ipa/game_bundle.h"
#include "ipa/read_file.h"
#include "support/json_file.h"

namespace qvx {

bool names_game_bundle(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    // A name whose only dot is its first character has no extension.
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (ext.size() != 3) return false;
    // Folds ASCII letters by hand, so the locale has no say.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[0]) == 'i' && lower(ext[1]) == 'p' && lower(ext[2]) == 'a';
}

Result<MachoImage> open_image(const std::filesystem::path& path, std::optional<uint32_t> base) {
    if (names_game_bundle(path)) {
        auto exe = open_game_bundle(path);
        if (!exe) return std::move(exe).take_error();
        return parse_macho_file(exe->bytes);
    }
    auto bytes = read_whole_file(path);
    if (!bytes) return std::move(bytes).take_error();
    return rebase_image(*bytes, base);
}

// "0x0x+1F" gives 31, while "+0x1F" gives none: after the plus no prefix is removed, and the x is
// no digit.
std::optional<uint32_t> parse_load_address(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.starts_with("+")) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Tested after each digit, so value stays below 2^36 and can't wrap, however long the text
        // is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<LibraryImageRef> read_library_image_json(const std::filesystem::path& folder) {
    auto json = read_json_input(folder / "image.json", kMaxListFileBytes);
    if (!json) return std::nullopt;
    return library_image_ref(*json);
}

std::optional<LibraryImageRef> library_image_ref(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    auto path = json.find("path");
    if (path == json.end() || !path->is_string()) return std::nullopt;
    // JSON text is UTF-8; say so, so that the path means the same on every system.
    auto text = path->get<std::string>();
    LibraryImageRef ref{std::filesystem::path(std::u8string(text.begin(), text.end())), std::nullopt};
    auto base = json.find("base");
    // A base written as a JSON number is ignored; the is_string test also keeps get from throwing
    // on it.
    if (base != json.end() && base->is_string()) ref.base = parse_load_address(base->get<std::string>());
    return ref;
}

}  // namespace qvx
