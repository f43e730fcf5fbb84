// The desktop and Start-menu shortcuts, made once on a thread of their own.
#pragma once

#include <filesystem>

namespace qvx {

// Starts the shortcut writer unless the home already has "shortcut.txt".
void start_shortcut_thread(const std::filesystem::path& game_path, const std::filesystem::path& build_folder,
                           const std::filesystem::path& home);

}  // namespace qvx
