/*
 * Builds guest games with the real tools and runs them as child processes. build_guest_game looks
 * up a cache and calls make_build on a miss, which runs each tool through step() and stops at the
 * first failure. The resulting folder and log go to run_guest_program, where the other run
 * functions end up too. The cache and the list of temporary folders last as long as the process,
 * so later runs can use an earlier build.
 */
#include "guest_run.h"

#include <fmt/format.h>

#include "test_support.h"

namespace qvx::testing {
namespace {

namespace fs = std::filesystem;

// The temporary folders of this process, removed when it ends.
struct TempFolders {
    std::vector<fs::path> folders;
    ~TempFolders() {
        std::error_code ec;
        // The error code keeps a folder that cannot be removed from throwing out of the
        // destructor.
        for (const fs::path& f : folders) fs::remove_all(f, ec);
    }
};
TempFolders& temp_folders() {
    static TempFolders folders;
    return folders;
}

// Runs one command and adds its line, output and any nonzero exit code to the build log. A program
// that could not start or died by a signal has code -1, so it counts as failed too.
bool step(GuestBuild& build, const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    std::string line = "$";
    for (const std::string& a : argv) line += " " + a;
    build.log += line + "\n";
    const ProcessRun run = run_process(argv, cwd);
    build.log += run.out + run.err;
    if (run.code != 0) build.log += fmt::format("(exit code {})\n", run.code);
    return run.code == 0;
}

GuestBuild make_build(const std::string& ipa, const std::vector<GuestLibrary>& libraries) {
    GuestBuild build;
    const fs::path root = unique_temp_dir("qvx-guest-run");
    // Registered before the first step, so the folder of a failed build is removed as well.
    temp_folders().folders.push_back(root);
    const fs::path game = root / "game";
    if (!step(build, {QVX_ANALYZE_EXE, "functions", ipa, game.string()})) return build;
    std::vector<std::string> recompile = {QVX_ANALYZE_EXE, "recompile", ipa, game.string(), "all"};
    for (size_t i = 0; i < libraries.size(); ++i) {
        // Numbered folders (lib0, lib1) keep two libraries with the same file name apart.
        const fs::path out = root / fmt::format("lib{}", i);
        if (!step(build, {QVX_ANALYZE_EXE, "functions", libraries[i].path, out.string(),
                          fmt::format("--base={:#x}", libraries[i].base)}))
            return build;
        recompile.push_back("--lib=" + out.string());
    }
    // This has to come after the loop: it reads the folders that the functions steps filled, and
    // its --lib options follow the order of the libraries.
    if (!step(build, recompile)) return build;

    // As the setup compiles it: only the five exports leave the library.
    const std::string runtime = QVX_RUNTIME_DIR;
    std::vector<std::string> cc = {QVX_HOST_CC, "-std=c11", "-O1", "-fPIC", "-shared", "-fvisibility=hidden",
                                   "-ffp-contract=off", "-w", "-I" + runtime};
    // The names of the generated C files are known only once recompile has run, so they are
    // collected from the folder.
    for (const auto& entry : fs::directory_iterator(game / "recomp"))
        if (entry.path().extension() == ".c") cc.push_back(entry.path().string());
    cc.insert(cc.end(), {runtime + "/rc_runtime.c", "-lm", "-o", (game / "rc_game.dll").string()});
    if (!step(build, cc)) return build;
    // Set only after every step passed; a failed build keeps an empty folder and ok false, with
    // the reason in its log.
    build.folder = game;
    build.ok = true;
    return build;
}

}  // namespace

std::string fixture_path(const std::string& name) { return std::string(QVX_FIXTURE_DIR) + "/" + name; }

// The returned reference stays valid until the process ends, since adding to a std::map does not
// move its other entries.
const GuestBuild& build_guest_game(const std::string& ipa, const std::vector<GuestLibrary>& libraries) {
    static std::map<std::string, GuestBuild> builds;
    std::string key = ipa;
    // Path and base both count: a library at 0x01000000 adds a line ending in "@0x1000000", so the
    // same file at another base gets its own build.
    for (const GuestLibrary& lib : libraries) key += fmt::format("\n{}@{:#x}", lib.path, lib.base);
    auto found = builds.find(key);
    // Failed builds are stored too, so tests that share a broken game get the same log without
    // building again.
    if (found == builds.end()) found = builds.emplace(key, make_build(ipa, libraries)).first;
    return found->second;
}

GuestRun run_guest_game(const GuestBuild& build, const std::vector<std::string>& options,
                        const std::map<std::string, std::string>& env) {
    return run_guest_program(QVX_RUN_EXE, build, options, env);
}

GuestRun run_guest_program(const std::string& program, const GuestBuild& build,
                           const std::vector<std::string>& options, const std::map<std::string, std::string>& env) {
    GuestRun run;
    if (!build.ok) {
        run.err = "the guest game did not build:\n" + build.log;
        return run;
    }
    std::vector<std::string> argv = {program, build.folder.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // The user folders sit beside the game folder, so they are removed with it, and runs of the
    // same build share what earlier ones left there.
    std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "offscreen"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"HOME", (build.folder.parent_path() / "user-home").string()},
                                               {"XDG_CONFIG_HOME", (build.folder.parent_path() / "user-config").string()},
                                               {"XDG_DATA_HOME", (build.folder.parent_path() / "user-data").string()}};
    // Applied last, so a test can replace the defaults above.
    for (const auto& [name, value] : env) vars[name] = value;
    const ProcessRun ran = run_process(argv, build.folder, vars);
    run.code = ran.code;
    run.out = ran.out;
    run.err = ran.err;
    return run;
}

GuestRun run_guest_game(const std::string& ipa, const std::vector<GuestLibrary>& libraries,
                        const std::vector<std::string>& options, const std::map<std::string, std::string>& env) {
    return run_guest_game(build_guest_game(ipa, libraries), options, env);
}

}  // namespace qvx::testing
