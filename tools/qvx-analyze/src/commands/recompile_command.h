// The recompile command: every mapped function of the game and of the given
// libraries translated to C, the choice of what to emit, the report, and the
// folder recomp with the sources, the entry table and the JSON results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/recompile_inputs.h"
#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

// mode "all" emits every translated game function, anything else only the
// self-contained ones; libraries are emitted whole. Lines go to out.
Status recompile_command(const std::filesystem::path& game_path,
                         const std::filesystem::path& out_dir, const std::string& mode,
                         const std::vector<std::filesystem::path>& library_dirs,
                         std::ostream& out);

// Outside mode "all": keep only functions that name no translated function
// and use neither rc_call nor rc_trap.
bool keep_for_mode(std::string_view mode, const std::map<uint32_t, std::set<uint32_t>>& callees,
                   uint32_t addr, std::string_view text);

// The words of a refusal reason that hold no digit, joined by single spaces.
std::string reason_key(std::string_view reason);

struct ReasonGroup {
    std::string key;
    uint32_t functions = 0;
    uint64_t bytes = 0;
};

struct GameStatistics {
    uint32_t counted_functions = 0;
    uint32_t translated_functions = 0;
    uint64_t counted_bytes = 0;
    uint64_t translated_bytes = 0;
    std::vector<ReasonGroup> groups;  // most bytes first, equal bytes by key
};

// The game's counts; functions labelled drop:objc, drop:store or
// lib:openssl are left out.
GameStatistics game_statistics(const RecompileInputs& game, const FunctionTranslations& done);

// The game line, the reasons heading and at most 25 reason lines.
std::string game_report(const GameStatistics& stats);

// Translates every listed function. Entries whose code is not in the file
// are refused here with a reason, since the translator reads only file-backed
// code; so is the image's own copy of a compiler-runtime helper (a code
// symbol named as one), which the host serves at every call.
FunctionTranslations translate_image(const RecompileInputs& inputs);

}  // namespace qvx
