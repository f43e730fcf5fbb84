/*
 * Replaces the port's save folders with copies from another place, so that a failure at any step
 * can be rolled back. import_saves supplies the clock and prints the report; import_saves_at does
 * the work in phases: find the app folder, check that sources and destinations can be listed, move
 * the port's own folders aside, then copy. Each folder pair is an Import that records what has
 * been done to it so far, and undo reads those records to reverse the steps. The order matters: no
 * folder is moved before the checks pass, and no file is copied before the moves are finished.
 */
#include "libc/save_import.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return utf8_with_replacements(path_bytes(path)); }

Error path_error(const fs::path& path, const std::error_code& ec) {
    return make_error(fmt::format("{}: {}", shown(path), ec.message()));
}

// The error_code overload makes an unreadable or missing path answer false instead of throwing;
// links are followed.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Looks at the entry itself and does not follow a link, so a dangling link counts as existing. A
// status that cannot be read counts as missing.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The folder above path as written, ignoring trailing separators and "."
// (so "saves/Documents/" has the parent "saves"); none for a root or an
// empty path.
std::optional<fs::path> parent_of(fs::path path) {
    // "saves/Documents/" has an empty filename, so one step drops the separator and leaves
    // "saves/Documents"; the return below then gives "saves". A lone "." shrinks to an empty path
    // and gives none.
    while (path.has_relative_path() && (path.filename().empty() || path.filename() == "."))
        path = path.parent_path();
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

// Whether the folder can be listed and holds something; the error when it
// cannot be listed.
Result<bool> holds_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return path_error(folder, ec);
    // A default-constructed iterator is the end, and "." and ".." are not listed, so an empty
    // folder compares equal to it.
    return it != fs::directory_iterator();
}

// The backup is a sibling of the folder, which lets a plain rename move it: home/Documents with
// stamp 1700000000 becomes home/Documents.before-import-1700000000.
fs::path backup_path(const fs::path& folder, uint64_t stamp) {
    std::string last = path_bytes(folder.filename());
    if (last.empty()) last = "old";
    return folder.parent_path() / path_from_bytes(fmt::format("{}.before-import-{}", last, stamp));
}

// One folder brought over, with what undoing it takes.
struct Import {
    Import(fs::path from_folder, fs::path to_folder)
        : from(std::move(from_folder)), to(std::move(to_folder)) {}

    fs::path from;
    fs::path to;
    std::optional<fs::path> backup;   // where the port's files were moved
    // Set before the copy begins, so that undo also clears a copy that stopped halfway.
    bool copy_started = false;
    std::optional<fs::path> made_top; // the highest folder the copy had to make
    bool was_empty = false;           // it existed, empty, and the copy filled it
};

// The highest of path and its ancestors that does not exist yet.
std::optional<fs::path> highest_missing(const fs::path& path) {
    std::optional<fs::path> top;
    // With home present but no Library in it, home/Library/Preferences gives home/Library. The
    // break is for a missing root, which is its own parent and would otherwise loop forever.
    for (fs::path p = path; !p.empty() && !exists_here(p); p = p.parent_path()) {
        top = p;
        if (p == p.parent_path()) break;
    }
    return top;
}

// Puts the home back as it was before the import began; what cannot be put
// back is added to the message.
Error undo(std::vector<Import>& imports, Error failure) {
    // Runs backwards because a later import may have put its folder inside one that an earlier
    // import made. Imports that were not reached have no flags set and are passed over.
    for (auto it = imports.rbegin(); it != imports.rend(); ++it) {
        std::error_code ec;
        if (it->copy_started) {
            // A folder the copy made goes away whole, including parents made for it; one that was
            // there empty loses only its contents and stays.
            if (it->made_top) {
                fs::remove_all(*it->made_top, ec);
            } else if (it->was_empty) {
                for (fs::directory_iterator e(it->to, ec); !ec && e != fs::directory_iterator();
                     e.increment(ec))
                    fs::remove_all(e->path(), ec);
            }
        }
        // Comes after the removal above, since the backup cannot be renamed onto a folder that
        // still holds copied files.
        if (it->backup) {
            fs::rename(*it->backup, it->to, ec);
            if (ec)
                failure.message += fmt::format(" ({} could not be moved back to {}: {})",
                                               shown(*it->backup), shown(it->to), ec.message());
        }
    }
    return failure;
}

}  // namespace

Result<std::vector<std::string>> copy_folder_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    // Catches a destination that exists but is no folder, should create_directories not report it.
    if (!ec && !fs::is_directory(to, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return path_error(to, ec);
    fs::directory_iterator it(from, ec);
    if (ec) return path_error(from, ec);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        const fs::path name = it->path().filename();
        fs::copy_file(it->path(), to / name, fs::copy_options::overwrite_existing, entry_ec);
        // Files copied before the failure stay in place; clearing them is left to the caller,
        // which import_saves_at does through undo.
        if (entry_ec) return path_error(it->path(), entry_ec);
        names.push_back(path_bytes(name));
    }
    // Sorted before invalid UTF-8 is replaced, so the order follows the names' real bytes and not
    // their printed form.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = utf8_with_replacements(name);
    return names;
}

Result<std::vector<std::string>> import_saves_at(const fs::path& source, const fs::path& home,
                                                 uint64_t stamp) {
    std::optional<fs::path> app;
    // The source may be the app folder or its Documents folder itself; in the second case the
    // parent becomes the app folder, so that Library/Preferences can be found too.
    if (is_file(source / "Documents" / "save6.dat") || is_file(source / "Documents" / "save5.dat")) {
        app = source;
    } else if (is_file(source / "save6.dat") || is_file(source / "save5.dat")) {
        app = parent_of(source);
    }
    if (!app)
        return make_error(fmt::format(
            "{}: no save6.dat or save5.dat there or in its Documents folder (expected the game's "
            "app folder, e.g. touchHLE_sandbox/{})",
            shown(source), kGameBundleIdentifier));

    {
        // Compared with links and ".." resolved, so another spelling of the same folder is still
        // recognised. Importing it would move the source aside before it could be copied. If
        // either path cannot be resolved, for instance because home has no Documents yet, the
        // comparison is skipped.
        std::error_code a, b;
        fs::path ours = fs::canonical(home / "Documents", a);
        fs::path theirs = fs::canonical(*app / "Documents", b);
        if (!a && !b && ours == theirs) return make_error("the source is the port's own save folder");
    }

    std::vector<Import> imports;
    imports.emplace_back(*app / "Documents", home / "Documents");
    if (is_folder(*app / "Library" / "Preferences"))
        imports.emplace_back(*app / "Library" / "Preferences", home / "Library" / "Preferences");

    // Every source must be listable, and every destination either missing or
    // listable, before anything of the port's is moved: otherwise a save could
    // vanish from the game with nothing brought in its place.
    for (const Import& im : imports) {
        auto listed = holds_entries(im.from);
        if (!listed) return std::move(listed).take_error();
        if (exists_here(im.to)) {
            auto own = holds_entries(im.to);
            if (!own) return std::move(own).take_error();
        }
    }

    std::vector<std::string> lines;
    for (Import& im : imports) {
        if (!exists_here(im.to)) continue;
        auto own = holds_entries(im.to);
        if (!own) return undo(imports, std::move(own).take_error());
        // An empty folder has nothing to keep, so it stays where it is without a backup or a
        // report line.
        if (!*own) {
            im.was_empty = true;
            continue;
        }
        fs::path backup = backup_path(im.to, stamp);
        std::error_code ec;
        fs::rename(im.to, backup, ec);
        if (ec)
            return undo(imports, make_error(fmt::format("{} -> {}: {}", shown(im.to),
                                                        shown(backup), ec.message())));
        // Recorded only once the rename has succeeded, so undo never tries to move back a backup
        // that was not made.
        im.backup = backup;
        lines.push_back(fmt::format("import: kept the port's previous files in {}", shown(backup)));
    }

    for (Import& im : imports) {
        // Must be asked before the copy creates the folders. For a folder just moved aside, the
        // answer is the folder itself.
        im.made_top = highest_missing(im.to);
        if (im.made_top) im.was_empty = false;
        im.copy_started = true;
        auto names = copy_folder_tree(im.from, im.to);
        if (!names) return undo(imports, std::move(names).take_error());
        lines.push_back(fmt::format("import: {} -> {}: {}", shown(im.from), shown(im.to),
                                    fmt::join(*names, ", ")));
    }
    return lines;
}

Status import_saves(const fs::path& source, const fs::path& home) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, which becomes stamp 0 instead of wrapping to
    // a huge number.
    auto lines = import_saves_at(source, home, seconds < 0 ? 0 : static_cast<uint64_t>(seconds));
    if (!lines) return std::move(lines).take_error();
    for (const std::string& line : *lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return ok_status();
}

}  // namespace qvx
