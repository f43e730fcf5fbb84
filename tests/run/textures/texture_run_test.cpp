// Textures in whole runs: the fixture game tests/fixtures/textures/texture_game.m
// uploads four images of known bytes and draws the first over its whole frame,
// translated and run headless under qvx-run. Its dumps carry the names Python
// computes from the game's source and hold the uploaded pixels; a file in
// textures/load under the drawn image's key shows in the screenshot; and an
// image put into the texture list (through the test's own list) is upscaled
// in the background by the stand-in upscaler into textures/load for the next
// start, leaving the player's textures/dump as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kSource = std::string(QVX_SOURCE_DIR) + "/tests/fixtures/textures/texture_game.m";
const std::string kImages = std::string(QVX_SOURCE_DIR) + "/tests/run/textures/texture_game_images.py";
const std::string kTools = std::string(QVX_SOURCE_DIR) + "/tests/tools";

// texture_game_images.py: "<array> <line>" per line, keyed by the array.
std::map<std::string, std::string> images(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {QVX_PYTHON3, kImages, kSource};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessRun run = run_process(argv);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::map<std::string, std::string> lines;
    for (const std::string& line : split_lines(run.out)) {
        const size_t space = line.find(' ');
        std::string& seen = lines[line.substr(0, space)];
        seen += (seen.empty() ? "" : "\n") + line.substr(space + 1);
    }
    return lines;
}

// The file name a dump of the array's image gets (the first line of its entry).
std::string file_of(const std::map<std::string, std::string>& lines, const std::string& array) {
    const std::string& entry = lines.at(array);
    return entry.substr(0, entry.find('\n'));
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

using Rgb = std::array<int, 3>;

bool near(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
}

class TextureRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(build.ok) << build.log;
        // One build serves every run: each starts from no textures and no shot.
        fs::remove_all(textures);
        fs::remove_all(build.folder / "out");
        fs::create_directories(build.folder / "out");
    }
    // The 480 x 320 window's screenshot; its pixels read -1 where the file falls short.
    Bmp screenshot() {
        Bmp bmp = read_bmp((build.folder / "out" / "frame.bmp").string());
        EXPECT_EQ(bmp.bytes.size(), 54u + 480u * 320u * 3u);
        return bmp;
    }

    const GuestBuild& build = build_guest_game(fixture_path("texture_game.ipa"));
    const fs::path textures = build.folder / "textures";
    const std::vector<std::string> shot = {"--no-shortcut", "--windowed", "--scale=1", "--screenshot=out/frame.bmp"};
    const std::map<std::string, std::string> window = {{"QVX_WINDOW", "480x320"}};
};

TEST_F(TextureRun, DumpsCarryTheKeysPythonComputesAndTheUploadedPixels) {
    std::vector<std::string> options = shot;
    options.insert(options.end(), {"--frames=2", "--dump-textures"});
    const GuestRun run = run_guest_game(build, options, window);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(split_lines(run.out), Contains("NSLog: uploaded, error 0")) << run.out;
    EXPECT_THAT(run.out, HasSubstr("textures: saving 2D images to ")) << run.out;

    const fs::path dump = textures / "dump";
    const auto lines = images({"--dump", dump.string()});
    std::set<std::string> want;
    for (const char* array : {"quad", "ramp", "stripes", "listed"}) {
        SCOPED_TRACE(array);
        want.insert(file_of(lines, array));
        EXPECT_EQ(lines.at(array), file_of(lines, array) + "\npixels equal");
    }
    EXPECT_EQ(names_in(dump), want);  // each once, nothing else

    // The drawn image unreplaced: its four colours, a quarter of the window each.
    const Bmp bmp = screenshot();
    const std::vector<Rgb> colours = {{230, 20, 20}, {20, 20, 230}, {240, 200, 10}, {250, 250, 250}};
    std::set<size_t> seen;
    for (const auto& [x, y] : {std::pair{120, 80}, {360, 80}, {120, 240}, {360, 240}}) {
        const Rgb got = bmp.rgb(x, y);
        const auto found = std::find_if(colours.begin(), colours.end(), [&](const Rgb& c) { return near(c, got); });
        EXPECT_NE(found, colours.end()) << x << ", " << y << ": " << got[0] << " " << got[1] << " " << got[2];
        seen.insert(size_t(found - colours.begin()));
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(TextureRun, AFileInLoadUnderTheDrawnImagesKeyShowsInTheScreenshot) {
    const auto lines = images();
    const std::string quad = file_of(lines, "quad");
    // An 8 x 8 teal picture, larger than the game's 2 x 2: texture coordinates are normalised.
    fs::create_directories(textures / "load");
    const ProcessRun made = run_process(
        {QVX_PYTHON3, "-c",
         "import sys; from PIL import Image; Image.new('RGBA', (8, 8), (0, 200, 120, 255)).save(sys.argv[1])",
         (textures / "load" / quad).string()});
    ASSERT_EQ(made.code, 0) << made.err;

    std::vector<std::string> options = shot;
    options.push_back("--frames=2");
    const GuestRun run = run_guest_game(build, options, window);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(split_lines(run.out), Contains(fmt::format("textures: 1 replacements in {}", (textures / "load").string())))
        << run.out;

    const Bmp bmp = screenshot();
    int other = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x)
            if (!under_idle_menu_overlay(x + 0.5, y + 0.5) && !near(bmp.rgb(x, y), {0, 200, 120})) ++other;
    EXPECT_EQ(other, 0) << "pixels not of the replacement's colour";
}

TEST_F(TextureRun, AListedImageIsUpscaledInTheBackgroundIntoLoadAndTheDumpStays) {
    const auto lines = images();
    const std::string listed = file_of(lines, "listed");
    const std::string key = listed.substr(0, 16);
    // A finished preparation that found the upscaler working; the player's
    // dump of the listed image from an earlier run.
    fs::create_directories(textures / "dump");
    write_file_text(textures / "upscaled-all.txt", "textures: 4 images\n");
    const std::string own_dump = "the player's own dump of this image";
    write_file_text(textures / "dump" / listed, own_dump);
    const fs::path list = build.folder / "out" / "list.txt";
    write_file_text(list, "# the test's list\r\n" + key + " ui     the fixture's 8 x 8 pattern\r\n");
    const fs::path log = build.folder / "out" / "upscaler.log";

    // Thirty frames at 30 a second leave the stand-in upscaler room on a busy machine.
    const GuestRun run = run_guest_program(LISTED_QVX_RUN, build, {"--no-shortcut", "--windowed", "--frames=30"},
                                           {{"QVX_TEST_TEXTURE_LIST", list.string()},
                                            {"QVX_REALESRGAN", kTools},
                                            {"QVX_FAKE_ESRGAN_LOG", log.string()}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> out = split_lines(run.out);
    EXPECT_THAT(out, Contains("textures: the port enlarges 1 2D images itself (--upscale=off: as the game drew them)"))
        << run.out;
    EXPECT_THAT(out, Contains(fmt::format("textures: upscaled {} for the next start", listed))) << run.out;

    // A ui image keeps its name; the upscaler ran once, with the ui model.
    EXPECT_EQ(names_in(textures / "load"), std::set<std::string>{listed});
    EXPECT_EQ(images({"--upscaled", (textures / "load" / listed).string()}).at("upscaled"), "equal");
    const std::vector<std::string> ran = split_lines(read_file_text(log.string()));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_THAT(ran[0], HasSubstr("\t-n\trealesrgan-x4plus-anime\t-s\t4\t-f\tpng"));
    // The player's dump byte for byte, and no file of the upscaler's work left.
    EXPECT_EQ(read_file_text((textures / "dump" / listed).string()), own_dump);
    EXPECT_EQ(names_in(textures / "dump"), std::set<std::string>{listed});
    EXPECT_TRUE(names_in(textures / "upscaling").empty());

    // The next start takes the result as the image's replacement.
    const GuestRun next = run_guest_game(build, {"--no-shortcut", "--windowed", "--frames=1"});
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_THAT(split_lines(next.out),
                Contains(fmt::format("textures: 1 replacements in {}", (textures / "load").string())))
        << next.out;
}

}  // namespace
