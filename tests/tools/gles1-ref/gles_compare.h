// Plays one call script (gles_script.h) on Mesa's OpenGL ES 1.1 and through
// the renderer's operation table, each in a process of its own, and compares
// the two answers. Later differential tests extend the script and reuse this.
#pragma once

#include <string>

namespace qvx::testing {

// Per-channel difference allowed between the two pictures ("pixels" answers;
// both sides run on llvmpipe, so only rounding inside the fixed-function
// emulation differs). Texels read back from a texture ("texels") are stored
// data and must agree exactly.
inline constexpr int kPictureTolerance = 3;
// Relative difference allowed between float answers.
inline constexpr double kFloatTolerance = 1e-5;

struct ScriptRun {
    int code = -1;       // the player's exit code
    std::string answers; // its answer lines
    std::string log;     // what it printed (standard output and error)
};

ScriptRun run_reference(const std::string& script);
ScriptRun run_layer(const std::string& script);

// Empty when both runs succeeded and every answer agrees within the
// tolerances; otherwise what differs, line by line (at most a few lines).
std::string compare_answers(const ScriptRun& reference, const ScriptRun& layer);

// Both runs of the script and their comparison.
std::string differences(const std::string& script);

}  // namespace qvx::testing
