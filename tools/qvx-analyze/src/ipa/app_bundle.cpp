/*
 * Locates the .app folder of a source and answers listings, folder tests, sizes and whole-file
 * reads below it. open_bundle branches once on whether the source is a folder; from then on a set
 * app_folder sends the calls to the disk, and an unset one to the files and folders index built
 * from the archive's entries. That index holds entry numbers, which is why the open archive stays
 * in the same AppBundle. The last two functions take a source path instead and build no index.
 */
#include "ipa/app_bundle.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "ipa/read_file.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPayload = "Payload/";

// A path that is missing or can't be examined counts as no folder, without an exception, and the
// callers then try it as an archive.
bool is_folder_source(const fs::path& source) {
    std::error_code ec;
    return fs::is_directory(source, ec);
}

// A bundle-relative path below a host folder; the empty path is the folder.
fs::path below(const fs::path& folder, std::string_view path) {
    // Joining an empty path would leave a trailing separator on the folder.
    return path.empty() ? folder : folder / path_from_bytes(path);
}

std::string shown(const fs::path& path) { return utf8_with_replacements(path_bytes(path)); }

}  // namespace

Result<fs::path> find_app_folder(const fs::path& source) {
    std::error_code ec;
    fs::path payload = source / "Payload";
    fs::path dir = fs::is_directory(payload, ec) ? payload : source;

    fs::directory_iterator it(dir, ec);
    if (ec) return make_error(fmt::format("{}: {}", shown(dir), ec.message()));
    std::vector<std::pair<std::string, fs::path>> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failed step ends the search with the candidates found so far.
        if (ec) break;
        std::string name = path_bytes(it->path().filename());
        if (name.starts_with("._")) continue;
        if (name.size() > 4 && name.ends_with(".app")) candidates.emplace_back(name, it->path());
    }
    if (candidates.empty()) return make_error("no *.app in the Payload folder");
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return candidates.front().second;
}

namespace {

Result<AppBundle> open_folder_bundle(const fs::path& source) {
    auto folder = find_app_folder(source);
    if (!folder) return std::move(folder).take_error();
    AppBundle bundle;
    bundle.app_name = utf8_with_replacements(path_bytes(folder->filename()));
    bundle.app_folder = std::move(*folder);
    bundle.folders.insert("");
    return bundle;
}

// Indexes the entries in one pass. "Payload/Tarn.app/img/ui/a.png" has the component "Tarn.app"
// and the path "img/ui/a.png", which adds the folders "img/ui" and "img" and one file. An
// unreadable entry is passed over.
Result<AppBundle> open_archive_bundle(const fs::path& source) {
    auto archive = zip_open_archive(source);
    if (!archive) return std::move(archive).take_error();
    AppBundle bundle;
    bundle.folders.insert("");
    const uint64_t count = zip_entry_count(*archive);
    for (uint64_t i = 0; i < count; ++i) {
        auto entry = zip_entry_info(*archive, i);
        if (!entry) continue;
        std::string_view name = entry->name;
        if (name.size() <= kPayload.size() || !name.starts_with(kPayload)) continue;
        std::string_view rest = name.substr(kPayload.size());
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) continue;
        std::string_view component = rest.substr(0, slash);
        if (component.size() < 4 || !component.ends_with(".app")) continue;
        // Entries below any .app folder are indexed together; the first one
        // met names the bundle.
        if (bundle.app_name.empty()) bundle.app_name = std::string(component);

        // Folder entries end in a slash, which the keys must not have. The .app folder's own entry
        // comes out empty.
        std::string_view path = rest.substr(slash + 1);
        while (path.ends_with('/')) path.remove_suffix(1);
        // An archive may have no entries for its folders, so the parents are taken from each path.
        // The stop at cut 0 keeps cut - 1 from wrapping round to npos, which would start the
        // search from the end again.
        for (size_t cut = path.rfind('/'); cut != std::string_view::npos; cut = path.rfind('/', cut - 1)) {
            bundle.folders.emplace(path.substr(0, cut));
            if (cut == 0) break;
        }
        if (entry->is_folder) {
            bundle.folders.emplace(path);
        } else if (!path.empty()) {
            // A repeated path overwrites the earlier one, so the last such entry in the archive is
            // the one read and sized.
            bundle.files[std::string(path)] = BundleFile{i, entry->size};
        }
    }
    if (bundle.app_name.empty()) return make_error("no Payload/*.app in the ipa");
    bundle.archive = std::move(*archive);
    return bundle;
}

}  // namespace

Result<AppBundle> open_bundle(const fs::path& source) {
    if (is_folder_source(source)) return open_folder_bundle(source);
    return open_archive_bundle(source);
}

// A folder that can't be opened gives an empty list, as does a ZIP path that matches nothing.
std::vector<std::string> list_bundle_folder(const AppBundle& bundle, std::string_view path) {
    std::vector<std::string> names;
    if (bundle.app_folder) {
        std::error_code ec;
        fs::directory_iterator it(below(*bundle.app_folder, path), ec);
        if (ec) return names;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            names.push_back(utf8_with_replacements(path_bytes(it->path().filename())));
        }
        return names;
    }
    // The slash keeps "img" from matching "img2/a.png".
    const std::string prefix = path.empty() ? std::string() : std::string(path) + "/";
    // Keeps direct children: under "img", "img/a.png" gives "a.png", while "img/ui/b.png" is
    // dropped because a slash remains; "ui" comes from the folder key "img/ui". The length test
    // drops the top folder's own empty key.
    auto take = [&](const std::string& key) {
        if (key.size() <= prefix.size() || !key.starts_with(prefix)) return;
        std::string_view rest = std::string_view(key).substr(prefix.size());
        if (rest.find('/') == std::string_view::npos) names.emplace_back(rest);
    };
    for (const auto& [key, file] : bundle.files) take(key);
    for (const auto& key : bundle.folders) take(key);
    std::sort(names.begin(), names.end());
    // unique removes neighbours alone, so the sort has to come first; a name can be both a file
    // and a folder key.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// An archive read goes by the stored entry index, so it fetches the same entry whose size
// bundle_file_info reports.
Result<std::vector<uint8_t>> read_bundle_file(const AppBundle& bundle, std::string_view path) {
    if (bundle.app_folder) return read_whole_file_as(below(*bundle.app_folder, path), path);
    auto it = bundle.files.find(std::string(path));
    if (it == bundle.files.end() || !bundle.archive)
        return make_error(fmt::format("{}: not in the ipa", path));
    return zip_read_entry_at(*bundle.archive, it->second.index);
}

bool bundle_is_folder(const AppBundle& bundle, std::string_view path) {
    if (bundle.app_folder) {
        std::error_code ec;
        return fs::is_directory(below(*bundle.app_folder, path), ec);
    }
    return bundle.folders.contains(std::string(path));
}

// Folders and missing files both give found = false, and so does a file on disk that vanishes
// between the type test and the size query.
BundleFileInfo bundle_file_info(const AppBundle& bundle, std::string_view path) {
    if (bundle.app_folder) {
        std::error_code ec;
        fs::path file = below(*bundle.app_folder, path);
        if (!fs::is_regular_file(file, ec)) return {};
        uint64_t size = fs::file_size(file, ec);
        if (ec) return {};
        return BundleFileInfo{true, size};
    }
    auto it = bundle.files.find(std::string(path));
    if (it == bundle.files.end()) return {};
    return BundleFileInfo{true, it->second.size};
}

Result<std::vector<uint8_t>> read_app_file(const fs::path& source, std::string_view name) {
    if (is_folder_source(source)) {
        auto folder = find_app_folder(source);
        if (!folder) return std::move(folder).take_error();
        return read_whole_file_as(*folder / path_from_bytes(name), name);
    }
    auto archive = zip_open_archive(source);
    if (!archive) return std::move(archive).take_error();
    const uint64_t count = zip_entry_count(*archive);
    for (uint64_t i = 0; i < count; ++i) {
        auto entry = zip_entry_name(*archive, i);
        if (!entry || !entry->starts_with(kPayload)) continue;
        std::string_view rest = std::string_view(*entry).substr(kPayload.size());
        // ".app/" is five bytes long: in "Tarn.app/Info.plist" it is found at 4, and the text from
        // 9 on, "Info.plist", must equal the whole name. The first entry that matches is read.
        size_t app = rest.find(".app/");
        if (app == std::string_view::npos || rest.substr(app + 5) != name) continue;
        return zip_read_entry(*archive, *entry);
    }
    return make_error(fmt::format("{}: not in the ipa", name));
}

Result<std::vector<uint8_t>> read_archive_root_file(const fs::path& source, std::string_view name) {
    if (is_folder_source(source)) return read_whole_file_as(source / path_from_bytes(name), name);
    auto archive = zip_open_archive(source);
    if (!archive) return std::move(archive).take_error();
    return zip_read_entry(*archive, name);
}

}  // namespace qvx
