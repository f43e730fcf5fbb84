// Shortcuts that start a program from the desktop and from the system's menu
// of applications, made or replaced in one go.
//
// Windows: "<name>.lnk" on the Desktop and in the Start menu's Programs
// folder, made by "powershell" (no console window) through the WScript.Shell
// object, the paths and arguments handed over in environment variables, the
// .ico as the icon; a failure's text is PowerShell's error output, trimmed.
//
// Here: freedesktop desktop entries "<name>.desktop" in the desktop folder
// (XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop) and
// in the applications folder ($XDG_DATA_HOME/applications, else
// ~/.local/share/applications), folders made as needed; the icon is the PNG,
// written beside the .ico under the same name with the extension ".png".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qvx::platform {

struct ShortcutSpec {
    std::string name;  // the file name without its extension, and the name shown
    std::filesystem::path target;
    std::vector<std::string> arguments;  // each reaches the target exactly as it is
    std::filesystem::path working_dir;
    std::filesystem::path icon;         // the .ico file, absolute
    std::span<const uint8_t> icon_png;  // the same picture as a PNG file
};

// Makes both shortcuts; false with `error` set (possibly empty) when not.
bool make_shortcuts(const ShortcutSpec& spec, std::string& error);

}  // namespace qvx::platform
