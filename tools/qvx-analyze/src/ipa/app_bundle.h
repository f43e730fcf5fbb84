// The game's app bundle (Payload/<name>.app) as qvx-run reads it while the
// game runs: opened once from the .ipa or an extracted folder and kept open,
// with listings, folder tests, sizes and whole-file reads by bundle-relative
// path. Two single-file readers reopen the source on every call, for code
// outside the guest file system and for other threads.
//
// Bundle-relative paths use '/' between components, with no leading or
// trailing '/'; the empty path is the .app folder itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ipa/zip_archive.h"
#include "support/result.h"

namespace qvx {

struct BundleFile {
    uint64_t index = 0;  // archive entry
    uint64_t size = 0;   // uncompressed size as the archive records it
};

struct AppBundle {
    std::string app_name;                            // e.g. "Tarn.app"
    std::optional<std::filesystem::path> app_folder; // set for a folder source only
    std::unordered_map<std::string, BundleFile> files;  // a ZIP source's files
    std::unordered_set<std::string> folders;            // always holds ""
    std::optional<ZipArchive> archive;               // a ZIP source's open archive
};

struct BundleFileInfo {
    bool found = false;  // a regular file of the bundle
    uint64_t size = 0;   // meaningful only when found
};

// The .app folder inside a folder source: the source's Payload folder, or the
// source itself taken as one. Candidates are taken in byte order of their
// names so the same folder always gives the same bundle; "._" names are
// metadata that copies from other systems leave beside the real entries.
Result<std::filesystem::path> find_app_folder(const std::filesystem::path& source);

// A folder source (holding Payload, or the Payload folder itself) or, when the
// path is not a folder, the .ipa archive, indexed once.
Result<AppBundle> open_bundle(const std::filesystem::path& source);

// Names in a bundle folder; a ZIP source's are sorted by bytes and unique.
std::vector<std::string> list_bundle_folder(const AppBundle& bundle, std::string_view path);

Result<std::vector<uint8_t>> read_bundle_file(const AppBundle& bundle, std::string_view path);

bool bundle_is_folder(const AppBundle& bundle, std::string_view path);

BundleFileInfo bundle_file_info(const AppBundle& bundle, std::string_view path);

// One file of the bundle, reading the source afresh; nothing stays open.
Result<std::vector<uint8_t>> read_app_file(const std::filesystem::path& source,
                                           std::string_view name);

// A file at the root of the .ipa (beside Payload), or directly inside a
// source folder, such as "iTunesArtwork"; nothing stays open.
Result<std::vector<uint8_t>> read_archive_root_file(const std::filesystem::path& source,
                                                    std::string_view name);

}  // namespace qvx
