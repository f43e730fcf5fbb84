// The texture archives of tests/tools/make-texture-archives packed into an
// .ipa in a folder of the test's own, with what extracting them must give.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "libc/guest_fs.h"
#include "test_support.h"

namespace qvx::testing {

inline const std::string kArchiveTool = std::string(QVX_SOURCE_DIR) + "/tests/tools/make-texture-archives";

struct ArchiveFixture {
    TempDir dir{"qvx-archives"};
    std::filesystem::path ipa = dir / "game.ipa";
    std::filesystem::path expected = dir / "expected";

    explicit ArchiveFixture(bool no_archives = false) {
        std::filesystem::create_directories(expected);
        std::vector<std::string> argv = {QVX_PYTHON3, kArchiveTool, "build", ipa.string(), expected.string()};
        if (no_archives) argv.push_back("--none");
        const auto run = run_process(argv);
        EXPECT_EQ(run.code, 0) << run.err;
    }
    std::string expected_text(const std::string& name) const { return read_file_text((expected / name).string()); }
    // The expected PNG names, sorted.
    std::vector<std::string> files() const { return split_lines(expected_text("files.txt")); }
    // The key of the one expected file whose name holds "_<size>".
    std::string key_of(const std::string& size) const {
        for (const std::string& name : files())
            if (name.find("_" + size + ".") != std::string::npos || name.find("_" + size + "_") != std::string::npos)
                return name.substr(0, 16);
        ADD_FAILURE() << "no file of " << size;
        return {};
    }
    std::string file_of(const std::string& size) const {
        for (const std::string& name : files())
            if (name.starts_with(key_of(size))) return name;
        return {};
    }
    // A guest file system with the fixture's bundle and a home below `dir`.
    GuestFs guest_fs() const {
        GuestFs gfs = guest_fs_new();
        const auto ready = setup_guest_fs(gfs, ipa, dir / "home");
        EXPECT_TRUE(ready.ok()) << ready.error();
        return gfs;
    }
};

// The names in a folder, sorted; empty when it cannot be listed.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qvx::testing
