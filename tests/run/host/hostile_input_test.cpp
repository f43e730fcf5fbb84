// The images list and the images it names, made hostile: each run of qvx-run
// must stop at once with one line naming the file and exit code 101, never
// hang on a FIFO or grow without bound on a device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::testing;

const std::string kGame = std::string(QVX_FIXTURE_DIR) + "/run_first.ipa";

// Guest memory is 4 GiB of address space; beyond it, little room to grow.
constexpr ProcessLimits kLimits{6ull << 30, 20};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
    const char* name;
    // Makes recomp/images.json (and what it names) in the build folder;
    // answers the line expected on standard error.
    std::function<std::string(const fs::path& build)> make;
};

fs::path list_path(const fs::path& build) { return build / "recomp" / "images.json"; }

void write_list(const fs::path& build, const std::string& text) {
    ASSERT_TRUE(write_file_text(list_path(build), text));
}

const Case kCases[] = {
    {"the list a FIFO",
     [](const fs::path& b) {
         EXPECT_EQ(::mkfifo(list_path(b).c_str(), 0600), 0);
         return list_path(b).string() + ": not a regular file (run `qvx-analyze recompile` first)";
     }},
    {"the list a link to /dev/zero",
     [](const fs::path& b) {
         fs::create_symlink("/dev/zero", list_path(b));
         return list_path(b).string() + ": not a regular file (run `qvx-analyze recompile` first)";
     }},
    {"the list a folder",
     [](const fs::path& b) {
         fs::create_directories(list_path(b));
         return list_path(b).string() + ": not a regular file (run `qvx-analyze recompile` first)";
     }},
    {"a list of 2 GiB",
     [](const fs::path& b) {
         write_list(b, "");
         fs::resize_file(list_path(b), 2ull << 30);
         return list_path(b).string() + ": larger than 1 MiB (run `qvx-analyze recompile` first)";
     }},
    {"a list nested a hundred thousand deep",
     [](const fs::path& b) {
         write_list(b, nested(100000));
         return list_path(b).string() + ": nested deeper than 64 levels";
     }},
    {"the game /dev/urandom",
     [](const fs::path& b) {
         write_list(b, R"([{"path": "/dev/urandom", "base": null, "dir": "."}])");
         return std::string("/dev/urandom: not a regular file");
     }},
    {"a library a FIFO",
     [](const fs::path& b) {
         EXPECT_EQ(::mkfifo((b / "lib.dylib").c_str(), 0600), 0);
         write_list(b, R"([{"path": ")" + kGame + R"(", "base": null, "dir": "."},
                           {"path": "lib.dylib", "base": "0x1000000", "dir": "lib"}])");
         return (b / "lib.dylib").string() + ": not a regular file";
     }},
};

TEST(HostileInput, ImagesListAndImagesStopAtOnceNamingTheFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir build("qvx-run-hostile");
        fs::create_symlink(std::string(HOST_TEST_LIBRARIES) + "/game/rc_game.dll", build / "rc_game.dll");
        fs::create_directories(build / "recomp");
        const std::string message = c.make(build.path());
        const ProcessRun run = run_process({QVX_RUN_EXE, build.path().string(), "--no-shortcut"}, {}, {}, kLimits);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, 101);
        EXPECT_TRUE(run.err.starts_with(message + "\n")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
