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
// The PNG names of the sample's two archive pictures, 32 x 32 and 128 x 128.
const std::vector<std::string> kPictures = split_lines(read_file_text(QVX_FIXTURE_DIR "/sample-data/Acv_Tex.txt"));

// Width and height from a PNG's header; 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
    const std::vector<uint8_t> bytes = qvx::testing::read_file_bytes(path.string());
    if (bytes.size() < 24) return {0, 0};
    auto be = [&](size_t at) { return uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
    return {be(16), be(20)};
}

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
    // Without an upscaler only the small picture is prepared, as a sharp copy.
    ASSERT_EQ(kPictures.size(), 2u);
    const fs::path load = out / "textures/load";
    const std::string small_sharp = kPictures[0].substr(0, kPictures[0].size() - 4) + ".sharp.png";
    EXPECT_EQ(png_size(load / small_sharp), std::make_pair(32u, 32u));
    EXPECT_FALSE(fs::exists(load / kPictures[1]));

    // A second run keeps the library and starts at 0.820; with the stand-in
    // upscaler it upscales the large picture too.
    const auto built = fs::last_write_time(out / "rc_game.dll");
    env["QVX_REALESRGAN"] = QVX_TEST_TOOLS_DIR;
    ProcessRun second = prepare({"--out=" + out.string()});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(split_lines(second.out).front(),
              fmt::format("{}/rc_game.dll was built by this release: keeping it", canonical.string()));
    EXPECT_EQ(progress_of(second.out).front(), "progress 0.820 Upscaling all the game's images");
    EXPECT_EQ(fs::last_write_time(out / "rc_game.dll"), built);
    EXPECT_EQ(png_size(load / kPictures[1]), std::make_pair(512u, 512u));
    EXPECT_EQ(progress_of(second.out).back(), "progress 1.000 Done");

    // The build folder runs, moved elsewhere: its image list is relative.
    const fs::path moved = dir / "moved";
    fs::rename(out, moved);
    const fs::path shot = dir / "sample.bmp";
    ProcessRun run = qvx::testing::run_process(
        {(kRelease / "qvx-run").string(), moved.string(), "--frames=10", "--screenshot=" + shot.string()}, dir.path(),
        env, {0, 120});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, ::testing::Not(HasSubstr("could not load")));
    // The sample presents each step, so the run ends at its frame limit
    // with the screenshot of that frame.
    EXPECT_THAT(run.out, HasSubstr(fmt::format("saved frame 10 to {}", shot.string()))) << run.out;
    EXPECT_TRUE(fs::is_regular_file(shot)) << run.out;
}

}  // namespace
}  // namespace qvx
