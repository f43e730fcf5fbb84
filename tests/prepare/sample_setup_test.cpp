// The whole setup with the real programs of the sample release on the
// sample game: the check refusing it, the run on a game.ipa already in the
// build folder, a second run keeping the library, and a headless run of the
// build folder afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "test_support.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using qvx::testing::ProcessRun;
using qvx::testing::read_file_text;
using qvx::testing::split_lines;
using qvx::testing::TempDir;

const fs::path kRelease = QVX_SAMPLE_RELEASE_DIR;
const fs::path kSampleIpa = fs::path(QVX_FIXTURE_DIR) / "sample.ipa";

std::vector<std::string> progress_of(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(out))
        if (line.starts_with("progress ")) lines.push_back(line);
    return lines;
}

class SampleSetup : public ::testing::Test {
protected:
    TempDir dir{"sample-setup"};
    fs::path out = dir / "out";
    std::map<std::string, std::string> env = {
        {"HOME", (dir / "home").string()},          {"XDG_DATA_HOME", (dir / "xdg/data").string()},
        {"XDG_CONFIG_HOME", (dir / "xdg/config").string()}, {"XDG_CACHE_HOME", (dir / "xdg/cache").string()},
        {"SDL_VIDEODRIVER", "offscreen"},          {"SDL_AUDIODRIVER", "dummy"},
    };

    ProcessRun prepare(std::vector<std::string> args) {
        args.insert(args.begin(), (kRelease / "qvx-prepare").string());
        return qvx::testing::run_process(args, dir.path(), env, {0, 240});
    }
};

TEST_F(SampleSetup, SetsUpTheSampleAndRunsIt) {
    // The sample is not the game the port supports: the check says so.
    ProcessRun refused = prepare({"--ipa=" + kSampleIpa.string(), "--out=" + out.string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, StartsWith(fmt::format("setup failed: {}: this isn't the unedited game the port needs "
                                                    "(version 1.04.10, Grimsworth 4 for iOS)",
                                                    kSampleIpa.string())));
    EXPECT_FALSE(fs::exists(out / "game.ipa"));

    // A game.ipa already in the build folder is taken as it is.
    fs::copy_file(kSampleIpa, out / "game.ipa");
    ProcessRun first = prepare({"--out=" + out.string(), "--jobs=3"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::vector<std::string> progress = progress_of(first.out);
    ASSERT_GE(progress.size(), 12u) << first.out;
    EXPECT_THAT(std::vector<std::string>(progress.begin(), progress.begin() + 7),
                ElementsAre("progress 0.000 Checking your copy of the game", "progress 0.020 Mapping the game's code",
                            "progress 0.060 Mapping libgcc_s.1.dylib", "progress 0.080 Mapping libstdc++.6.0.9.dylib",
                            "progress 0.100 Mapping libsqlite3.dylib", "progress 0.120 Recompiling the game to C",
                            "progress 0.250 Compiling the game (this takes a few minutes)"));
    // Fractions never go back but where compile workers finish side by side.
    size_t i = 7;
    while (i < progress.size() && progress[i].find("Compiling the game (") != std::string::npos) ++i;
    EXPECT_GT(i, 7u);
    ASSERT_LT(i + 1, progress.size());
    EXPECT_EQ(progress[i - 1].substr(0, 14), "progress 0.800");
    EXPECT_EQ(progress[i], "progress 0.810 Linking");
    EXPECT_EQ(progress[i + 1], "progress 0.820 Upscaling all the game's images");
    EXPECT_EQ(progress.back(), "progress 1.000 Done");
    const fs::path canonical = fs::canonical(out);
    EXPECT_EQ(split_lines(first.out).back(), fmt::format("set up: {}/rc_game.dll", canonical.string()));

    const std::vector<std::string> log = split_lines(read_file_text((out / "prepare.log").string()));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), fmt::format("qvx-prepare 0.1.0 --out={} --jobs=3", out.string()));
    EXPECT_EQ(log.back(), fmt::format("set up: {}/rc_game.dll", canonical.string()));
    EXPECT_EQ(read_file_text((out / "rc_game.version").string()), "qvx-prepare 0.1.0");
    EXPECT_TRUE(fs::is_regular_file(out / "textures/upscaled-all.txt"));
    EXPECT_FALSE(fs::exists(out / "obj"));
    const std::string images = read_file_text((out / "recomp/images.json").string());
    EXPECT_THAT(images, HasSubstr("\"path\": \"game.ipa\""));
    EXPECT_THAT(images, HasSubstr("\"path\": \"dylibs/libgcc_s.1.dylib\""));
    EXPECT_THAT(images, ::testing::Not(HasSubstr(canonical.string())));

    // A second run keeps the library and starts at 0.820.
    const auto built = fs::last_write_time(out / "rc_game.dll");
    ProcessRun second = prepare({"--out=" + out.string()});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(split_lines(second.out).front(),
              fmt::format("{}/rc_game.dll was built by this release: keeping it", canonical.string()));
    EXPECT_EQ(progress_of(second.out).front(), "progress 0.820 Upscaling all the game's images");
    EXPECT_EQ(fs::last_write_time(out / "rc_game.dll"), built);

    // The build folder runs, moved elsewhere: its image list is relative.
    const fs::path moved = dir / "moved";
    fs::rename(out, moved);
    const fs::path shot = dir / "sample.bmp";
    ProcessRun run = qvx::testing::run_process(
        {(kRelease / "qvx-run").string(), moved.string(), "--frames=10", "--screenshot=" + shot.string()}, dir.path(),
        env, {0, 120});
    EXPECT_NE(run.code, -1) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, ::testing::Not(HasSubstr("could not load")));
}

}  // namespace
}  // namespace qvx
