// The start-up of qvx-run as a whole program: the images list and its stops,
// the home folder, the two texture jobs that end the run early, and the exit
// codes, on the first whole run's build folder and on folders made here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "guest_run.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvx::testing;
namespace fs = std::filesystem;

// Runs qvx-run as a child process and judges it by its exit code, standard output and standard
// error. Tests that need a complete game get their build from first_build and vary only the
// options they give run_guest_game. Tests of a broken or missing set-up make a folder of their
// own, start the program with run_process and remove the folder afterwards. Several checks look
// for a line that must be absent, such as "loaded ", to show how far the run got before it
// stopped.
const GuestBuild& first_build() {
    return build_guest_game(fixture_path("run_first.ipa"), {{fixture_path("run_first_lib.dylib"), 0x01000000}});
}

// A build folder with the hand-written test game library and the given images list.
fs::path folder_with_images_list(const std::string& list) {
    // The caller removes the folder. The library is only linked in, so removing the folder leaves
    // the real one alone; it has to be there because a missing library ends the run earlier, with
    // code 1.
    const fs::path folder = unique_temp_dir("qvx-run-startup");
    fs::create_symlink(std::string(HOST_TEST_LIBRARIES) + "/game/rc_game.dll", folder / "rc_game.dll");
    fs::create_directories(folder / "recomp");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child process reads it.
    std::ofstream(folder / "recomp" / "images.json") << list;
    return folder;
}

TEST(Startup, ImagesListStops) {
    const std::string game = fixture_path("run_first.ipa");
    struct Case {
        std::string list, message;
    };
    // The cases go from text that does not parse, through wrong shapes, to a well-formed list
    // whose file is absent. In the fifth the first image is valid, so the 1 in the message counts
    // from zero.
    const std::vector<Case> cases = {
        {"[{", "/recomp/images.json: [json.exception.parse_error.101] parse error"},
        {"{\"path\": \"x\"}", "/recomp/images.json: not a JSON array"},
        {"[]", "/recomp/images.json: lists no images"},
        {"[{\"path\": 3}]", "/recomp/images.json: the first image has no \"path\" text"},
        {"[{\"path\": \"" + game + "\"}, {\"base\": \"0x1000000\"}]", "/recomp/images.json: image 1 has no \"path\" text"},
        {"[{\"path\": \"absent.ipa\", \"base\": null, \"dir\": \".\"}]", "/absent.ipa: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const fs::path folder = folder_with_images_list(c.list);
        const ProcessRun run = run_process({QVX_RUN_EXE, folder.string()});
        EXPECT_EQ(run.code, 101);
        EXPECT_TRUE(run.err.starts_with(folder.string() + c.message)) << run.err;
        // One line break means the stop is told in a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_THAT(run.out, Not(HasSubstr("linked: ")));
        fs::remove_all(folder);
    }
}

TEST(Startup, HomeFolders) {
    const GuestBuild& build = first_build();
    const std::string folder = build.folder.string();
    EXPECT_THAT(run_guest_game(build, {"--no-shortcut"}).out, HasSubstr(", home " + folder + "/home\n"));
    // The backslash counts as a separator, and build\home ends up as the default home folder.
    EXPECT_THAT(run_guest_game(build, {"--no-shortcut", "--home=build\\home"}).out, HasSubstr(", home " + folder + "/home\n"));
    EXPECT_THAT(run_guest_game(build, {"--player=2"}).out, HasSubstr(", home " + folder + "/home_p2\n"));
    // A given home wins over the player's own default, so no _p2 is added. It is printed as given,
    // yet the folder appears inside the build folder.
    const GuestRun elsewhere = run_guest_game(build, {"--player=2", "--home=elsewhere/p2"});
    EXPECT_THAT(elsewhere.out, HasSubstr(", home elsewhere/p2\n"));
    EXPECT_THAT(elsewhere.out, Not(HasSubstr("player 1's save")));
    EXPECT_TRUE(fs::is_directory(build.folder / "elsewhere" / "p2" / "Documents"));
}

TEST(Startup, TextureJobsEndTheRunBeforeTheGame) {
    const GuestBuild& build = first_build();
    const std::string line = "textures: saved 0 textures to " + build.folder.string() + "/textures/dump (list: index.txt)\n";
    // With both jobs asked for, the extraction's line is still the last output.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--no-shortcut", "--extract-textures"},
          {"--no-shortcut", "--prepare-textures", "--extract-textures"}}) {
        const GuestRun run = run_guest_game(build, options);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.out.ends_with(line)) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr("loaded ")));
    }
    // The game library comes first: without one, nothing of the textures runs.
    const fs::path empty = unique_temp_dir("qvx-run-nolib");
    const ProcessRun run = run_process({QVX_RUN_EXE, "--prepare-textures"}, empty);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("(the game isn't set up yet: run qvx-prepare)"));
    fs::remove_all(empty);
}

TEST(Startup, FailedSaveImportEndsWithCode1) {
    const GuestBuild& build = first_build();
    // The import is tried before the game is loaded, so a bad path costs no game start.
    const GuestRun run = run_guest_game(build, {"--import-save=" + (build.folder / "no-such-save").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.starts_with("import: ")) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("loaded ")));
}

TEST(Startup, UsageNamesTheExitCodes) {
    const ProcessRun run = run_process({QVX_RUN_EXE, "--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.starts_with("usage: qvx-run [build_folder] [options]\n")) << run.out;
    // The strict whole run ends with this code when a missing function stops main.
    EXPECT_THAT(run.out, HasSubstr("3 the game's _main stopped"));
}

}  // namespace
