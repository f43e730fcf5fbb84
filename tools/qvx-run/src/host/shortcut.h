// The desktop and Start-menu shortcuts, made once per home folder on a
// thread of their own, with an icon from the game's artwork. The marker
// "shortcut.txt" in the home folder says they were made; it is written only
// after they were, so a failure is tried again at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "textures/jpeg.h"

namespace qvx {

inline constexpr const char* kShortcutName = "Grimsworth 4 (Halvmark)";

// Starts make_shortcuts on a detached thread, with copies of the paths,
// unless the home already has an entry named "shortcut.txt". A thread that
// cannot be started stops the program.
void start_shortcut_thread(const std::filesystem::path& game_path, const std::filesystem::path& build_folder,
                           const std::filesystem::path& home);

// Makes the icon "qvx.ico" in the home folder, the two shortcuts and the
// marker, then prints its one result line.
void make_shortcuts(const std::filesystem::path& game_path, const std::filesystem::path& build_folder,
                    const std::filesystem::path& home);

// The pieces.

// The picture averaged block by block into 256 x 256 RGBA pixels, alpha
// 255, rows top to bottom.
std::vector<uint8_t> icon_pixels(const RgbImage& picture);

// An icon file of one 256 x 256 image stored as the PNG.
std::vector<uint8_t> icon_file(std::span<const uint8_t> png);

// The marker's text for the executable and the shortcut arguments.
std::string shortcut_marker_text(const std::string& target, const std::string& arguments);

}  // namespace qvx
