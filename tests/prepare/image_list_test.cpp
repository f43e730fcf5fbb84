// The image list rewrite: paths inside the build folder become relative
// ones, everything else stays as it was, and every failure leaves the file
// untouched.
#include "image_list.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using qvx::testing::read_file_text;
using qvx::testing::TempDir;
using qvx::testing::write_file_text;
using json = nlohmann::ordered_json;

// Each test gets a build folder inside a temporary folder, holding a game, a library and the
// folders that list entries point to. outside.dylib lies next to the build folder, so a path can
// leave the folder and still name a real file. The list itself isn't made here: a test writes it,
// runs fix_image_paths on the build folder and compares what is then on disk.
class ImageList : public ::testing::Test {
protected:
    TempDir dir{"images"};
    fs::path build = dir / "game";
    fs::path list = build / "recomp" / "images.json";

    void SetUp() override {
        fs::create_directories(build / "recomp");
        fs::create_directories(build / "lib" / "libgcc");
        fs::create_directories(build / "lib" / "libstdc++");
        write_file_text(build / "game.ipa", "ipa");
        write_file_text(build / "dylibs" / "libgcc_s.1.dylib", "dylib");
        write_file_text(dir / "outside.dylib", "dylib");
    }
    // Goes through the file both ways, so the result is what the rewrite left on disk and not a
    // value in memory. The check is EXPECT_TRUE because ASSERT_TRUE returns without a value and
    // can't be used in a function that returns json.
    json fixed(const json& before) {
        write_file_text(list, before.dump(2));
        Status done = fix_image_paths(build);
        EXPECT_TRUE(done) << done.error();
        return json::parse(read_file_text(list.string()));
    }
};

TEST_F(ImageList, PathsInsideTheBuildFolderBecomeRelative) {
    const std::string b = build.string();
    struct Case {
        json value, rewritten;
    } cases[] = {
        {"game.ipa", "game.ipa"},
        {"lib/libgcc", "lib/libgcc"},
        {".", ""},
        {b, ""},
        {b + "/lib/libstdc++", "lib/libstdc++"},
        {b + "//lib/./libstdc++/", "lib/libstdc++"},
        {b + "/dylibs/../dylibs/libgcc_s.1.dylib", "dylibs/libgcc_s.1.dylib"},
        {"./dylibs/libgcc_s.1.dylib", "dylibs/libgcc_s.1.dylib"},
        {b + "/lib/not-there-yet", "lib/not-there-yet"},  // not canonical, but inside
        {"lib/missing", "lib/missing"},                   // relative and missing: as written
        {"../outside.dylib", "../outside.dylib"},
        {(dir / "outside.dylib").string(), (dir / "outside.dylib").string()},
        {b + "-other/lib", b + "-other/lib"},  // a folder whose name only begins like it
        {"/usr/lib", "/usr/lib"},
        {nullptr, nullptr},
        {7, 7},
        {json::array({"game.ipa"}), json::array({"game.ipa"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // One value goes under both keys, so "path" and "dir" are held to the same rule: b +
        // "//lib/./libstdc++/" must come back as "lib/libstdc++" from each. The innermost pairs
        // make an object, and json::array puts it in a list of one.
        const json after = fixed(json::array({{{"base", nullptr}, {"dir", c.value}, {"path", c.value}}}));
        EXPECT_EQ(after[0]["path"], c.rewritten);
        EXPECT_EQ(after[0]["dir"], c.rewritten);
    }
}

TEST_F(ImageList, OtherValuesKeyOrderAndLayoutStay) {
    const std::string b = build.string();
    const json before = json::parse(R"([
        {"path": ")" + b + R"(/game.ipa", "zeta": 1, "base": null, "dir": ")" + b + R"("},
        {"dir": "lib/libgcc", "base": "0x700000", "path": "dylibs/libgcc_s.1.dylib", "extra": {"path": "/x"}},
        "not an object", 12, [], {}
    ])");
    // dump() without an argument writes a single line, so the two-space layout expected below is
    // the rewrite's own.
    write_file_text(list, before.dump());
    ASSERT_TRUE(fix_image_paths(build));
    EXPECT_EQ(read_file_text(list.string()), R"([
  {
    "path": "game.ipa",
    "zeta": 1,
    "base": null,
    "dir": ""
  },
  {
    "dir": "lib/libgcc",
    "base": "0x700000",
    "path": "dylibs/libgcc_s.1.dylib",
    "extra": {
      "path": "/x"
    }
  },
  "not an object",
  12,
  [],
  {}
])");
    EXPECT_FALSE(fs::exists(list.string() + ".tmp"));
}

TEST_F(ImageList, ABackslashBelongsToTheName) {
    // On POSIX a backslash is an ordinary character of a file name. Taken as a separator, it would
    // split this one name into a folder and a file.
    write_file_text(build / "we\\ird.dylib", "dylib");
    fs::create_directories(build / "lib" / "a\\b");
    const json after = fixed(json::array(
        {{{"path", (build / "we\\ird.dylib").string()}, {"dir", (build / "lib" / "a\\b").string()}}}));
    EXPECT_EQ(after[0]["path"], "we\\ird.dylib");
    EXPECT_EQ(after[0]["dir"], "lib/a\\b");
}

TEST_F(ImageList, FailuresLeaveTheFileAsItWas) {
    struct Case {
        std::string contents, message;
    } cases[] = {
        {R"({"path": "game.ipa"})", "images.json: not a list"},
        {"\"text\"", "images.json: not a list"},
        {"[{\"path\": ", list.string() + ": [json.exception.parse_error.101]"},
        {"[\"\xff\"]", list.string() + ": stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        write_file_text(list, c.contents);
        Status done = fix_image_paths(build);
        ASSERT_FALSE(done);
        // Only the start is compared, since the JSON library adds position and detail after its
        // error number.
        EXPECT_THAT(done.error(), StartsWith(c.message));
        EXPECT_EQ(read_file_text(list.string()), c.contents);
    }
    fs::remove(list);
    Status done = fix_image_paths(build);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), list.string() + ": No such file or directory");
}

TEST_F(ImageList, AWriteCutShortLeavesTheFileUnchanged) {
    // A file-size limit makes the rewrite's write fail part-way, as a full
    // disk would. Run in a child process so the limit stays there.
    const std::string before =
        json::array({{{"base", nullptr}, {"dir", build.string() + "/lib/libgcc"}, {"path", "game.ipa"}}}).dump(2);
    write_file_text(list, before);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through the pipe and leaves by _exit, so neither the fixture's destructors
    // nor the test runner's exit code run a second time in it. SIGXFSZ would end the process by
    // default; ignored, it lets write fail with EFBIG, the "File too large" expected below.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes is less than the rewritten list takes. The limit counts for regular files
        // only, so a longer message still gets through the pipe.
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Status done = fix_image_paths(build);
        const std::string message = done ? "ok" : done.error();
        (void)!::write(report[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    // read returns 0 only once no write end is open, which is why the parent closes its own before
    // this loop.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(message, list.string() + ": File too large");
    EXPECT_EQ(read_file_text(list.string()), before);
    EXPECT_FALSE(fs::exists(list.string() + ".tmp"));
}

}  // namespace
}  // namespace qvx
