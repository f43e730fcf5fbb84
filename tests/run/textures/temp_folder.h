// A new, empty folder of the test's own, removed with its contents at the end.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.h"

namespace qvx::testing {

struct TempFolder {
    TempFolder() : path(unique_temp_dir("qvx-textures").string()) {}
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

}  // namespace qvx::testing
