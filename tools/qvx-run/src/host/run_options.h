// The command line of qvx-run: a build folder and options that may stand
// anywhere, read in a fixed order, each removed from the list once read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings.h"
#include "input/scripted_input.h"
#include "support/result.h"

namespace qvx {

struct RunOptions {
    std::filesystem::path build_folder;  // after the fallback
    bool strict = false;
    std::optional<uint64_t> watchdog_seconds;
    std::optional<uint64_t> frame_limit;
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::filesystem::path> home;
    bool no_shortcut = false;
    bool no_movies = false;
    std::optional<std::filesystem::path> import_save;
    bool shortcut_allowed = true;
    std::vector<ScriptedTouch> scripted_touches;
    std::vector<uint64_t> shot_list;
    bool mute = false;
    bool extract_textures = false;
    bool prepare_textures = false;
    std::optional<std::string> realesrgan;
    // The three flags of textures_init, and whether the upscaler is set up.
    bool dump_textures = false;
    bool enlarge_textures = true;
    bool replace_textures = true;
    bool textures_original = false;
    StartupSettings settings;  // the cells main publishes
};

// Reads the options of args (the program's path first, never taken as an
// option) and takes the build folder; program_file is the running program,
// for the build-folder fallback (empty when unknown). The one error is a
// --dump= frame that is not a number.
Result<RunOptions> read_run_options(const std::vector<std::string>& args,
                                    const std::filesystem::path& program_file);

// A relative build folder without recomp/images.json is replaced by the
// folder of that name three levels above the program file, when that one
// has the images list.
std::filesystem::path build_folder_fallback(const std::filesystem::path& folder,
                                            const std::filesystem::path& program_file);

// The frames of --shots=: comma-separated u64 numbers, up to the first piece
// that is not one.
std::vector<uint64_t> parse_shot_list(std::string_view value);

// Decimal numbers of the command line: digits after at most one "+" (and for
// the signed kind one "-"), within range.
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<int32_t> parse_i32(std::string_view text);

}  // namespace qvx
