/*
 * Gives the guest a file system made of two parts: a read-only app bundle and a home kept in a
 * host folder. setup_guest_fs attaches both, and map_guest_path then decides for each guest path
 * whether it means the bundle, a host path, a virtual folder or nothing reachable. The functions
 * that read, write, list, remove or stat by path start from that decision, so the rules that keep
 * the guest inside its home live there. Bundle files pass through a cache held in GuestFs, which
 * also keeps the descriptors and the list of missing paths.
 */
#include "libc/guest_fs.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "ipa/read_file.h"
#include "libc/siphash.h"
#include "platform.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

HostFilePtr open_host_file(const fs::path& path, const char* mode) {
    return HostFilePtr(platform::open_file(path, mode));
}

GuestFs guest_fs_new() {
    GuestFs gfs;
    // Fills descriptors 0 to 2 in advance, so they are taken before the guest opens anything. Only
    // 0, the input, is not writable.
    for (uint32_t fd = 0; fd < 3; ++fd) {
        OpenFile stream;
        stream.kind = OpenFile::StdStream{};
        stream.append = true;
        stream.writable = fd != 0;
        gfs.fds.emplace(fd, std::move(stream));
    }
    return gfs;
}

// The home is attached last, once its folders exist. If a step after opening the bundle fails, the
// bundle is already in place but gfs.home is not changed.
Status setup_guest_fs(GuestFs& gfs, const fs::path& source, const fs::path& home) {
    auto bundle = open_bundle(source);
    if (!bundle) return std::move(bundle).take_error();
    gfs.bundle_path = fmt::format("{}/{}", GUEST_HOME, bundle->app_name);
    gfs.bundle = std::move(*bundle);
    // Cache keys are paths inside the bundle, so entries from an earlier bundle would otherwise be
    // served for the same names in this one.
    gfs.bundle_cache.clear();

    // An empty home would put the sandbox in whatever folder qvx-run was
    // started from.
    if (home.empty()) return make_error("the home folder path is empty");
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        fs::path dir = home / folder;
        std::error_code ec;
        fs::create_directories(dir, ec);
        // Asks again even without an error, so that something other than a folder at this path is
        // reported here and not at the guest's first write.
        if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
        if (ec)
            return make_error(
                fmt::format("{}: {}", utf8_with_replacements(path_bytes(dir)), ec.message()));
    }
    gfs.home = home;
    return ok_status();
}

// Works on the text alone and never asks the host, so links are not resolved. A relative path
// starts at the guest's home: "Documents/../tmp//a" becomes the home followed by "/tmp/a".
// Trailing slashes disappear, and a path with nothing left is "/".
std::string normalize_guest_path(std::string_view path) {
    std::string full;
    if (!path.starts_with('/')) {
        full.append(GUEST_HOME);
        full.push_back('/');
    }
    full.append(path);

    // These are views into full, which must stay unchanged until the result is joined.
    std::vector<std::string_view> kept;
    std::string_view rest = full;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // At the root there is nothing to drop, so "/../../b" is "/b" and no path climbs
            // higher.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string out;
    for (std::string_view component : kept) {
        out.push_back('/');
        out.append(component);
    }
    return out.empty() ? "/" : out;
}

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only text is folded, so upper must already be in capitals. Bytes outside a to z compare as they
// are, whatever the locale.
bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
}

// Windows opens a device, not a file, for these names, whatever their case
// and whatever extension follows.
bool is_device_name(std::string_view component) {
    // Cuts at the first dot, not the last, and then drops spaces: "nul.tar.gz" is tested as "nul"
    // and "con .txt" as "con".
    std::string_view base = component.substr(0, component.find('.'));
    while (base.ends_with(' ')) base.remove_suffix(1);
    for (std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_upper(base, name)) return true;
    if (base.size() < 4) return false;
    std::string_view stem = base.substr(0, 3);
    if (!equals_upper(stem, "COM") && !equals_upper(stem, "LPT")) return false;
    std::string_view number = base.substr(3);
    // Exactly one digit may follow, so "COM1" is a device and "COM10" an ordinary name.
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three, in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A component that some host would not take as one plain file name inside its
// folder: a separator, a drive or stream colon, a NUL, a trailing dot or space
// that Windows drops, or a device name.
bool is_plain_component(std::string_view component) {
    for (char c : component)
        if (c == '\\' || c == ':' || c == '\0') return false;
    if (component.ends_with('.') || component.ends_with(' ')) return false;
    return !is_device_name(component);
}

// The part of a normalised path below prefix, when the path is prefix itself
// (empty rest) or lies below it.
std::optional<std::string_view> below_prefix(std::string_view path, std::string_view prefix) {
    // The character after the prefix must be a slash, or "/a/bc" would count as lying below
    // "/a/b". The result is a view into path, which the caller has to keep alive.
    if (path == prefix) return std::string_view();
    if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
        return path.substr(prefix.size() + 1);
    return std::nullopt;
}

}  // namespace

// Normalises first, so ".." is gone before any prefix is compared. A path that is refused or
// matches nothing returns the target with its initial kind.
GuestPathTarget map_guest_path(const GuestFs& gfs, std::string_view path) {
    const std::string p = normalize_guest_path(path);
    GuestPathTarget target;
    auto in_home = below_prefix(p, GUEST_HOME);
    if (in_home) {
        // Everything below the home must stay one plain name per component,
        // or a host could open something other than the file it names.
        std::string_view rest = *in_home;
        while (!rest.empty()) {
            size_t slash = rest.find('/');
            if (!is_plain_component(rest.substr(0, slash))) return target;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    }
    // The bundle is tested before the home because its path lies below the home; the other way
    // round its files would be looked up in the host folder. The bundle folder itself gives an
    // empty bundle_path.
    if (!gfs.bundle_path.empty()) {
        if (auto in_bundle = below_prefix(p, gfs.bundle_path)) {
            target.kind = GuestPathTarget::Bundle;
            target.bundle_path = std::string(*in_bundle);
            return target;
        }
    }
    if (in_home) {
        // Without an attached home there is no host folder to stand for it.
        if (gfs.home.empty()) return target;
        target.kind = GuestPathTarget::Host;
        target.host_path = gfs.home;
        std::string_view rest = *in_home;
        while (!rest.empty()) {
            size_t slash = rest.find('/');
            // Appending an absolute path, or on Windows one with another drive, would replace
            // host_path instead of extending it. The component check above has already turned such
            // names away.
            target.host_path /= path_from_bytes(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        return target;
    }
    if (p == "/" || p == "/User" || p == "/User/Applications") target.kind = GuestPathTarget::VirtualFolder;
    return target;
}

// Returns null without a bundle or when the read fails; a failure is not remembered, so the next
// call tries again. Files above kMaxCachedBundleFile are returned but not kept, which bounds each
// entry's size. Shared ownership keeps the bytes valid for a holder after the cache is cleared.
SharedBytes cached_bundle_file(GuestFs& gfs, std::string_view bundle_path) {
    std::string key(bundle_path);
    if (auto it = gfs.bundle_cache.find(key); it != gfs.bundle_cache.end()) return it->second;
    if (!gfs.bundle) return nullptr;
    auto bytes = read_bundle_file(*gfs.bundle, bundle_path);
    if (!bytes) return nullptr;
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    if (shared->size() <= kMaxCachedBundleFile) gfs.bundle_cache.emplace(std::move(key), shared);
    return shared;
}

std::optional<std::vector<uint8_t>> read_guest_file(GuestFs& gfs, std::string_view path) {
    GuestPathTarget target = map_guest_path(gfs, path);
    if (target.kind == GuestPathTarget::Bundle) {
        SharedBytes bytes = cached_bundle_file(gfs, target.bundle_path);
        if (!bytes) return std::nullopt;
        // Copies, because the cached bytes are const and shared with other holders.
        return *bytes;
    }
    if (target.kind != GuestPathTarget::Host) return std::nullopt;
    // The home is the player's: a FIFO, a device or a huge file there is
    // refused at once rather than waited on or read without end.
    auto bytes = read_whole_file(target.host_path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Writes to a file beside the target and renames it into place, so a failed write leaves the old
// contents as they were. The parent folder must already exist, and the home itself is refused.
bool write_guest_file(GuestFs& gfs, std::string_view path, std::span<const uint8_t> bytes) {
    GuestPathTarget target = map_guest_path(gfs, path);
    if (target.kind != GuestPathTarget::Host || target.host_path == gfs.home) return false;
    fs::path temp = target.host_path;
    temp += ".qvx-partial";
    std::error_code ec;
    bool written = false;
    if (HostFilePtr file = open_host_file(temp, "wb")) {
        written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        // Buffered bytes may fail only when flushed or closed, so both results count. Each call
        // stands before "&& written" so that it runs even after an earlier failure. release hands
        // the file over, so it is not closed twice, and it is closed before the rename because
        // Windows may refuse to rename an open file.
        written = std::fflush(file.get()) == 0 && written;
        written = std::fclose(file.release()) == 0 && written;
        if (written) {
            fs::rename(temp, target.host_path, ec);
            written = !ec;
        }
        if (!written) fs::remove(temp, ec);
    }
    return written;
}

// Unlike rmdir, this takes a folder with everything in it. A link to a folder is removed as a
// link, since symlink_status does not report it as a directory. A missing item returns false.
bool remove_guest_item(GuestFs& gfs, std::string_view path) {
    GuestPathTarget target = map_guest_path(gfs, path);
    if (target.kind != GuestPathTarget::Host || target.host_path == gfs.home) return false;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(target.host_path, ec);
    if (ec || !fs::exists(st)) return false;
    if (fs::is_directory(st)) {
        // remove_all takes links inside as links, without following them.
        fs::remove_all(target.host_path, ec);
        return !ec;
    }
    return fs::remove(target.host_path, ec) && !ec;
}

bool make_guest_folder(GuestFs& gfs, std::string_view path) {
    GuestPathTarget target = map_guest_path(gfs, path);
    switch (target.kind) {
        case GuestPathTarget::Host: {
            std::error_code ec;
            // Creates missing parents too, unlike the guest's mkdir. A folder that is already
            // there counts as success; a file in its place does not.
            fs::create_directories(target.host_path, ec);
            return !ec && fs::is_directory(target.host_path, ec);
        }
        case GuestPathTarget::VirtualFolder:
            return true;
        case GuestPathTarget::Bundle:
            // Nothing can be created in the bundle, so the answer is whether the folder is already
            // there.
            return gfs.bundle && bundle_is_folder(*gfs.bundle, target.bundle_path);
        case GuestPathTarget::Outside:
            break;
    }
    return false;
}

std::optional<std::vector<std::string>> list_guest_folder(GuestFs& gfs, std::string_view path) {
    GuestPathTarget target = map_guest_path(gfs, path);
    if (target.kind == GuestPathTarget::Bundle) {
        if (!gfs.bundle || !bundle_is_folder(*gfs.bundle, target.bundle_path)) return std::nullopt;
        return list_bundle_folder(*gfs.bundle, target.bundle_path);
    }
    if (target.kind != GuestPathTarget::Host) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(target.host_path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    // increment(ec) is used because ++ would throw. An error part way ends the walk, and the names
    // found so far are returned, in the host's order.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(utf8_with_replacements(path_bytes(it->path().filename())));
    }
    return names;
}

namespace {

uint64_t modified_seconds(const fs::path& path) {
    std::error_code ec;
    auto when = fs::last_write_time(path, ec);
    if (ec) return 0;
    // The file clock's epoch differs between standard libraries, so the time is converted to the
    // system clock first. Times before 1970, like unreadable ones, become 0.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::file_clock::to_sys(when).time_since_epoch())
                       .count();
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}  // namespace

OrErrno<GuestStat> stat_guest_path(GuestFs& gfs, std::string_view path) {
    GuestPathTarget target = map_guest_path(gfs, path);
    switch (target.kind) {
        case GuestPathTarget::Host: {
            std::error_code ec;
            // Follows links, so a dangling link is ENOENT. Only a regular file gets a size; for a
            // folder, a pipe or a device it stays at its initial value.
            fs::file_status st = fs::status(target.host_path, ec);
            if (ec || !fs::exists(st)) return Errno{darwin::kENOENT};
            GuestStat result;
            result.is_folder = fs::is_directory(st);
            if (fs::is_regular_file(st)) {
                uint64_t size = fs::file_size(target.host_path, ec);
                result.size = ec ? 0 : size;
            }
            result.modified = modified_seconds(target.host_path);
            return result;
        }
        case GuestPathTarget::VirtualFolder:
            return GuestStat{0, true, 0};
        case GuestPathTarget::Bundle: {
            if (!gfs.bundle) return Errno{darwin::kENOENT};
            // Asks for a file first, then for a folder. Bundle entries have a modified time of 0.
            BundleFileInfo info = bundle_file_info(*gfs.bundle, target.bundle_path);
            if (info.found) return GuestStat{info.size, false, 0};
            if (bundle_is_folder(*gfs.bundle, target.bundle_path)) return GuestStat{0, true, 0};
            return Errno{darwin::kENOENT};
        }
        case GuestPathTarget::Outside:
            break;
    }
    return Errno{darwin::kENOENT};
}

// Derives the number from the normalised text, so "a" and "./a" agree, and a renamed file gets a
// new one. Setting the lowest bit keeps the number from being 0: a hash of 0x10 becomes 0x11.
uint64_t guest_inode(std::string_view path) {
    std::string bytes = normalize_guest_path(path);
    bytes.push_back('\xFF');
    auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return siphash(0, 0, data, 1, 3) | 1;
}

// Keeps the first error for each path and drops new paths once the list is full, which also bounds
// the search. Paths are compared as given, so "a" and "./a" are two entries.
void note_missing_file(GuestFs& gfs, std::string_view path, uint32_t error) {
    if (gfs.missing_files.size() >= kMaxMissingFiles) return;
    for (const MissingFile& m : gfs.missing_files)
        if (m.path == path) return;
    gfs.missing_files.push_back(MissingFile{std::string(path), error});
}

}  // namespace qvx
