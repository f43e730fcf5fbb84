// qvx-run itself: start-up sets up the textures of the build folder and
// prints their lines before anything of the game is loaded.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Opening and closing the stream leaves a file of zero bytes. That is enough here: the counts
// expected below rest on the file names, not on readable images.
void touch(const fs::path& path) { std::ofstream(path, std::ios::binary); }

TEST(TexturesStartUp, DumpReplacementsAndTheBuiltInListAreAnnounced) {
    qvx::testing::TempFolder build;
    const fs::path load = fs::path(build.path) / "textures" / "load";
    fs::create_directories(load);
    // Five files, one replacement expected. Three names carry the key 0169ab790b4b0714, in either
    // letter case and with or without a size, and count once; "abc.png" is too short for a key and
    // the last name ends in a z, which is no hex digit.
    for (const char* name : {"0169ab790b4b0714.png", "0169ab790b4b0714_128x128.png",
                             "0169AB790B4B0714_64x64.PNG", "abc.png", "0169ab790b4b071z.png"})
        touch(load / name);
    // With the library in place the run gets past the texture set-up, so the "game code" line can
    // be checked as the one that follows it.
    fs::copy_file(HOST_GAME_LIBRARY, fs::path(build.path) / "rc_game.dll");

    const auto run = qvx::testing::run_process({QVX_RUN_EXE, build.path, "--dump-textures"});
    const fs::path dump = fs::path(build.path) / "textures" / "dump";
    // Only the start of the output is compared: these four lines in this order, whatever the run
    // prints later.
    EXPECT_TRUE(run.out.starts_with(
        "textures: saving 2D images to " + dump.string() + "\n" +
        "textures: 1 replacements in " + load.string() + "\n" +
        "textures: the port enlarges 17 2D images itself (--upscale=off: as the game drew them)\n" +
        "game code: " + build.path + "/rc_game.dll\n")) << run.out << run.err;
    EXPECT_TRUE(fs::is_directory(dump));
}

TEST(TexturesStartUp, OptionsTurnTheLinesOff) {
    qvx::testing::TempFolder build;
    const fs::path load = fs::path(build.path) / "textures" / "load";
    fs::create_directories(load);
    touch(load / "dd03c4452c8f1094.png");
    // The --mute row is the control: an option that has nothing to do with textures leaves both
    // lines in place.
    const struct { const char* option; bool replacements, builtin; } cases[] = {
        {"--upscale=off", true, false},
        {"--textures=original", false, false},
        {"--mute", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto run = qvx::testing::run_process({QVX_RUN_EXE, build.path, c.option});
        std::string want;
        if (c.replacements) want += "textures: 1 replacements in " + load.string() + "\n";
        if (c.builtin)
            want += "textures: the port enlarges 17 2D images itself (--upscale=off: as the game drew them)\n";
        // Without a game library the run ends right after the texture set-up.
        EXPECT_EQ(run.out, want);
        EXPECT_EQ(run.code, 1) << run.err;
        // Without --dump-textures the run must not even create the folder.
        EXPECT_FALSE(fs::exists(fs::path(build.path) / "textures" / "dump"));
    }
}

}  // namespace
