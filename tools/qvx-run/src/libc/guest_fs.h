// The guest file system: the read-only app bundle joined with the player's
// host home folder, as the game's iOS sandbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

struct Machine;

// The guest path of the game's home folder.
inline constexpr std::string_view GUEST_HOME = "/User/Applications/00000000-0000-0000-0000-QVX-PORT0000";

struct GuestFs {
    std::string bundle_path;     // guest path of the bundle folder; empty until set up
    std::filesystem::path home;  // host home folder; empty until set up
};

// An empty file system with the standard descriptors open and no bundle.
GuestFs guest_fs_new();

// Attaches the bundle (from the .ipa or extracted folder at source) read-only
// and the host home, creating Documents, Library/Caches, Library/Preferences
// and tmp below it.
Status setup_guest_fs(GuestFs& fs, const std::filesystem::path& source,
                      const std::filesystem::path& home);

// Copies the game's saves from source into home, moving replaced files aside.
Status import_saves(const std::filesystem::path& source, const std::filesystem::path& home);

// The bytes of a file at the root of the .ipa (or the extracted folder).
Result<std::vector<uint8_t>> read_archive_root_file(const std::filesystem::path& source,
                                                    std::string_view name);

// The files section of the end-of-run report, on standard output.
void files_report(const Machine& machine);

}  // namespace qvx
