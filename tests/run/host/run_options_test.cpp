// The command line of qvx-run: every option's reading rule and removal form,
// the derived settings, the build folder and its fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host/run_options.h"
#include "test_support.h"

namespace {

using qvx::RunOptions;
namespace fs = std::filesystem;

// One command line and the checks its row makes. The check gets the whole RunOptions, so a row can
// also look at settings that another option derives and at those that must stay as they were.
struct Case {
    std::vector<std::string> args;  // after the program's path
    std::function<void(const RunOptions&)> check;
};

// Puts the program's path in front as element 0, the way argv has it. A failed read is recorded as
// a test failure and gives default options, so the caller's checks still run and no error result
// is dereferenced.
RunOptions read(const std::vector<std::string>& args, const std::string& program = "/opt/q/bin/qvx-run") {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // The empty second argument is the path the build folder's fallback climbs from. With nothing
    // to climb, the folder stays as given and rows can compare plain names.
    auto read = qvx::read_run_options(all, "");
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : RunOptions{};
}

TEST(RunOptions, TableOfCommandLines) {
    // The short rows pin the number rules. --fps steps down to a supported rate: 39 gives 20, 59
    // gives 40, 1000 gives 60. --scale is clamped to 1 to 8, so -3 gives 1 and 12 gives 8. One
    // leading plus is accepted, while "+-3" and "--3" leave the scale unset.
    const std::vector<Case> cases = {
        {{}, [](const RunOptions& o) {
             EXPECT_EQ(o.build_folder, "build");
             EXPECT_EQ(o.settings.fps_setting, 60u);
             EXPECT_EQ(o.settings.player_number, 1u);
             EXPECT_FALSE(o.settings.windowed_mode);
             EXPECT_FALSE(o.settings.controller_index);
             EXPECT_FALSE(o.settings.render_scale);
             // The default is the largest 64-bit value, which is also what an unreadable
             // --coverage-from leaves.
             EXPECT_EQ(o.settings.coverage_from_frame, ~uint64_t{0});
             EXPECT_TRUE(o.shortcut_allowed);
             EXPECT_FALSE(o.strict);
             EXPECT_TRUE(o.enlarge_textures && o.replace_textures && !o.dump_textures);
         }},
        {{"game", "--mute"}, [](const RunOptions& o) { EXPECT_EQ(o.build_folder, "game"); EXPECT_TRUE(o.mute); }},
        {{"--mute", "game", "ignored"}, [](const RunOptions& o) { EXPECT_EQ(o.build_folder, "game"); EXPECT_TRUE(o.mute); }},
        {{"--fps=0"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 20u); }},
        {{"--fps=39"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 20u); }},
        {{"--fps=40"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 40u); }},
        {{"--fps=59"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 40u); }},
        {{"--fps=1000"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 60u); }},
        {{"--fps=-5", "--fps=+40"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.fps_setting, 40u); }},
        {{"--fps=99999999999", "--fps=4 0"}, [](const RunOptions& o) {
             // 99999999999 does not fit in 32 bits and "4 0" has a space inside. After both the
             // rate is the one it has without any option, and neither argument is taken for the
             // build folder.
             EXPECT_EQ(o.settings.fps_setting, 60u);
             EXPECT_EQ(o.build_folder, "build");
         }},
        {{"--scale=0"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 1); }},
        {{"--scale=-3"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 1); }},
        {{"--scale=12"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 8); }},
        {{"--scale=+3"}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 3); }},
        {{"--scale=+-3", "--scale=--3"}, [](const RunOptions& o) { EXPECT_FALSE(o.settings.render_scale); }},
        {{"--player=0"}, [](const RunOptions& o) {
             // Player 0 is raised to 1. Naming a player also turns windowed mode on and picks the
             // controller one below the player's number, here 0.
             EXPECT_EQ(o.settings.player_number, 1u);
             EXPECT_TRUE(o.settings.windowed_mode);
             EXPECT_EQ(o.settings.controller_index, 0u);
         }},
        {{"--player=two"}, [](const RunOptions& o) {
             // A word instead of a number still counts as --player being given: the number stays
             // 1, but the window and the controller are derived all the same.
             EXPECT_EQ(o.settings.player_number, 1u);
             EXPECT_TRUE(o.settings.windowed_mode);
             EXPECT_EQ(o.settings.controller_index, 0u);
         }},
        {{"--player=2"}, [](const RunOptions& o) {
             EXPECT_EQ(o.settings.player_number, 2u);
             EXPECT_EQ(o.settings.controller_index, 1u);
         }},
        {{"--player=2", "--controller=0"}, [](const RunOptions& o) { EXPECT_FALSE(o.settings.controller_index); }},
        {{"--controller=3"}, [](const RunOptions& o) {
             // --controller counts from 1 and the index from 0, so 3 becomes 2. Unlike --player it
             // leaves windowed mode alone. In the row above, 0 means no controller and beats the
             // index that --player=2 would derive.
             EXPECT_EQ(o.settings.controller_index, 2u);
             EXPECT_FALSE(o.settings.windowed_mode);
         }},
        {{"--gk-peer=someone", "--controller=x"}, [](const RunOptions& o) {
             EXPECT_EQ(o.build_folder, "build");
             EXPECT_FALSE(o.settings.controller_index);
         }},
        {{"--watchdog=soon", "--watchdog=30"}, [](const RunOptions& o) { EXPECT_EQ(o.watchdog_seconds, 30u); }},
        {{"--coverage-from=soon", "--coverage-from=30"},
         [](const RunOptions& o) { EXPECT_EQ(o.settings.coverage_from_frame, ~uint64_t{0}); }},
        {{"--coverage=cov.txt", "--coverage-from=7", "--coverage", "--coveragex"}, [](const RunOptions& o) {
             // The bare --coverage and the misspelt --coveragex are dropped as well: neither
             // changes the file, and neither becomes the build folder.
             EXPECT_EQ(o.settings.coverage_file, fs::path("cov.txt"));
             EXPECT_EQ(o.settings.coverage_from_frame, 7u);
             EXPECT_EQ(o.build_folder, "build");
         }},
        {{"--frames=+100"}, [](const RunOptions& o) {
             // A frame limit brings two derived settings with it: the run is windowed and makes no
             // shortcut.
             EXPECT_EQ(o.frame_limit, 100u);
             EXPECT_TRUE(o.settings.windowed_mode);
             EXPECT_FALSE(o.shortcut_allowed);
         }},
        {{"--frames=many"}, [](const RunOptions& o) {
             // The derived settings hang on a limit that was read, not on the option being there,
             // so "many" changes nothing. --player=two differs in this.
             EXPECT_FALSE(o.frame_limit);
             EXPECT_FALSE(o.settings.windowed_mode);
             EXPECT_TRUE(o.shortcut_allowed);
         }},
        {{"--screenshot="}, [](const RunOptions& o) {
             // An empty value still counts as a screenshot request, which is why the shortcut is
             // off although the path is empty.
             EXPECT_EQ(o.screenshot, fs::path(""));
             EXPECT_FALSE(o.shortcut_allowed);
         }},
        {{"--no-shortcut", "--windowed", "--no-movies"}, [](const RunOptions& o) {
             EXPECT_FALSE(o.shortcut_allowed);
             EXPECT_TRUE(o.settings.windowed_mode);
             EXPECT_TRUE(o.no_movies);
         }},
        {{"--home=a", "--home=b", "--import-save=s1", "--import-save=s2", "--realesrgan=r1", "--realesrgan=r2"},
         [](const RunOptions& o) {
             // When one of these options is repeated, the first one wins. The --watchdog row above
             // shows the other rule, where an unreadable "soon" gives way to the 30 after it;
             // --coverage-from stays with its unreadable first value.
             EXPECT_EQ(o.home, fs::path("a"));
             EXPECT_EQ(o.import_save, fs::path("s1"));
             EXPECT_EQ(o.realesrgan, "r1");
         }},
        {{"--dump=garbage"}, [](const RunOptions& o) { EXPECT_FALSE(o.settings.dump_request); }},
        {{"--dump=300:C:\\dumps\\mem.bin", "--dump=1:other"}, [](const RunOptions& o) {
             // Stops this row before the request is dereferenced. The split is at the first colon,
             // so the one after the drive letter stays in the file name, and the second --dump is
             // not used.
             ASSERT_TRUE(o.settings.dump_request);
             EXPECT_EQ(o.settings.dump_request->frame, 300u);
             EXPECT_EQ(o.settings.dump_request->file, fs::path("C:\\dumps\\mem.bin"));
         }},
        {{"--shots=100,200"}, [](const RunOptions& o) { EXPECT_EQ(o.shot_list, (std::vector<uint64_t>{100, 200})); }},
        {{"--shots=100, 200"}, [](const RunOptions& o) { EXPECT_EQ(o.shot_list, (std::vector<uint64_t>{100})); }},
        {{"--shots=10,20,x,30"}, [](const RunOptions& o) { EXPECT_EQ(o.shot_list, (std::vector<uint64_t>{10, 20})); }},
        {{"--shots="}, [](const RunOptions& o) { EXPECT_TRUE(o.shot_list.empty()); }},
        {{"--upscale=on", "--textures=hd"}, [](const RunOptions& o) {
             EXPECT_TRUE(o.enlarge_textures && o.replace_textures && !o.textures_original);
             EXPECT_EQ(o.build_folder, "build");
         }},
        {{"--upscale=off"}, [](const RunOptions& o) { EXPECT_TRUE(!o.enlarge_textures && o.replace_textures); }},
        {{"--textures=original", "--upscale=off", "--dump-textures"}, [](const RunOptions& o) {
             // --textures=original turns replacement off and sets its own flag; enlarging is off
             // only because of --upscale=off.
             EXPECT_TRUE(!o.enlarge_textures && !o.replace_textures && o.textures_original && o.dump_textures);
         }},
        {{"--extract-textures", "--prepare-textures", "--strict"},
         [](const RunOptions& o) { EXPECT_TRUE(o.extract_textures && o.prepare_textures && o.strict); }},
        // Options followed by "=" match no removal form; a misspelt one is the folder.
        {{"--mute=1", "--windowed=yes"}, [](const RunOptions& o) {
             EXPECT_EQ(o.build_folder, "--mute=1");
             EXPECT_FALSE(o.mute);
             EXPECT_FALSE(o.settings.windowed_mode);
         }},
        {{"--frame=5", "game"}, [](const RunOptions& o) { EXPECT_EQ(o.build_folder, "--frame=5"); }},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        // All rows run in one test, so the trace carries the command line that a failing check
        // belongs to.
        SCOPED_TRACE("qvx-run" + shown);
        c.check(read(c.args));
    }
}

// Element 0 is the program's path and must be skipped both when looking for --strict and when
// choosing the folder. The last line shows that the same word counts once it stands after the
// path.
TEST(RunOptions, StrictIsNeverReadFromTheProgramPath) {
    EXPECT_FALSE(read({}, "--strict").strict);
    EXPECT_EQ(read({}, "--strict").build_folder, "build");
    EXPECT_TRUE(read({"--strict"}, "--strict").strict);
}

TEST(RunOptions, DumpFrameThatIsNotANumberStops) {
    // An empty number, a letter, and a number beyond 64 bits. With a colon present a bad frame is
    // an error, whereas "garbage" without one only leaves the request unset.
    for (const std::string arg : {"--dump=:f.bin", "--dump=x:f.bin", "--dump=99999999999999999999:f.bin"}) {
        auto read = qvx::read_run_options({"qvx-run", arg}, "");
        ASSERT_FALSE(read.ok()) << arg;
        EXPECT_TRUE(read.error().starts_with("--dump=FRAME:FILE: ")) << read.error();
    }
}

TEST(RunOptions, BuildFolderFallsBackThreeLevelsAboveTheProgram) {
    const fs::path root = qvx::testing::unique_temp_dir("qvx-run-fallback");
    const std::string name = root.filename().string() + "-build";  // not below the current folder
    fs::create_directories(root / "X" / name / "recomp");
    std::ofstream(root / "X" / name / "recomp" / "images.json") << "[]";
    // The folders A and B are never created, so the climb works on the path's text: from qvx-run
    // over B and A to X, where the named build folder lies.
    const fs::path program = root / "X" / "A" / "B" / "qvx-run";

    EXPECT_EQ(qvx::build_folder_fallback(name, program), root / "X" / name);
    EXPECT_EQ(qvx::build_folder_fallback("elsewhere", program), "elsewhere");
    // These three program paths are empty or too short to climb three levels, so the folder comes
    // back unchanged.
    EXPECT_EQ(qvx::build_folder_fallback(name, ""), name);
    EXPECT_EQ(qvx::build_folder_fallback(name, "/qvx-run"), name);
    EXPECT_EQ(qvx::build_folder_fallback(name, "B/qvx-run"), name);
    // An absolute folder is never replaced.
    const fs::path absolute = root / "absent";
    EXPECT_EQ(qvx::build_folder_fallback(absolute, program), absolute);
    // The fallback climbs from the second argument, not from element 0, which is a bare name here.
    auto read = qvx::read_run_options({"qvx-run", name}, program);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->build_folder, root / "X" / name);
    fs::remove_all(root);
}

}  // namespace
