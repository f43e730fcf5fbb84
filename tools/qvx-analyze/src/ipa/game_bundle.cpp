/*
 * Reads the game's main executable whole into memory, from a folder or an archive. Both ways first
 * find the .app component and then derive the executable's name from it, without consulting
 * Info.plist: "Tarn.app" leads to "Payload/Tarn.app/Tarn". A missing .app or executable is
 * returned as an error.
 */
#include "ipa/game_bundle.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "ipa/app_bundle.h"
#include "ipa/read_file.h"
#include "ipa/zip_archive.h"
#include "support/utf8.h"

namespace qvx {

namespace {

Result<BundleExecutable> open_folder_bundle(const std::filesystem::path& folder) {
    auto found = find_app_folder(folder);
    if (!found) return std::move(found).take_error();
    const std::filesystem::path& bundle = *found;
    std::filesystem::path exe_name = bundle.filename().stem();
    auto bytes = read_whole_file(bundle / exe_name);
    if (!bytes) return std::move(bytes).take_error();
    return BundleExecutable{utf8_with_replacements(path_bytes(exe_name)), std::move(bytes.value())};
}

// The bundle folder named by an archive entry: the component after
// "Payload/", when it is longer than three bytes and ends in ".app".
std::optional<std::string> bundle_component(std::string_view entry) {
    constexpr std::string_view kPayload = "Payload/";
    if (!entry.starts_with(kPayload)) return std::nullopt;
    std::string_view rest = entry.substr(kPayload.size());
    // Without a slash, find gives npos and the whole rest is the component.
    std::string_view component = rest.substr(0, rest.find('/'));
    if (component.size() <= 3 || !component.ends_with(".app")) return std::nullopt;
    return std::string(component);
}

Result<BundleExecutable> open_archive_bundle(const std::filesystem::path& path) {
    auto archive = zip_open_archive(path);
    if (!archive) return std::move(archive).take_error();

    std::optional<std::string> component;
    uint64_t count = zip_entry_count(*archive);
    // The first entry that names a bundle decides; unreadable names are passed over.
    for (uint64_t i = 0; i < count && !component; ++i) {
        if (auto name = zip_entry_name(*archive, i)) component = bundle_component(*name);
    }
    if (!component) return make_error("no Payload/*.app in the ipa");

    // Stripped on a copy, because the entry path needs the component with its suffix too.
    std::string exe_name = *component;
    while (exe_name.ends_with(".app")) exe_name.resize(exe_name.size() - 4);
    auto bytes = zip_read_entry(*archive, fmt::format("Payload/{}/{}", *component, exe_name));
    if (!bytes) return std::move(bytes).take_error();
    return BundleExecutable{std::move(exe_name), std::move(bytes.value())};
}

}  // namespace

Result<BundleExecutable> open_game_bundle(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error code a missing path raises no exception; it is simply not a folder and goes
    // on to the archive reader.
    if (std::filesystem::is_directory(path, ec)) return open_folder_bundle(path);
    return open_archive_bundle(path);
}

}  // namespace qvx
