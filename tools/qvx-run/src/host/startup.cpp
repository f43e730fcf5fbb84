/*
 * Reads the command line and brings the program up step by step: settings, textures, game library,
 * hooks, the player's home folder, guest memory, the machine and its file system, and then either
 * a texture job or the game itself. Later steps use what earlier ones set up, so the order in
 * run_program matters. Failures end in one of two ways: a stop with a message, or a printed error
 * and an exit code of its own. A few steps only print their failure and let the run go on.
 */
#include "host/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "guest_memory.h"
#include "host/game_library.h"
#include "host/game_run.h"
#include "host/images.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "host/run_options.h"
#include "host/settings.h"
#include "host/shortcut.h"
#include "ipa/read_file.h"
#include "libc/guest_fs.h"
#include "libc/save_import.h"
#include "platform.h"
#include "support/json_file.h"
#include "support/stop.h"
#include "support/utf8.h"
#include "textures/textures.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Traced addresses and the START_UP_HOOKS both get a hook flag, but only the traced ones are
// published as the trace set. The set is moved out last because the first loop still reads it.
void set_trace_and_hooks() {
    std::unordered_set<uint32_t> traced;
    // A value that is not valid text counts as not set.
    if (const char* text = std::getenv("QVX_TRACE_FN"); text && is_valid_utf8(text)) parse_trace_fn_list(text, traced);
    for (uint32_t addr : traced) set_hook_flag(addr);
    for (uint32_t addr : START_UP_HOOKS) set_hook_flag(addr);
    publish_trace_set(std::move(traced));
}

// No --home=, or one that names build/home in either separator, is the default.
bool is_default_home(const std::optional<fs::path>& home) {
    if (!home) return true;
    const std::string text = home->string();
    // Without this test "/build/home" would split into the same two parts as the relative
    // "build/home" and pass for the default.
    if (text.empty() || text[0] == '/' || text[0] == '\\') return false;
    std::vector<std::string> parts;
    std::string part;
    // The added separator closes the last part. Empty parts are dropped, so "build//home\" still
    // counts as the default.
    for (char ch : text + "/") {
        if (ch == '/' || ch == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(ch);
        }
    }
    return parts == std::vector<std::string>{"build", "home"};
}

fs::path player_home(const RunOptions& o) {
    // A home of the player's own choice wins whatever the player number is. Otherwise player 1
    // gets "home" and player 3 gets "home_p3" in the build folder, even when --home=build/home was
    // given.
    if (!is_default_home(o.home)) return *o.home;
    const uint32_t player = o.settings.player_number;
    return o.build_folder / (player == 1 ? std::string("home") : fmt::format("home_p{}", player));
}

// The images list: a JSON array whose first entry names the game.
nlohmann::ordered_json read_images_list(const fs::path& build_folder) {
    const fs::path path = build_folder / "recomp" / "images.json";
    auto bytes = read_whole_file(path, kMaxListFileBytes);
    if (!bytes) stop_program(fmt::format("{} (run `qvx-analyze recompile` first)", bytes.error()));
    auto parsed = parse_json_input(*bytes, path.string());
    if (!parsed) stop_program(parsed.error());
    nlohmann::ordered_json list = std::move(*parsed);
    // The checks build on each other: list[0] needs a non-empty array, and the look-up of "path"
    // needs an object. run_program later reads images[0]["path"] without checking again. Entries
    // after the first are not checked here.
    if (!list.is_array()) stop_program(fmt::format("{}: not a JSON array", path.string()));
    if (list.empty()) stop_program(fmt::format("{}: lists no images", path.string()));
    if (!list[0].is_object() || !list[0].contains("path") || !list[0]["path"].is_string())
        stop_program(fmt::format("{}: the first image has no \"path\" text", path.string()));
    return list;
}

}  // namespace

std::string usage_text() {
    return "usage: qvx-run [build_folder] [options]\n"
           "  build_folder defaults to build\n"
           "exit codes: 0 the game's _main returned (or a texture job succeeded), 1 the game library, a save\n"
           "  import or --prepare-textures failed, 2 the watchdog ended the run, 3 the game's _main stopped or\n"
           "  there is none, 101 a stop with a message\n";
}

int run_program(const std::vector<std::string>& args) {
    // Set before anything can stop the program, so that even a bad option ends with this code.
    set_stop_exit_code(EXIT_STOP);
    // Help is looked for before the options are parsed, so it is printed even when another
    // argument is invalid. The search starts at 1 because args[0] is the program's path.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
    }
    auto read = read_run_options(args, platform::executable_path());
    if (!read) stop_program(read.error());
    const RunOptions& o = *read;
    publish_startup_settings(o.settings);
    const fs::path& build = o.build_folder;

    textures_init(build, o.dump_textures, o.enlarge_textures, o.replace_textures);
    if (!o.textures_original) init_upscaler(build);

    if (Status loaded = load_game_library(build); !loaded) {
        // Pushes out buffered normal output first, so that the error appears after the lines that
        // led up to it.
        std::fflush(stdout);
        fmt::print(stderr, "{}\n", loaded.error());
        return EXIT_GAME_LIBRARY;
    }
    set_trace_and_hooks();

    const fs::path home = player_home(o);
    if (o.import_save) {
        if (Status imported = import_saves(*o.import_save, home); !imported) {
            std::fflush(stdout);
            fmt::print(stderr, "import: {}\n", imported.error());
            return EXIT_GAME_LIBRARY;
        }
    } else if (o.settings.player_number >= 2 && is_default_home(o.home)) {
        std::error_code ec;
        const fs::path first_home = build / "home";
        // The copy is made only while this player has no Documents folder and player 1 has one, so
        // a later start does not overwrite the player's own progress. With the error code passed
        // in, a failed query counts as "not there" instead of throwing.
        if (!fs::exists(home / "Documents", ec) && fs::exists(first_home / "Documents", ec)) {
            if (Status copied = import_saves(first_home, home); !copied)
                fmt::print("player {}: couldn't copy player 1's save: {}\n", o.settings.player_number, copied.error());
        }
    }

    const nlohmann::ordered_json images = read_images_list(build);

    uint8_t* mem = platform::reserve_guest_memory();
    if (!mem) stop_program("could not allocate 4 GiB of guest memory");

    MachineSettings settings;
    settings.frame_limit = o.frame_limit;
    settings.shot_frames = o.shot_list;
    if (o.screenshot) settings.screenshot_path = o.screenshot->string();
    settings.movies_off = o.no_movies;
    settings.mute = o.mute;
    settings.strict = o.strict;
    settings.scripted_touches = o.scripted_touches;
    Machine machine = machine_new(mem, std::move(settings));
    // The path is taken relative to the build folder; an absolute path in the list replaces that
    // folder, as the / operator of std::filesystem does.
    const fs::path game_path = build / images[0]["path"].get<std::string>();
    machine.game_package_path = game_path;
    machine.objc.bundle_path = game_path;

    // A failure here is only printed, and the run continues.
    if (Status ready = setup_guest_fs(machine.fs, game_path, home); ready)
        fmt::print("files: bundle {} from the .ipa (read-only), home {}\n", machine.fs.bundle_path, home.string());
    else
        fmt::print("files: {}\n", ready.error());

    // Started ahead of the texture jobs, so a run that only extracts or prepares textures can make
    // the shortcuts too.
    if (o.shortcut_allowed) start_shortcut_thread(game_path, build, home);

    // Both texture jobs return before any image is loaded. When both are asked for, extraction
    // runs and preparation is not reached.
    if (o.extract_textures) {
        const fs::path dump = build / "textures" / "dump";
        const uint64_t count = extract_textures(machine.fs, dump);
        fmt::print("textures: saved {} textures to {} (list: index.txt)\n", count, dump.string());
        return 0;
    }
    if (o.prepare_textures) {
        if (Status prepared = prepare_textures(machine.fs, build, o.realesrgan); !prepared) {
            std::fflush(stdout);
            fmt::print(stderr, "textures: {}\n", prepared.error());
            return EXIT_GAME_LIBRARY;
        }
        return 0;
    }

    auto loaded = load_images(machine, build, images);
    if (!loaded) stop_program(loaded.error());
    // Binding works on the images that were just loaded, and the game starts only after it.
    bind_imports(machine, *loaded);
    return run_game(machine, *loaded, o.watchdog_seconds);
}

}  // namespace qvx
