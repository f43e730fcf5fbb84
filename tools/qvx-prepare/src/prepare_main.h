// qvx-prepare's steps: from the player's .ipa to a ready build folder (the
// game checked and copied, the iOS libraries, the analysis runs, the game
// library with its version marker, the texture preparation run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

// Written to rc_game.version, with no line ending.
inline constexpr std::string_view kPrepareVersion = "qvx-prepare 0.1.0";

inline constexpr std::string_view kPrepareUsage =
    "usage: qvx-prepare --ipa=<game.ipa> [--out=<folder>] [--jobs=N] [--cc=<compiler>]";

// One of the three iOS libraries the game links.
struct DylibSpec {
    std::string_view file_name;
    std::string_view short_name;
    std::optional<std::string_view> load_address;  // passed on as written
};
inline constexpr DylibSpec kDylibs[] = {
    {"libgcc_s.1.dylib", "libgcc", "0x700000"},
    {"libstdc++.6.0.9.dylib", "libstdc++", "0x800000"},
    {"libsqlite3.dylib", "libsqlite3", std::nullopt},
};

// Appends "--lib=lib/SHORT" for each library in order.
void lib_args(std::vector<std::string>& args);

// What a test replaces: where the program believes it runs from, and the
// fingerprint the game check expects.
struct PrepareSeams {
    std::optional<std::filesystem::path> executable;  // none: the running program
    std::optional<uint64_t> expected_fingerprint;     // none: the built-in one
};

// Two paths name the same file: equal canonical paths, or else the same
// size and the same bytes (read in chunks). Anything unreadable is not.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Every step, with the program's arguments (its name first).
Status prepare_main(const std::vector<std::string>& program_args, const PrepareSeams& seams = {});

// The entry: prepare_main, then exit code 0, or "setup failed: MESSAGE" on
// standard error and in the log and exit code 1.
int run_main(const std::vector<std::string>& program_args, const PrepareSeams& seams = {});

}  // namespace qvx
