// Stand-ins until the guest file system is built: set-up only names the
// bundle and makes the home folders; saves cannot be imported and archive
// files cannot be read yet.
#include <system_error>

#include <fmt/format.h>

#include "ipa/game_bundle.h"
#include "libc/guest_fs.h"

namespace qvx {

GuestFs guest_fs_new() { return GuestFs{}; }

Status setup_guest_fs(GuestFs& fs, const std::filesystem::path& source, const std::filesystem::path& home) {
    auto bundle = open_game_bundle(source);
    if (!bundle) return make_error(bundle.error());
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        std::error_code ec;
        std::filesystem::create_directories(home / folder, ec);
        if (ec) return make_error(fmt::format("{}: {}", (home / folder).string(), ec.message()));
    }
    fs.bundle_path = fmt::format("{}/{}.app", GUEST_HOME, bundle->name);
    fs.home = home;
    return ok_status();
}

Status import_saves(const std::filesystem::path& source, const std::filesystem::path&) {
    return make_error(fmt::format("{}: save import is not available yet", source.string()));
}

Result<std::vector<uint8_t>> read_archive_root_file(const std::filesystem::path& source, std::string_view name) {
    return make_error(fmt::format("{}: {} cannot be read yet", source.string(), name));
}

void files_report(const Machine&) {}

}  // namespace qvx
