// The setup's steps in a test release whose qvx-analyze, qvx-run and C
// compiler are the stand-in child: the progress lines and the children's
// argument lists in order, the log, the keep check, every failure's
// message, and qvx-run's output read to its end whatever it holds.
#include "prepare_main.h"

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fmt/format.h>

#include "fake_child.h"
#include "ipa/fingerprint.h"
#include "prepare_log.h"
#include "test_support.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using qvx::testing::fake_child_program;
using qvx::testing::FakeChild;
using qvx::testing::FakeRun;
using qvx::testing::read_file_text;
using qvx::testing::split_lines;
using qvx::testing::TempDir;
using qvx::testing::write_file_text;

const fs::path kSampleIpa = fs::path(QVX_FIXTURE_DIR) / "sample.ipa";
const fs::path kOtherIpa = fs::path(QVX_FIXTURE_DIR) / "recompile_game.ipa";

// What the stand-ins do by default: recompile writes an image list and one
// source, the link writes its output, qvx-run reports progress and writes
// the marker.
constexpr std::string_view kPlan =
    "when --prepare-textures\n"
    "out progress 0.000 Reading the game's images\n"
    "out textures: 2 images\n"
    "out progress 0.500 Upscaling the game's images (1 of 2)\n"
    "out progress 1.000 Images upscaled\n"
    "err textures: done\n"
    "file textures/upscaled-all.txt all\n"
    "when recompile\n"
    "file recomp/images.json [{\"base\": null, \"dir\": \".\", \"path\": \"game.ipa\"}]\n"
    "file recomp/rc_funcs_0000.c int f;\n"
    "when -shared\n"
    "write-output\n";

// The fractions follow from the steps' shares. Two sources are compiled, the recompiled one and
// the runtime, so compiling goes from 0.250 to 0.800 in halves: 0.250 + 0.550 / 2 = 0.525. What
// qvx-run reports from 0 to 1 is fitted into 0.820 to 1.000, so its 0.500 becomes 0.820 + 0.180 *
// 0.5 = 0.910. A third source in kPlan would change the compile lines.
const std::vector<std::string> kFullProgress = {
    "progress 0.000 Checking your copy of the game",
    "progress 0.020 Mapping the game's code",
    "progress 0.060 Mapping libgcc_s.1.dylib",
    "progress 0.080 Mapping libstdc++.6.0.9.dylib",
    "progress 0.100 Mapping libsqlite3.dylib",
    "progress 0.120 Recompiling the game to C",
    "progress 0.250 Compiling the game (this takes a few minutes)",
    "progress 0.525 Compiling the game (1 of 2)",
    "progress 0.800 Compiling the game (2 of 2)",
    "progress 0.810 Linking",
    "progress 0.820 Upscaling all the game's images",
    "progress 0.820 Reading the game's images",
    "progress 0.910 Upscaling the game's images (1 of 2)",
    "progress 1.000 Images upscaled",
    "progress 1.000 Done",
};
// A run that keeps the library logs just the upscaling and the end, the last five lines above. The
// count has to follow when lines are added to or taken from that part.
const std::vector<std::string> kKeptProgress(kFullProgress.end() - 5, kFullProgress.end());

// Gives 0 after a recorded failure, because an ASSERT can't leave a function that returns a value.
uint64_t fingerprint_of(const fs::path& ipa) {
    auto fingerprint = code_fingerprint(ipa);
    EXPECT_TRUE(fingerprint) << fingerprint.error();
    return fingerprint ? *fingerprint : 0;
}

// A release folder in a temporary folder, in which the analyzer, qvx-run and the compiler are
// links to one fake child program. A plan tells that program what to print, write and return for
// given arguments, and it records its calls. A test sets the plan and the seams, calls run(),
// which goes through run_main in this process, and then looks at the exit code, prepare.log, the
// recorded calls and the build folder. State carries over between the runs of one test: build
// folder, plan and record stay until something changes them.
class PrepareMain : public ::testing::Test {
protected:
    TempDir dir{"setup"};
    fs::path release = dir / "release", build = dir / "out";
    FakeChild fake{dir / "fake"};
    // Members are initialized in the order they are declared, so dir and release have to stand
    // above the ones built from them.
    PrepareSeams seams{release / "qvx-prepare", fingerprint_of(kSampleIpa)};

    void SetUp() override {
        fs::create_directories(release / "clang/bin");
        fs::create_directories(dir / "fake");
        for (const char* name : {"qvx-analyze", "qvx-run", "clang/bin/clang"})
            fs::create_symlink(fake_child_program(), release / name);
        write_file_text(release / "runtime/rc_runtime.c", "/* runtime */\n");
        for (const DylibSpec& lib : kDylibs)
            write_file_text(release / "dylibs" / lib.file_name, fmt::format("{} bytes\n", lib.file_name));
        fake.export_env();
        // The first section that matches a call is the one that counts, so tests put their own
        // section before kPlan to replace a single step.
        fake.plan(kPlan);
    }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "qvx-prepare");
        return run_main(args, seams);
    }
    std::vector<std::string> with_out(std::vector<std::string> args) {
        args.push_back("--out=" + build.string());
        return args;
    }
    // A run starts the log anew, so after a second run this and progress() hold only that run's
    // lines.
    std::vector<std::string> log() { return split_lines(read_file_text((build / "prepare.log").string())); }
    std::vector<std::string> progress() {
        std::vector<std::string> lines;
        for (const std::string& line : log())
            if (line.starts_with("progress ")) lines.push_back(line);
        return lines;
    }
    std::string last_log_line() {
        const std::vector<std::string> lines = log();
        return lines.empty() ? "" : lines.back();
    }
    // The programs run, by their names in the release folder, with their arguments.
    std::vector<std::string> runs() {
        std::vector<std::string> texts;
        for (const FakeRun& run : fake.runs()) {
            std::string text = fs::path(run.program).filename().string();
            for (const std::string& arg : run.args) text += " " + arg;
            texts.push_back(text);
        }
        return texts;
    }
    // Builds the library once so that a test can start from a finished folder. The record is
    // cleared so that runs() then shows only later calls. A failed ASSERT_EQ returns from this
    // helper alone, and the calling test goes on.
    void full_run() {
        ASSERT_EQ(run(with_out({"--ipa=" + kSampleIpa.string(), "--jobs=1"})), 0) << last_log_line();
        clear_record();
    }
    void clear_record() { fs::remove(dir / "fake" / "fake-record"); }
};

TEST_F(PrepareMain, AFullRunGoesThroughEveryStepInOrder) {
    ASSERT_EQ(run(with_out({"--ipa=" + kSampleIpa.string(), "--jobs=1"})), 0) << last_log_line();
    // The first log line repeats the arguments as they were given, while the last one and the
    // children's working folder use the resolved path. The two differ when the temporary folder is
    // reached through a link.
    const fs::path canonical = fs::canonical(build);
    const std::string b = canonical.string();

    EXPECT_THAT(progress(), ElementsAreArray(kFullProgress));
    const std::vector<std::string> lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), fmt::format("qvx-prepare 0.1.0 --ipa={} --jobs=1 --out={}", kSampleIpa.string(),
                                         build.string()));
    EXPECT_EQ(lines.back(), fmt::format("set up: {}/rc_game.dll", b));
    EXPECT_THAT(lines, ::testing::Contains(fmt::format("> {}/qvx-run {} --prepare-textures", release.string(), b)));
    EXPECT_THAT(lines, ::testing::Contains("textures: 2 images"));  // not a progress line: logged only
    EXPECT_THAT(lines, ::testing::Contains("textures: done"));

    const std::string c = (release / "clang/bin/clang").string();
    // The recompile call takes the three lib folders that the calls before it were given, so it
    // has to come after them. The two clang -O2 calls are for rc_funcs_0000.c and rc_runtime.c;
    // their full argument lists aren't checked here.
    EXPECT_THAT(runs(), ElementsAre("qvx-analyze functions game.ipa .",
                                    "qvx-analyze functions dylibs/libgcc_s.1.dylib lib/libgcc --base=0x700000",
                                    "qvx-analyze functions dylibs/libstdc++.6.0.9.dylib lib/libstdc++ --base=0x800000",
                                    "qvx-analyze functions dylibs/libsqlite3.dylib lib/libsqlite3",
                                    "qvx-analyze recompile game.ipa . all --lib=lib/libgcc --lib=lib/libstdc++ "
                                    "--lib=lib/libsqlite3",
                                    ::testing::StartsWith("clang -O2"), ::testing::StartsWith("clang -O2"),
                                    ::testing::StartsWith("clang -shared"),
                                    fmt::format("qvx-run {} --prepare-textures", b)));
    // Relative arguments such as game.ipa and "." make sense only from the build folder, so each
    // child has to be started there.
    for (const FakeRun& run : fake.runs()) EXPECT_EQ(run.cwd, b);

    EXPECT_EQ(read_file_text((canonical / "rc_game.version").string()), "qvx-prepare 0.1.0");
    EXPECT_EQ(read_file_text((canonical / "game.ipa").string()), read_file_text(kSampleIpa.string()));
    for (const DylibSpec& lib : kDylibs)
        EXPECT_EQ(read_file_text((canonical / "dylibs" / lib.file_name).string()),
                  fmt::format("{} bytes\n", lib.file_name));
    // The fake child wrote "dir": "." on one line. The empty "dir" and the indented layout show
    // that the list was rewritten after recompile.
    EXPECT_EQ(read_file_text((canonical / "recomp/images.json").string()),
              "[\n  {\n    \"base\": null,\n    \"dir\": \"\",\n    \"path\": \"game.ipa\"\n  }\n]");
    EXPECT_TRUE(fs::is_regular_file(canonical / "rc_game.dll"));
    EXPECT_FALSE(fs::exists(canonical / "obj"));
    EXPECT_FALSE(fs::exists(canonical / "game.ipa.tmp"));
}

TEST_F(PrepareMain, TheBuildFolderDefaultsToGameInTheReleaseFolder) {
    write_file_text(release / "game" / "game.ipa", read_file_text(kSampleIpa.string()));
    ASSERT_EQ(run({}), 0) << read_file_text((release / "game/prepare.log").string());
    // With no arguments the header still has the blank after the version, so "qvx-prepare 0.1.0 "
    // and its line feed make 19 characters.
    EXPECT_EQ(read_file_text((release / "game/prepare.log").string()).substr(0, 19), "qvx-prepare 0.1.0 \n");
    EXPECT_TRUE(fs::is_regular_file(release / "game/rc_game.dll"));
}

TEST_F(PrepareMain, HelpAnywherePrintsOnlyTheUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--ipa=x.ipa", "-h"}, {"--out=" + build.string(), "--jobs=2", "--help"}}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "usage: qvx-prepare --ipa=<game.ipa> [--out=<folder>] [--jobs=N] [--cc=<compiler>]\n");
    }
    // The log lies in the build folder, so the folder's absence shows that help is answered before
    // logging or any step begins.
    EXPECT_FALSE(fs::exists(build));
    EXPECT_FALSE(fs::exists(release / "game"));
    EXPECT_TRUE(fake.runs().empty());
}

TEST_F(PrepareMain, ASecondRunKeepsTheLibraryAndRedoesTheTextures) {
    full_run();
    const fs::path canonical = fs::canonical(build);
    // Four ways of naming the game already built: no option, the same file outside, an empty
    // --ipa, which counts as none, and the build folder's own copy.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--ipa=" + kSampleIpa.string()}, {"--ipa="},
                                               {"--ipa=" + (canonical / "game.ipa").string()}}) {
        SCOPED_TRACE(args.empty() ? "no --ipa" : args[0]);
        clear_record();
        ASSERT_EQ(run(with_out(args)), 0) << last_log_line();
        EXPECT_THAT(progress(), ElementsAreArray(kKeptProgress));
        EXPECT_THAT(log(), ::testing::Contains(
                               fmt::format("{}/rc_game.dll was built by this release: keeping it", canonical.string())));
        EXPECT_THAT(runs(), ElementsAre(fmt::format("qvx-run {} --prepare-textures", canonical.string())));
    }
}

TEST_F(PrepareMain, TheVersionMarkerDecidesWhetherTheLibraryIsKept) {
    full_run();
    const fs::path version = fs::canonical(build) / "rc_game.version";
    struct Case {
        std::string content;
        bool kept;
    };
    // Blanks and line ends around the text don't count, but the rest has to match exactly: 0.1.1,
    // an empty file or a stray byte leads to a rebuild. Each round writes its own marker over
    // whatever the last one left.
    for (const Case& c : std::vector<Case>{{"qvx-prepare 0.1.0\n", true},
                                           {"  qvx-prepare 0.1.0\r\n", true},
                                           {"qvx-prepare 0.1.1", false},
                                           {"", false},
                                           {"qvx-prepare 0.1.0\xff", false}}) {
        SCOPED_TRACE(c.content);
        write_file_text(version, c.content);
        ASSERT_EQ(run(with_out({})), 0) << last_log_line();
        EXPECT_EQ(progress().front(), c.kept ? kKeptProgress.front() : kFullProgress.front());
        // A rebuild writes the marker anew.
        EXPECT_EQ(read_file_text(version.string()), c.kept ? c.content : "qvx-prepare 0.1.0");
    }
}

TEST_F(PrepareMain, AnotherGameOrAMissingLibraryRebuilds) {
    full_run();
    const fs::path canonical = fs::canonical(build);
    // The second game has to pass the fingerprint check, so that only its difference from the
    // game.ipa in the build folder can cause the rebuild. The marker still names this release.
    seams.expected_fingerprint = fingerprint_of(kOtherIpa);
    ASSERT_EQ(run(with_out({"--ipa=" + kOtherIpa.string()})), 0) << last_log_line();
    EXPECT_THAT(progress(), ElementsAreArray(kFullProgress));
    EXPECT_EQ(read_file_text((canonical / "game.ipa").string()), read_file_text(kOtherIpa.string()));

    fs::remove(canonical / "rc_game.dll");
    ASSERT_EQ(run(with_out({})), 0) << last_log_line();
    EXPECT_EQ(progress().front(), kFullProgress.front());
}

TEST_F(PrepareMain, TheBuildFoldersOwnGameIsCheckedButNotCopied) {
    full_run();
    const fs::path game = fs::canonical(build) / "game.ipa";
    // With the marker in place the library would be kept and the game not checked, so it is
    // removed to force a rebuild.
    fs::remove(fs::canonical(build) / "rc_game.version");
    const auto written = fs::last_write_time(game);
    fs::create_symlink(game, dir / "link.ipa");
    for (const fs::path& given : {game, dir / "link.ipa"}) {
        ASSERT_EQ(run(with_out({"--ipa=" + given.string()})), 0) << last_log_line();
        EXPECT_EQ(fs::last_write_time(game), written);
        // symlink_status doesn't follow links, so this would notice game.ipa having been replaced
        // by a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game)));
    }
    // Checked all the same: the build folder's own copy of the wrong game fails.
    seams.expected_fingerprint = 1;
    // The runs above wrote the marker again, and a kept library would skip the check.
    fs::remove(fs::canonical(build) / "rc_game.version");
    EXPECT_EQ(run(with_out({"--ipa=" + game.string()})), 1);
    EXPECT_THAT(last_log_line(), HasSubstr("its code doesn't match"));
}

TEST_F(PrepareMain, FailuresEndWithOneLine) {
    const std::string b = (dir / "out").string();
    struct Case {
        std::string name;
        // Runs after the loop has reset the build folder, the plan and the fingerprint, so it
        // changes just what its case needs.
        std::function<void()> arrange;
        std::vector<std::string> args;
        // A leading @ stands for the resolved build folder. fs::canonical needs an existing
        // folder, and build doesn't exist yet when the table is filled.
        std::string message;
    };
    const std::string ipa = "--ipa=" + kSampleIpa.string();
    const std::string run_program = (release / "qvx-run").string();
    const std::vector<Case> cases = {
        {"no game", [] {}, {}, "no game given: pass --ipa=<your Grimsworth 4 1.04.10 .ipa>"},
        {"missing ipa", [] {}, {"--ipa=missing/game.ipa"}, "missing/game.ipa not found"},
        {"an ipa that is a folder", [&] { fs::create_directories(dir / "folder.ipa"); },
         {"--ipa=" + (dir / "folder.ipa").string()}, (dir / "folder.ipa").string() + " not found"},
        {"another game", [&] { seams.expected_fingerprint = 1; }, {ipa},
         fmt::format("{}: this isn't the unedited game the port needs (version 1.04.10, Grimsworth 4 for iOS): its "
                     "code doesn't match (fingerprint {:016x}).",
                     kSampleIpa.string(), fingerprint_of(kSampleIpa))},
        {"a library missing", [&] { fs::remove(release / "dylibs/libstdc++.6.0.9.dylib"); }, {ipa},
         (release / "dylibs/libstdc++.6.0.9.dylib").string() + ": No such file or directory (is the release complete?)"},
        {"the analyzer failing", [&] { fake.plan("when functions\nerr bad image\nexit 4\n"); }, {ipa},
         fmt::format("\"{}\" \"functions\" \"game.ipa\" \".\" failed (exit code: 4): bad image",
                     (release / "qvx-analyze").string())},
        {"no qvx-run", [&] { fs::remove(release / "qvx-run"); }, {ipa},
         run_program + ": No such file or directory (is the release complete?)"},
        {"qvx-run failing", [&] {
             // This section stands before kPlan's own for the same argument and takes its place.
             // Of the two lines on standard error the message has only the last, after "upscaling
             // the images: ".
             fake.plan("when --prepare-textures\nerr textures: one\nerr textures: reading Acv_Tex.bin: truncated\n"
                       "exit 1\n" + std::string(kPlan)); },
         {ipa}, "upscaling the images: textures: reading Acv_Tex.bin: truncated"},
        {"qvx-run failing silently", [&] { fake.plan("when --prepare-textures\nexit 1\n" + std::string(kPlan)); },
         {ipa}, "upscaling the images: failed"},
        {"qvx-run killed", [&] {
             fake.plan("when --prepare-textures\nerr textures: half way\nkill 9\n" + std::string(kPlan)); },
         {ipa}, "upscaling the images: textures: half way"},
        {"no marker", [&] { fake.plan("when --prepare-textures\nout progress 1 Images upscaled\n" +
                                      std::string(kPlan)); },
         {ipa}, "@/textures/upscaled-all.txt wasn't written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A build folder from the case before could hold a game.ipa and steps already done; each
        // case starts from nothing.
        fs::remove_all(build);
        fake.plan(kPlan);
        seams.expected_fingerprint = fingerprint_of(kSampleIpa);
        c.arrange();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(with_out(c.args)), 1);
        std::string message = c.message;
        if (message.starts_with("@")) message = fs::canonical(build).string() + message.substr(1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "setup failed: " + message + "\n");
        EXPECT_EQ(last_log_line(), "setup failed: " + message);
        // Puts back what arrange may have removed. Unless the case took the link away it is still
        // there and create_symlink fails because the name exists; the error code takes that
        // instead of an exception.
        std::error_code ec;
        fs::create_symlink(fake_child_program(), release / "qvx-run", ec);
        for (const DylibSpec& lib : kDylibs)
            write_file_text(release / "dylibs" / lib.file_name, fmt::format("{} bytes\n", lib.file_name));
    }
}

TEST_F(PrepareMain, AFailureWhileUpscalingKeepsTheLibrary) {
    // The library and its marker are finished before upscaling starts, so a failure there costs
    // nothing already built: the next run, without --ipa, begins at 0.820.
    fake.plan("when --prepare-textures\nexit 1\n" + std::string(kPlan));
    ASSERT_EQ(run(with_out({"--ipa=" + kSampleIpa.string()})), 1);
    fake.plan(kPlan);
    ASSERT_EQ(run(with_out({})), 0) << last_log_line();
    EXPECT_THAT(progress(), ElementsAreArray(kKeptProgress));
}

TEST_F(PrepareMain, QvxRunsWholeOutputIsReadWhateverItHolds) {
    full_run();
    // A line that is not UTF-8 before the progress, a carriage return, a
    // last line without its line feed, and far more standard error than a
    // pipe holds.
    fake.plan(
        "when --prepare-textures\n"
        "out textures: /home/\\xff\\xfeplayer\n"
        "flood err 1000000\n"
        "out-raw progress 0.500 half\\r\\n\n"
        "out \\xc3\n"
        "file textures/upscaled-all.txt all\n"
        "out-raw progress abc no number\n"
        "err textures: last \\xff\n");
    // The child can end only when both its outputs are read. If standard error were left until
    // standard output closed, the flood would fill the pipe and both sides would wait for each
    // other.
    ASSERT_EQ(run(with_out({})), 0) << last_log_line();
    // 0.500 becomes 0.820 + 0.180 * 0.5 = 0.910, and the carriage return is dropped. The fraction
    // abc counts as 0, which gives 0.820, and its text is still shown.
    EXPECT_THAT(progress(), ElementsAre("progress 0.820 Upscaling all the game's images", "progress 0.910 half",
                                        "progress 0.820 no number", "progress 1.000 Done"));
    const std::vector<std::string> lines = log();
    // Each bad byte turns into U+FFFD, EF BF BD in UTF-8, so 0xff and 0xfe give two of them.
    EXPECT_THAT(lines, ::testing::Contains("textures: /home/\xEF\xBF\xBD\xEF\xBF\xBDplayer"));
    // Standard error is one entry of the log.
    EXPECT_THAT(read_file_text((build / "prepare.log").string()), HasSubstr("textures: last \xEF\xBF\xBD\n"));

    // The reason of a failure survives bytes that are not UTF-8.
    fake.plan("when --prepare-textures\nerr textures: reading /home/\\xff/Acv_Tex.bin: truncated\nexit 1\n");
    ASSERT_EQ(run(with_out({})), 1);
    EXPECT_EQ(last_log_line(), "setup failed: upscaling the images: textures: reading /home/\xEF\xBF\xBD/Acv_Tex.bin: truncated");
}

// A copy of the .ipa cut short (the file size limit standing in for a full
// disk) leaves the build folder's good copy, and a later run without --ipa
// takes that one.
TEST_F(PrepareMain, ACopyCutShortKeepsTheGoodCopy) {
    full_run();
    const fs::path canonical = fs::canonical(build);
    const std::string good = read_file_text(kSampleIpa.string());
    const std::string other = read_file_text(kOtherIpa.string());
    ASSERT_GT(other.size(), 1024u);  // well above the log written before the copy
    seams.expected_fingerprint = fingerprint_of(kOtherIpa);

    struct sigaction ignore {}, old{};
    // By default SIGXFSZ would end the test process at the limit; ignored, it leaves write to fail
    // with "File too large".
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit changes. An ordinary process can't raise its hard limit again, so
    // lowering that would affect the tests that follow.
    rlimit limit = saved;
    limit.rlim_cur = other.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int code = run(with_out({"--ipa=" + kOtherIpa.string()}));
    // No ASSERT stands between setting the limit and this line, since its early return would leave
    // the limit in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(code, 1);
    EXPECT_EQ(last_log_line(), fmt::format("setup failed: copying {}: File too large", kOtherIpa.string()));
    EXPECT_EQ(read_file_text((canonical / "game.ipa").string()), good);
    EXPECT_FALSE(fs::exists(canonical / "game.ipa.tmp"));
}

TEST(SameFile, ComparesByPathThenByContents) {
    TempDir dir{"same"};
    write_file_text(dir / "a", std::string(200000, 'x'));
    write_file_text(dir / "b", std::string(200000, 'x'));
    // c differs from a in its last byte alone and d is one byte shorter, so neither the size alone
    // nor the first part of the contents can decide.
    write_file_text(dir / "c", std::string(199999, 'x') + "y");
    write_file_text(dir / "d", std::string(199999, 'x'));
    fs::create_symlink(dir / "a", dir / "link");
    EXPECT_TRUE(same_file(dir / "a", dir / "a"));
    EXPECT_TRUE(same_file(dir / "link", dir / "a"));
    EXPECT_TRUE(same_file(dir / "a", dir / "b"));
    EXPECT_FALSE(same_file(dir / "a", dir / "c"));
    EXPECT_FALSE(same_file(dir / "a", dir / "d"));
    EXPECT_FALSE(same_file(dir / "a", dir / "missing"));
    // Equal paths aren't enough: the file has to exist.
    EXPECT_FALSE(same_file(dir / "missing", dir / "missing"));
}

}  // namespace
}  // namespace qvx
