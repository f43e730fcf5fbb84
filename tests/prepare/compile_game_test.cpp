// The parallel build of the game library with the stand-in child as the
// compiler (argument lists, source order, object names, progress lines,
// failures stopping the rest, job counts), and once with the real clang on
// the recompiled fixture game, loaded afterwards.
#include "compile_game.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_runner.h"
#include "fake_child.h"
#include "image_list.h"
#include "prepare_log.h"
#include "process.h"
#include "test_support.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using qvx::testing::fake_child_program;
using qvx::testing::FakeChild;
using qvx::testing::FakeRun;
using qvx::testing::read_file_text;
using qvx::testing::split_lines;
using qvx::testing::TempDir;
using qvx::testing::write_file_text;

// The tests build a game library in a temporary folder and judge compile_game_library by what it
// leaves: files, log lines and the fake child's record of its runs with their arguments, folders
// and times. The fixture sets up the release, the log and a default plan, and splits the record
// into compiles and links. A successful build deletes the sources it compiled, so a test that
// builds again must add them again. The last test uses the real analyzer, clang and qvx-run
// instead of the fake child.
const std::vector<std::string> kCompileFlags = {"-O2", "-w", "-ffp-contract=off", "-DRC_NATIVE", "-DRC_DLL", "-fPIC"};
// The tests compare these in order, and is_link() knows a link by -shared in first place.
const std::vector<std::string> kLinkFlags = {"-shared", "-fuse-ld=lld", "-s"};

class CompileGame : public ::testing::Test {
protected:
    TempDir dir{"compile"};
    // Each path is made from those before it, so the order of these members matters.
    fs::path release = dir / "release", build = dir / "game", recomp = build / "recomp";
    fs::path runtime_source = release / "runtime" / "rc_runtime.c";
    FakeChild fake{dir.path()};

    void SetUp() override {
        write_file_text(runtime_source, "/* runtime */\n");
        fs::create_directories(recomp);
        ASSERT_TRUE(install_log(dir / "prepare.log"));
        fake.export_env();
        // Only a run with -shared writes a file. The fake compiles merely succeed, but the link
        // must leave something that can be moved into place as the library.
        fake.plan("when -shared\nwrite-output");
    }
    // rc_funcs_NNN.c for 0..count-1; answers their paths in order.
    std::vector<fs::path> add_sources(size_t count) {
        std::vector<fs::path> paths;
        // Numbering restarts at 0, so a later call writes the same names again and restores what a
        // successful build removed.
        for (size_t i = 0; i < count; ++i) {
            paths.push_back(recomp / fmt::format("rc_funcs_{:04}.c", i));
            write_file_text(paths.back(), "int f;\n");
        }
        return paths;
    }
    std::vector<std::string> args(std::initializer_list<std::string> more = {}) {
        // Extra options go last. Tests of the release's own compiler do not use this helper,
        // because it sets --cc.
        std::vector<std::string> all = {"--ipa=game.ipa", "--cc=" + fake_child_program().string()};
        all.insert(all.end(), more);
        return all;
    }
    std::vector<std::string> log_lines() { return split_lines(read_file_text((dir / "prepare.log").string())); }
    std::vector<std::string> progress_lines() {
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.starts_with("progress ")) lines.push_back(line);
        return lines;
    }
    // The size is checked first, since a run without arguments has no args[0].
    static bool is_link(const FakeRun& run) { return run.args.size() > 0 && run.args[0] == "-shared"; }
    std::vector<FakeRun> compiles() {
        std::vector<FakeRun> runs = fake.runs();
        std::erase_if(runs, is_link);
        return runs;
    }
    std::vector<FakeRun> links() {
        std::vector<FakeRun> runs = fake.runs();
        std::erase_if(runs, [](const FakeRun& r) { return !is_link(r); });
        return runs;
    }
    // Three digits are a minimum, not a limit: 7 gives 007.o and 1199 gives 1199.o.
    static std::string object(const fs::path& folder, size_t i) { return (folder / fmt::format("{:03}.o", i)).string(); }
};

TEST_F(CompileGame, CompilesEachSourceAndLinksThemInOrder) {
    // The names are written out of order to show that the build sorts them. The last three must
    // not be compiled: the match is case-sensitive, and ".c" is a bare name without an extension.
    for (const char* name : {"rc_table.c", "rc_funcs_001.c", "rc_funcs_000.c", "upper.C", ".c", "notes.txt"})
        write_file_text(recomp / name, "int f;\n");
    write_file_text(recomp / "images.json", "[]");
    fs::create_directories(build / "obj" / "stale");  // an old object folder goes first

    Status built = compile_game_library(args({"--jobs=2"}), release, build);
    ASSERT_TRUE(built) << built.error();

    // Sorted by name, with the runtime after all recompiled files. The position in this list is
    // the number of the object.
    const std::vector<fs::path> sources = {recomp / "rc_funcs_000.c", recomp / "rc_funcs_001.c", recomp / "rc_table.c",
                                           runtime_source};
    // With two workers the order of the runs is not fixed, so each is looked up by its object, the
    // last argument.
    std::map<std::string, std::vector<std::string>> by_object;
    for (const FakeRun& run : compiles()) {
        EXPECT_EQ(run.program, fake_child_program().string());
        EXPECT_EQ(run.cwd, build.string());
        by_object[run.args.back()] = run.args;
    }
    ASSERT_EQ(by_object.size(), 4u);
    for (size_t i = 0; i < sources.size(); ++i) {
        std::vector<std::string> expected = kCompileFlags;
        expected.insert(expected.end(), {"-I", (release / "runtime").string(), "-c", sources[i].string(), "-o",
                                         object(build / "obj", i)});
        EXPECT_EQ(by_object[object(build / "obj", i)], expected);
    }
    ASSERT_EQ(links().size(), 1u);
    // The link needs every object, so it must start after the last compile has started.
    EXPECT_GT(links()[0].start_ns, compiles().back().start_ns);
    std::vector<std::string> link = kLinkFlags;
    // The linker writes under a temporary name, and the file gets its real name only after a
    // successful link.
    link.insert(link.end(), {"-o", (build / "rc_game.dll.tmp").string()});
    for (size_t i = 0; i < 4; ++i) link.push_back(object(build / "obj", i));
    EXPECT_EQ(links()[0].args, link);
    EXPECT_EQ(links()[0].cwd, build.string());

    // The library in place; objects and compiled sources gone, the rest kept.
    EXPECT_EQ(read_file_text((build / "rc_game.dll").string()), "fake output\n");
    EXPECT_FALSE(fs::exists(build / "rc_game.dll.tmp"));
    EXPECT_FALSE(fs::exists(build / "obj"));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(recomp)) left.insert(entry.path().filename().string());
    // Only what was compiled is deleted; the files passed over and the image list stay.
    EXPECT_EQ(left, (std::set<std::string>{"upper.C", ".c", "notes.txt", "images.json"}));
    // The runtime source was compiled as well, but it belongs to the release and must survive for
    // the next build.
    EXPECT_EQ(read_file_text(runtime_source.string()), "/* runtime */\n");

    const std::vector<std::string> log = log_lines();
    EXPECT_THAT(log, Contains(fmt::format("compiling 4 files with {} (2 at a time)", fake_child_program().string())));
    const std::vector<std::string> progress = progress_lines();
    // One line at the start, one for each of the four files and one for the link.
    ASSERT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress.front(), "progress 0.250 Compiling the game (this takes a few minutes)");
    // Compiling covers the range from 0.25 to 0.80, so one file of four gives 0.25 + 0.55 / 4 =
    // 0.3875, shown as 0.388. These lines are compared without regard to their order.
    EXPECT_THAT(std::vector<std::string>(progress.begin() + 1, progress.end() - 1),
                UnorderedElementsAre("progress 0.388 Compiling the game (1 of 4)",
                                     "progress 0.525 Compiling the game (2 of 4)",
                                     "progress 0.663 Compiling the game (3 of 4)",
                                     "progress 0.800 Compiling the game (4 of 4)"));
    EXPECT_EQ(progress.back(), "progress 0.810 Linking");
}

TEST_F(CompileGame, TwelveHundredObjectsKeepTheirNumbers) {
    // With the runtime this makes 1200 objects, enough to pass from three digits to four.
    std::vector<fs::path> sources = add_sources(1199);
    sources.push_back(runtime_source);
    Status built = compile_game_library(args({"--jobs=8"}), release, build);
    ASSERT_TRUE(built) << built.error();

    std::vector<FakeRun> runs = compiles();
    ASSERT_EQ(runs.size(), 1200u);
    std::set<std::string> objects;
    for (const FakeRun& run : runs) {
        const std::string& obj = run.args.back();
        const size_t index = std::stoul(fs::path(obj).stem().string());
        ASSERT_LT(index, sources.size());
        // The arguments end with source, -o, object, so the source is third from the end.
        EXPECT_EQ(run.args[run.args.size() - 3], sources[index].string());
        EXPECT_EQ(obj, object(build / "obj", index));
        objects.insert(obj);
    }
    EXPECT_EQ(objects.size(), 1200u);
    ASSERT_EQ(links().size(), 1u);
    const std::vector<std::string> link = links()[0].args;
    // The 2 stands for -o and the library's path; the objects start right after them.
    ASSERT_EQ(link.size(), kLinkFlags.size() + 2 + 1200);
    EXPECT_EQ(link[kLinkFlags.size() + 2], object(build / "obj", 0));
    EXPECT_THAT(link[kLinkFlags.size() + 2], EndsWith("/obj/000.o"));
    EXPECT_THAT(link[kLinkFlags.size() + 2 + 999], EndsWith("/obj/999.o"));
    EXPECT_THAT(link.back(), EndsWith("/obj/1199.o"));
    // The link must follow the numbers. Sorted as text, 1000.o would come before 101.o.
    for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(link[kLinkFlags.size() + 2 + i], object(build / "obj", i));
    // The last line is the link's, so the one before it is wanted. "progress 0.800 " is 15
    // characters long.
    EXPECT_EQ(progress_lines()[progress_lines().size() - 2].substr(15), "Compiling the game (1200 of 1200)");
}

TEST_F(CompileGame, AFailingSourceStopsTheRest) {
    const std::vector<fs::path> sources = add_sources(20);
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fake = FakeChild(dir.path());
        // The other compiles take a while, so the workers busy when the failure is
        // seen are still busy then, whatever the machine's load.
        fake.plan("when obj/005.o\nerr rc_funcs_0005.c:1: error: broken\nexit 1\nwhen -shared\nwrite-output\n"
                  "when *\nsleep 250\nwrite-output");
        Status built = compile_game_library(args({"--jobs=" + jobs}), release, build);
        ASSERT_FALSE(built);
        // A compile failure names the source first and then the command, so the file at fault is
        // seen without reading the arguments.
        EXPECT_THAT(built.error(), StartsWith(sources[5].string() + ": \"" + fake_child_program().string() + "\" \"-O2\""));
        EXPECT_THAT(built.error(), EndsWith(" failed (exit code: 1): rc_funcs_0005.c:1: error: broken"));
        EXPECT_FALSE(fs::exists(build / "rc_game.dll"));
        EXPECT_TRUE(links().empty());
        // A failed build keeps sources and objects, so the second round can use the same files
        // without adding them again.
        EXPECT_TRUE(fs::exists(sources[5]));
        EXPECT_TRUE(fs::exists(build / "obj"));

        std::vector<FakeRun> runs = compiles();
        if (jobs == "1") {
            // One worker takes the sources in order: 0 to 4 succeed, 5 fails, and nothing starts
            // after it.
            ASSERT_EQ(runs.size(), 6u);
            for (size_t i = 0; i < 6; ++i) EXPECT_EQ(runs[i].args.back(), object(build / "obj", i));
        } else {
            // Only the workers busy at that moment may still start a source.
            auto failed = std::find_if(runs.begin(), runs.end(),
                                       [&](const FakeRun& r) { return r.args.back() == object(build / "obj", 5); });
            ASSERT_NE(failed, runs.end());
            ASSERT_TRUE(failed->end_ns);
            const auto later = std::count_if(runs.begin(), runs.end(),
                                             [&](const FakeRun& r) { return r.start_ns > *failed->end_ns; });
            // One of the four workers has just failed. Each of the other three may already be on
            // its way to one more source, so at most 3 runs start later.
            EXPECT_LE(later, 3);
            // Without the stop there would be 21 compiles, the twenty sources and the runtime.
            EXPECT_LT(runs.size(), 20u);
        }
    }
}

TEST_F(CompileGame, AKilledCompilerFailsWithItsSignal) {
    const std::vector<fs::path> sources = add_sources(4);
    fake.plan("when obj/002.o\nerr out of memory\nkill 9\nwhen -shared\nwrite-output");
    Status built = compile_game_library(args({"--jobs=1"}), release, build);
    ASSERT_FALSE(built);
    EXPECT_THAT(built.error(), StartsWith(sources[2].string() + ": "));
    // A signal is reported in place of an exit code, still with the last error lines.
    EXPECT_THAT(built.error(), EndsWith(" failed (signal 9): out of memory"));
    EXPECT_FALSE(fs::exists(build / "rc_game.dll"));
}

TEST_F(CompileGame, ALinkFailureLeavesNoLibrary) {
    add_sources(2);
    // The child writes its output before it fails, so the temporary library does exist and the
    // check below proves that it is removed.
    fake.plan("when -shared\nwrite-output\nerr ld.lld: error: undefined symbol: rc_missing\nexit 1");
    Status built = compile_game_library(args(), release, build);
    ASSERT_FALSE(built);
    // No source is to blame for a failed link, so the message starts with the command itself.
    EXPECT_THAT(built.error(), StartsWith("\"" + fake_child_program().string() + "\" \"-shared\""));
    EXPECT_THAT(built.error(), EndsWith(" failed (exit code: 1): ld.lld: error: undefined symbol: rc_missing"));
    EXPECT_FALSE(fs::exists(build / "rc_game.dll"));
    EXPECT_FALSE(fs::exists(build / "rc_game.dll.tmp"));
}

TEST_F(CompileGame, JobCounts) {
    const unsigned fallback = default_jobs();
    EXPECT_GE(fallback, 1u);
    EXPECT_LE(fallback, 8u);
    // The whole text must be a number, with at most one plus sign; spaces, a minus sign or a
    // second plus give the default. Zero is raised to 1 and large numbers are cut to the maximum,
    // but one too long to be read as a number at all counts as invalid, not as large. Leading
    // zeros do not make it octal.
    struct Case {
        std::optional<std::string> value;
        unsigned jobs;
    } cases[] = {
        {std::nullopt, fallback}, {"0", 1},       {"-2", fallback},     {"abc", fallback}, {"+3", 3},
        {"100000", kMaxJobs},     {"64", 64},     {"65", 64},           {"", fallback},    {"3 ", fallback},
        {" 3", fallback},         {"++3", fallback}, {"99999999999999999999999", fallback}, {"007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(job_count(c.value), c.jobs) << c.value.value_or("(none)");

    // The line shows the count in use.
    add_sources(1);
    // The count of 2 files in the line is one source and the runtime.
    for (const auto& [value, shown] : std::vector<std::pair<std::string, unsigned>>{{"0", 1}, {"100000", 64}}) {
        ASSERT_TRUE(compile_game_library(args({"--jobs=" + value}), release, build));
        EXPECT_THAT(log_lines(), Contains(fmt::format("compiling 2 files with {} ({} at a time)",
                                                      fake_child_program().string(), shown)));
        // The build just done has deleted the source, and the next round expects two files again.
        add_sources(1);
    }
}

TEST_F(CompileGame, WorkersRunSideBySideUpToTheJobCount) {
    add_sources(5);
    // The compiles take a while so that their times overlap; otherwise a worker could finish
    // before the next one starts.
    fake.plan("when -shared\nwrite-output\nwhen -c\nsleep 300");
    ASSERT_TRUE(compile_game_library(args({"--jobs=+3"}), release, build));
    std::vector<std::pair<long long, int>> events;
    for (const FakeRun& run : compiles()) {
        ASSERT_TRUE(run.end_ns);
        // A start counts +1 and an end -1, so the running sum over the sorted times is the number
        // of compiles alive. Starts at 10 and 20 with ends at 30 and 40 give 1, 2, 1, 0, a peak of
        // 2. At equal times the -1 sorts first, so two runs back to back do not count as
        // overlapping.
        events.push_back({run.start_ns, 1});
        events.push_back({*run.end_ns, -1});
    }
    std::sort(events.begin(), events.end());
    int running = 0, most = 0;
    for (const auto& [time, change] : events) most = std::max(most, running += change);
    EXPECT_LE(most, 3);
    // Three is a strict limit, but only two are demanded at once, because how many overlap also
    // depends on the machine's load.
    EXPECT_GE(most, 2);
}

TEST_F(CompileGame, CompilerChoiceAndListingFailures) {
    add_sources(2);
    // Without --cc the release's own compiler, which must be there.
    Status built = compile_game_library({"--jobs=1"}, release, build);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), (release / "clang/bin/clang").string() + " not found (is the release complete?)");
    fs::create_directories(release / "clang/bin");
    fs::create_symlink(fake_child_program(), release / "clang/bin/clang");
    ASSERT_TRUE(compile_game_library({"--jobs=1"}, release, build));
    // The compiler is started by its path in the release, not by the target of the link. The first
    // call ran nothing, so the front of the record is from the second.
    EXPECT_EQ(fake.runs().front().program, (release / "clang/bin/clang").string());

    // An empty --cc fails the first compile at its start.
    add_sources(2);
    // An empty value is not the same as no option: the release's compiler, which is there by now,
    // is not used in its place.
    built = compile_game_library({"--cc=", "--jobs=1"}, release, build);
    ASSERT_FALSE(built);
    EXPECT_THAT(built.error(), StartsWith((recomp / "rc_funcs_0000.c").string() + ": \"\" \"-O2\""));
    EXPECT_THAT(built.error(), EndsWith(": No such file or directory"));

    fs::remove_all(recomp);
    // When the folder cannot be listed, the build fails with the folder's name before any compile.
    built = compile_game_library(args(), release, build);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), recomp.string() + ": No such file or directory");
}

// The real thing: the sample game and a library mapped and recompiled as the
// setup does it, the image list rewritten, the C built by clang into
// rc_game.dll, and the library loaded, here and by qvx-run.
TEST(CompileGameWithClang, BuildsALoadableGameLibrary) {
    TempDir dir("clang");
    const fs::path release = dir / "release", build = dir / "game";
    fs::create_directories(release / "clang/bin");
    // The build below is called without --cc and so looks for clang at this place in the release.
    fs::create_symlink(QVX_HOST_CLANG, release / "clang/bin/clang");
    // Without the recursive option this copies the files directly in the folder, not those in
    // subfolders.
    fs::copy(fs::path(QVX_SOURCE_DIR) / "runtime", release / "runtime");
    fs::create_directories(build / "dylibs");
    fs::copy_file(fs::path(QVX_FIXTURE_DIR) / "sample.ipa", build / "game.ipa");
    fs::copy_file(fs::path(QVX_FIXTURE_DIR) / "discovery_lib.dylib", build / "dylibs/libgcc_s.1.dylib");
    ASSERT_TRUE(install_log(dir / "prepare.log"));

    // The order matters: both images are analyzed first, each into its own folder, and the
    // recompile step then takes the library's folder through --lib.
    for (const std::vector<std::string>& analyze :
         {std::vector<std::string>{"functions", (build / "game.ipa").string(), build.string()},
          {"functions", (build / "dylibs/libgcc_s.1.dylib").string(), (build / "lib/libgcc").string(),
           "--base=0x700000"},
          {"recompile", (build / "game.ipa").string(), build.string(), "all",
           "--lib=" + (build / "lib/libgcc").string()}}) {
        Status ran = run_analyzer(QVX_ANALYZE_EXE, analyze, build);
        ASSERT_TRUE(ran) << ran.error();
    }
    // The analyzer was given absolute paths; after this call the list holds paths relative to the
    // build folder, as the checks below show.
    ASSERT_TRUE(fix_image_paths(build));
    const nlohmann::json images = nlohmann::json::parse(read_file_text((build / "recomp/images.json").string()));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]["path"], "game.ipa");
    // An empty folder name stands for the build folder itself, where the game was analyzed.
    EXPECT_EQ(images[0]["dir"], "");
    EXPECT_EQ(images[1]["dir"], "lib/libgcc");
    EXPECT_EQ(images[1]["path"], "dylibs/libgcc_s.1.dylib");

    Status built = compile_game_library({"--jobs=4"}, release, build);
    ASSERT_TRUE(built) << built.error();
    EXPECT_FALSE(fs::exists(build / "obj"));
    for (const auto& entry : fs::directory_iterator(build / "recomp")) EXPECT_NE(entry.path().extension(), ".c");
    EXPECT_TRUE(fs::exists(release / "runtime/rc_runtime.c"));
    std::vector<std::string> progress;
    for (const std::string& line : split_lines(read_file_text((dir / "prepare.log").string())))
        if (line.starts_with("progress ")) progress.push_back(line);
    // Two recompiled sources and the runtime make three files, so the first step is 0.25 + 0.55 /
    // 3 = 0.433.
    EXPECT_THAT(progress, ElementsAreArray({"progress 0.250 Compiling the game (this takes a few minutes)",
                                            "progress 0.433 Compiling the game (1 of 3)",
                                            "progress 0.617 Compiling the game (2 of 3)",
                                            "progress 0.800 Compiling the game (3 of 3)", "progress 0.810 Linking"}));

    // RTLD_NOW resolves the functions at once, so a missing one fails here and not at its first
    // call. RTLD_LOCAL keeps the library's names out of later lookups by others.
    void* library = dlopen((build / "rc_game.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // dlsym gives an untyped pointer, and the cast must match the C function's real signature. The
    // null check comes before the call.
    auto cpu_size = reinterpret_cast<uint32_t (*)()>(dlsym(library, "rc_cpu_size"));
    ASSERT_NE(cpu_size, nullptr);
    EXPECT_EQ(cpu_size(), 360u);
    EXPECT_NE(dlsym(library, "rc_lookup"), nullptr);
    // cpu_size points into the library and must not be called after this.
    dlclose(library);

    // qvx-run takes it as the game code of the build folder (headless, home
    // and desktop folders inside the test's own).
    platform::ProcessSpec run;
    run.program = QVX_RUN_EXE;
    run.args = {build.string()};
    run.working_dir = build;
    run.env = {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir.path().string()},
               {"XDG_DATA_HOME", (dir / "share").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()},
               {"XDG_DESKTOP_DIR", (dir / "Desktop").string()}};
    std::string error;
    std::optional<platform::Process> host = platform::start_process(run, error);
    ASSERT_TRUE(host) << error;
    // The host may end by itself or go on running. After 30 seconds it is killed, and the wait
    // that follows collects it, so the test leaves no process behind.
    if (!platform::wait_process_for(*host, std::chrono::seconds(30), error)) {
        platform::kill_process(*host, error);
        platform::wait_process(*host, error);
    }
    // Only the printed line counts, not the exit status, because a host that had to be killed is
    // fine here. Both outputs are shown if the line is missing.
    EXPECT_THAT(split_lines(host->captured_out()), Contains("game code: " + (build / "rc_game.dll").string()))
        << host->captured_out() << host->captured_err();
}

}  // namespace
}  // namespace qvx
