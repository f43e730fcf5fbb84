// The Windows build under Wine: the programs of the Windows release folder,
// given the same inputs as this machine's build, give the same outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "guest_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::testing;
using ::testing::HasSubstr;

const fs::path kRelease = QVX_WINDOWS_RELEASE;

// Runs a program of the Windows release folder under Wine, in cwd. Paths in
// the arguments are relative to cwd, so both builds print the same text.
ProcessRun wine(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                std::map<std::string, std::string> env = {}, int seconds = 120) {
    std::vector<std::string> argv = {QVX_WINE, (kRelease / program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("WINEDEBUG", "-all");
    env.emplace("WINEPREFIX", QVX_WINEPREFIX);
    return run_process(argv, cwd, env, {.seconds = seconds});
}

ProcessRun linux_tool(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                      const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, cwd, env, {.seconds = 120});
}

// Every file below a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = read_file_text(entry.path().string());
    return files;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A Windows program sees this machine's path /a/b as Z:\a\b; in JSON each
// backslash is doubled. Every JSON string that starts with the folder is
// spelt that way.
std::string with_windows_json_paths(std::string text, const fs::path& folder) {
    const std::string start = "\"" + folder.string();
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos;) {
        const size_t end = text.find('"', at + 1);
        const std::string path = text.substr(at + 1, end - at - 1);
        const std::string windows = "Z:" + replace_all(path, "/", "\\\\");
        text.replace(at + 1, path.size(), windows);
        at += windows.size() + 2;
    }
    return text;
}

// Text output of a Windows program: its line ends are CR LF, and the paths
// it prints use the system's separator.
std::string unix_text(const std::string& text) { return replace_all(replace_all(text, "\r\n", "\n"), "\\", "/"); }

// The files one build wrote against the other's, with the inputs' folder
// in each system's own spelling where the maps record it.
void expect_same_trees(const fs::path& native_root, const fs::path& windows_root, const fs::path& folder) {
    const auto expected = tree(native_root), got = tree(windows_root);
    std::vector<std::string> expected_names, got_names;
    for (const auto& [name, bytes] : expected) expected_names.push_back(name);
    for (const auto& [name, bytes] : got) got_names.push_back(name);
    ASSERT_EQ(got_names, expected_names) << native_root.filename();
    for (const auto& [name, bytes] : expected) {
        std::string want = bytes;
        if (name.ends_with(".json")) want = with_windows_json_paths(want, folder);
        EXPECT_TRUE(got.at(name) == want) << name << " differs";
    }
}

// Both builds work in one folder, one after the other, so the paths they
// record name the same files; the first build's outputs are moved aside.
struct Workspace {
    TempDir dir{"qvx-windows"};
    fs::path run = dir.path() / "run";
    fs::path native_results = dir.path() / "native";
    explicit Workspace(const std::vector<std::string>& inputs) {
        fs::create_directories(run);
        fs::create_directories(native_results);
        for (const std::string& input : inputs) fs::copy_file(fixture_path(input), run / input);
    }
};

struct AnalyzeCase {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::vector<std::string>> commands;  // each with its out folder last ("" for none)
};

class WindowsAnalyze : public ::testing::TestWithParam<AnalyzeCase> {};

// Each analyzer command gives the same exit code, texts and files on both.
TEST_P(WindowsAnalyze, SameMapsAndTranslationAsThisMachine) {
    const AnalyzeCase& c = GetParam();
    Workspace ws(c.inputs);
    std::vector<ProcessRun> native;
    std::vector<std::string> outs;
    for (std::vector<std::string> command : c.commands) {
        const std::string out = command.back();
        command.pop_back();
        native.push_back(linux_tool(QVX_ANALYZE_EXE, command, ws.run));
        if (!out.empty() && std::find(outs.begin(), outs.end(), out) == outs.end()) outs.push_back(out);
    }
    std::error_code ec;
    for (const std::string& out : outs) fs::rename(ws.run / out, ws.native_results / out, ec);
    for (size_t i = 0; i < c.commands.size(); ++i) {
        std::vector<std::string> command = c.commands[i];
        command.pop_back();
        SCOPED_TRACE(fmt::format("qvx-analyze {}", fmt::join(command, " ")));
        const ProcessRun windows = wine("qvx-analyze.exe", command, ws.run);
        EXPECT_EQ(windows.code, native[i].code) << windows.err;
        EXPECT_EQ(unix_text(windows.out), native[i].out);
        EXPECT_EQ(unix_text(windows.err), native[i].err);
    }
    for (const std::string& out : outs) expect_same_trees(ws.native_results / out, ws.run / out, ws.run);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WindowsAnalyze,
    ::testing::Values(
        AnalyzeCase{"sample",
                    {"sample.ipa"},
                    {{"check", "sample.ipa", ""},
                     {"functions", "sample.ipa", "game", "game"},
                     {"recompile", "sample.ipa", "game", "all", "game"}}},
        AnalyzeCase{"game_and_library",
                    {"run_first.ipa", "run_first_lib.dylib"},
                    {{"check", "run_first.ipa", ""},
                     {"functions", "run_first_lib.dylib", "lib0", "--base=0x1000000", "lib0"},
                     {"functions", "run_first.ipa", "game", "game"},
                     {"recompile", "run_first.ipa", "game", "all", "--lib=lib0", "game"}}},
        AnalyzeCase{"stripped_library", {"discovery_lib_stripped.dylib"},
                    {{"functions", "discovery_lib_stripped.dylib", "out", "out"}}},
        AnalyzeCase{"refused_inputs",
                    {"macho_app.o"},
                    {{"check", "macho_app.o", ""}, {"functions", "missing.ipa", "out", "out"}}}),
    [](const ::testing::TestParamInfo<AnalyzeCase>& info) { return std::string(info.param.name); });

// The clang and lld build of the game library for Windows, as the setup makes it.
bool build_windows_library(const fs::path& game, std::string& log) {
    const std::string runtime = QVX_RUNTIME_DIR;
    std::vector<std::string> objects;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(game / "recomp"))
        if (entry.path().extension() == ".c") sources.push_back(entry.path());
    sources.push_back(fs::path(runtime) / "rc_runtime.c");
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string object = (game / fmt::format("obj{}.o", i)).string();
        const ProcessRun cc = run_process({QVX_CLANG, "--target=x86_64-w64-mingw32", "-O2", "-w", "-ffp-contract=off",
                                           "-DRC_NATIVE", "-DRC_DLL", "-I" + runtime, "-c", sources[i].string(), "-o",
                                           object});
        log += cc.out + cc.err;
        if (cc.code != 0) return false;
        objects.push_back(object);
    }
    std::vector<std::string> link = {QVX_CLANG, "--target=x86_64-w64-mingw32", "-shared", "-static", "-fuse-ld=lld",
                                     "-s", "-L" QVX_MINGW_GCC_LIBS, "-o", (game / "rc_game.dll").string()};
    link.insert(link.end(), objects.begin(), objects.end());
    const ProcessRun ld = run_process(link);
    log += ld.out + ld.err;
    for (const std::string& object : objects) fs::remove(object);
    return ld.code == 0;
}

// The game and its libraries translated by the Windows analyzer in ws.run
// (into game/ and lib0/, ...) and built into game/rc_game.dll.
bool windows_game(const Workspace& ws, const std::string& ipa, const std::vector<GuestLibrary>& libraries,
                  std::string& log) {
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> recompile = {"recompile", ipa, "game", "all"};
    for (size_t i = 0; i < libraries.size(); ++i) {
        steps.push_back({"functions", libraries[i].path, fmt::format("lib{}", i), fmt::format("--base={:#x}", libraries[i].base)});
        recompile.push_back(fmt::format("--lib=lib{}", i));
    }
    steps.push_back({"functions", ipa, "game"});
    steps.push_back(recompile);
    for (const auto& step : steps) {
        const ProcessRun ran = wine("qvx-analyze.exe", step, ws.run);
        log += ran.out + ran.err;
        if (ran.code != 0) return false;
    }
    return build_windows_library(ws.run / "game", log);
}

ProcessRun run_windows_game(const Workspace& ws, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"."};
    args.insert(args.end(), options.begin(), options.end());
    return wine("qvx-run.exe", args, ws.run / "game", {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
}

// The whole chain of a small C game: translated by the Windows analyzer,
// built by clang for Windows and run by qvx-run.exe, it prints what the
// chain on this machine prints.
TEST(WindowsWholeRun, AGameRunsAsOnThisMachine) {
    Workspace ws({"run_first.ipa", "run_first_lib.dylib"});
    std::string log;
    ASSERT_TRUE(windows_game(ws, "run_first.ipa", {{"run_first_lib.dylib", 0x01000000}}, log)) << log;

    const GuestBuild& native_build =
        build_guest_game(fixture_path("run_first.ipa"), {{fixture_path("run_first_lib.dylib"), 0x01000000}});
    ASSERT_TRUE(native_build.ok) << native_build.log;
    const GuestRun native = run_guest_game(native_build, {"--no-shortcut"});
    ASSERT_EQ(native.code, 0) << native.err;

    const ProcessRun windows = run_windows_game(ws, {"--no-shortcut"});
    EXPECT_EQ(windows.code, native.code) << windows.err;
    EXPECT_THAT(windows.out, HasSubstr("main returned "));
    // The report from the images on: the build folder's own path is printed
    // before them.
    auto from_images = [](const std::string& out) {
        const size_t at = out.find("loaded run_first.ipa");
        return at == std::string::npos ? out : out.substr(at);
    };
    EXPECT_EQ(from_images(unix_text(windows.out)), from_images(native.out));
    EXPECT_EQ(unix_text(windows.err), native.err);
}

// The watchdog suspends the spinning game thread, reads where it is (in the
// game library) and ends the run with exit code 2.
TEST(WindowsWholeRun, TheWatchdogEndsASpinningGame) {
    Workspace ws({"run_watchdog_spin.ipa"});
    std::string log;
    ASSERT_TRUE(windows_game(ws, "run_watchdog_spin.ipa", {}, log)) << log;
    const ProcessRun run = run_windows_game(ws, {"--no-shortcut", "--watchdog=2"});
    ASSERT_EQ(run.code, 2) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(unix_text(run.out));
    std::vector<std::string> watchdog;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(watchdog),
                 [](const std::string& l) { return l.starts_with("watchdog"); });
    ASSERT_GE(watchdog.size(), 2u) << run.out;
    EXPECT_THAT(watchdog[0], ::testing::MatchesRegex(R"(watchdog: thread at rc_game\.dll\+0x[0-9a-f]+; .*)"));
    EXPECT_THAT(watchdog.back(), ::testing::StartsWith("watchdog: still running after 2 s"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("end of run")));
}

// The setup's runner and the process service on Windows: arguments carried
// through the quoting rules byte for byte, a child that fills both outputs
// with bytes that are not UTF-8 read to its end and logged whole, and
// refusals of a missing program or working folder.
TEST(WindowsProcesses, RunnerChecksPass) {
    const fs::path checks = kRelease.parent_path() / "checks";
    const ProcessRun ran = wine("../checks/runner-check.exe", {}, checks);
    ASSERT_EQ(ran.code, 0) << ran.out << ran.err;
    EXPECT_EQ(split_lines(ran.out),
              (std::vector<std::string>{"arguments: same", "flood: failed (exit code", "flood last line: kept",
                                        "flood sizes: 1048576 1048603", "log bytes: all", "missing program: refused",
                                        "missing folder: refused"}));
}

// The guest path table on Windows' own path handling (path-check): names
// that Windows takes for a device, a drive, a stream or another folder are
// refused and touch nothing, plain names land in the home.
TEST(WindowsFiles, ThePathRuleHoldsOnWindows) {
    TempDir dir("qvx-windows-paths");
    const fs::path checks = kRelease.parent_path() / "checks";
    const ProcessRun ran = wine("../checks/path-check.exe", {fixture_path("files_game.ipa"), (dir / "root").string()},
                                checks);
    EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
    EXPECT_THAT(ran.out, ::testing::MatchesRegex("[0-9]+ cases, 0 wrong\n")) << ran.out;
}

}  // namespace
