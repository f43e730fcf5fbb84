/*
 * Writes a PNG icon and a desktop entry that uses it, once in the desktop folder and once in the
 * applications folder. make_shortcuts finds both folders from HOME, the XDG variables and
 * user-dirs.dirs, falling back to the usual defaults. The icon is written first, then the same
 * entry text goes to each folder. The first failed folder or file ends the work with an error, and
 * files already written stay.
 */
#include "shortcuts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;

// A base folder named by an environment variable; relative values are
// ignored, as the XDG rules say.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values are treated alike, so callers can chain value_or for the
    // default.
    if (!value || *value != '/') return std::nullopt;
    return fs::path(value);
}

// Escapes of a desktop entry's string values.
std::string escape_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One argument of the Exec key: always quoted, with the characters that
// stay special inside quotes escaped, and "%" doubled so that it is no
// field code.
std::string exec_argument(std::string_view arg) {
    // For example 50% becomes "50%%" and a$b becomes "a\$b", quotes included.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/..." or an absolute path in
// double quotes, backslash escapes taken literally.
std::optional<fs::path> configured_desktop(const fs::path& home) {
    const fs::path config = absolute_variable("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    std::optional<fs::path> found;
    // The last valid line wins. Comments and malformed lines are passed over without an error, and
    // a missing file gives no result.
    while (std::getline(file, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        constexpr std::string_view key = "XDG_DESKTOP_DIR";
        std::string_view rest = std::string_view(line).substr(start);
        if (!rest.starts_with(key)) continue;
        rest.remove_prefix(key.size());
        // find_first_not_of gives npos when only blanks remain; min turns that into "remove
        // everything", as remove_prefix must not exceed the size.
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        // Also rejects longer names that merely begin with the key.
        if (!rest.starts_with('=')) continue;
        rest.remove_prefix(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.starts_with('"')) continue;
        rest.remove_prefix(1);
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                closed = true;
                break;
            }
            // Skips the backslash and takes the next character as it is, so an escaped quote does
            // not end the value.
            if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
            value += rest[i];
        }
        if (!closed) continue;
        // Drops the 6 characters of "$HOME/": "$HOME/Desk" leaves "Desk". A plain "$HOME" has only
        // 5, and min keeps substr in range, leaving an empty rest.
        if (value == "$HOME" || value.starts_with("$HOME/"))
            found = home / fs::path(value.substr(std::min<size_t>(6, value.size())));
        else if (value.starts_with('/'))
            found = fs::path(value);
    }
    return found;
}

bool write_file(const fs::path& path, std::string_view bytes, std::string& error) {
    // Streams carry no error code of their own, so errno is cleared here to keep an older value
    // out of the message; EIO stands in when nothing set it.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
    // tested once more afterwards.
    if (file) file.close();
    if (file) return true;
    error = path.string() + ": " + std::generic_category().message(errno != 0 ? errno : EIO);
    return false;
}

bool make_folder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    // A folder that already exists is no error.
    fs::create_directories(folder, ec);
    if (!ec) return true;
    error = folder.string() + ": " + ec.message();
    return false;
}

std::string desktop_entry_text(const ShortcutSpec& spec, const fs::path& icon_path) {
    // Exec needs two layers: each argument is quoted first, then the whole line is escaped as a
    // string value. An argument a$b turns into "a\$b" and is written as "a\\$b"; a reader undoes
    // the layers in reverse.
    std::string exec = exec_argument(spec.target.string());
    for (const std::string& arg : spec.arguments) exec += ' ' + exec_argument(arg);
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.0\n"
         << "Name=" << escape_value(spec.name) << "\n"
         << "Exec=" << escape_value(exec) << "\n"
         << "Path=" << escape_value(spec.working_dir.string()) << "\n"
         << "Icon=" << escape_value(icon_path.string()) << "\n"
         << "Terminal=false\n"
         << "Categories=Game;\n";
    return text.str();
}

}  // namespace

bool make_shortcuts(const ShortcutSpec& spec, std::string& error) {
    const std::optional<fs::path> home = absolute_variable("HOME");
    if (!home) {
        error = "HOME: not an absolute folder";
        return false;
    }
    const fs::path desktop = configured_desktop(*home).value_or(*home / "Desktop");
    const fs::path applications =
        absolute_variable("XDG_DATA_HOME").value_or(*home / ".local" / "share") / "applications";

    fs::path png = spec.icon;
    // The picture lands beside spec.icon: app.ico gives app.png.
    png.replace_extension(".png");
    // A view of the spec's bytes, not a copy.
    const std::string_view png_bytes(reinterpret_cast<const char*>(spec.icon_png.data()), spec.icon_png.size());
    if (!write_file(png, png_bytes, error)) return false;

    const std::string entry = desktop_entry_text(spec, png);
    for (const fs::path& folder : {desktop, applications}) {
        if (!make_folder(folder, error)) return false;
        const fs::path file = folder / (spec.name + ".desktop");
        if (!write_file(file, entry, error)) return false;
        // File managers start a desktop entry on the desktop only when it may be executed.
        std::error_code ec;
        // The result in ec is not looked at, so a file system that refuses the change does not
        // fail the call.
        if (folder == desktop) fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add, ec);
    }
    return true;
}

}  // namespace qvx::platform
