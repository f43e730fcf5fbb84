// What a folder holds, for checking that an operation left it alone: every
// path below it with its kind and, for files, contents; links by target.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "test_support.h"

namespace tree_snapshot {

using Snapshot = std::map<std::string, std::string>;

inline Snapshot take(const std::filesystem::path& root,
                     const std::filesystem::path& except = std::filesystem::path()) {
    namespace fs = std::filesystem;
    Snapshot out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        if (!except.empty() && p == except) {
            it.disable_recursion_pending();
            continue;
        }
        std::string key = fs::relative(p, root).generic_string();
        if (it->is_symlink()) {
            out[key] = "link -> " + fs::read_symlink(p).string();
        } else if (it->is_directory()) {
            out[key] = "folder";
        } else {
            out[key] = "file " + qvx::testing::read_file_text(p.string());
        }
    }
    return out;
}

}  // namespace tree_snapshot
