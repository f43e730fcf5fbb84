/*
 * Plays a call script through two separate player programs and compares the answer files they
 * write. Each run works in a temporary folder of its own and brings its exit code, output and
 * answers back in a ScriptRun. The comparison needs both exit codes to be 0, then pairs answer
 * lines by position; the text before the arrow selects how strictly the values after it must
 * agree.
 */
#include "gles_compare.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "test_support.h"

namespace qvx::testing {

namespace {

// Closes the quotes around each single quote, so it's becomes 'it'\''s' and the shell sees one
// word.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

ScriptRun run_player(const char* program, const std::string& script) {
    ScriptRun run;
    char folder_template[] = "/tmp/qvx-gles-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) {
        // The code stays -1 here, so compare_answers reports a failed run with this log.
        run.log = "no temporary folder";
        return run;
    }
    const std::filesystem::path dir(folder);
    {
        // The inner scope closes the stream, so the whole script is on disk before the player
        // starts.
        std::ofstream(dir / "script.txt", std::ios::binary) << script;
    }
    const std::string command =
        fmt::format("LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                    "ASAN_OPTIONS=detect_leaks=0 {} {} {}",
                    shell_quote(program), shell_quote((dir / "script.txt").string()),
                    shell_quote((dir / "answers.txt").string()));
    CommandRun result = run_command(command);
    run.code = result.code;
    run.log = result.out;
    // The answers must be read before the folder is removed below.
    run.answers = read_file_text((dir / "answers.txt").string());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return run;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) out.push_back(word);
    return out;
}

// The whole word has to parse: 1.5 is a number, 1.5x and an empty word are not.
bool is_number(const std::string& word, double& value) {
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

bool floats_agree(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Catches equal infinities, whose difference would be NaN and fail the test below.
    if (a == b) return true;
    // The floor of 1.0 makes the tolerance absolute for small values: 1e-5 up to magnitude 1, but
    // 0.01 at 1000.
    return std::fabs(a - b) <= kFloatTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Compares eight hex digits as four two-digit channels: with tolerance 3, 80 agrees with 83 but
// not with 84. Words of another length must be identical.
bool pixels_agree(const std::string& a, const std::string& b, int tolerance) {
    if (a.size() != 8 || b.size() != 8) return a == b;
    for (int channel = 0; channel < 4; ++channel) {
        const int x = std::stoi(a.substr(channel * 2, 2), nullptr, 16);
        const int y = std::stoi(b.substr(channel * 2, 2), nullptr, 16);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

// Compares the values after "=>" of one answer line.
std::string compare_line(const std::string& reference, const std::string& layer) {
    const size_t ref_arrow = reference.find(" =>");
    const size_t layer_arrow = layer.find(" =>");
    // Both lines must answer the same call, or comparing their values would mean nothing.
    if (ref_arrow == std::string::npos || layer_arrow == std::string::npos ||
        reference.substr(0, ref_arrow) != layer.substr(0, layer_arrow))
        return fmt::format("answers out of step:\n  reference: {}\n  layer:     {}", reference, layer);
    const std::string head = reference.substr(0, ref_arrow);
    const bool picture = head.find(": pixels ") != std::string::npos;
    const bool texels = head.find(": texels ") != std::string::npos;
    const std::vector<std::string> a = words(reference.substr(ref_arrow + 3));
    const std::vector<std::string> b = words(layer.substr(layer_arrow + 3));
    // Equal counts keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return fmt::format("{}\n  reference: {} values\n  layer:     {} values", head, a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        double x = 0, y = 0;
        bool agree;
        if (picture) agree = pixels_agree(a[i], b[i], kPictureTolerance);
        else if (texels) agree = pixels_agree(a[i], b[i], 0);
        else if (a[i] == b[i]) agree = true;
        else if (is_number(a[i], x) && is_number(b[i], y)) agree = floats_agree(x, y);
        else agree = false;
        if (!agree)
            return fmt::format("{}\n  value {}: reference {}, layer {}", head, i, a[i], b[i]);
    }
    return "";
}

}  // namespace

ScriptRun run_reference(const std::string& script) { return run_player(QVX_GLES1_REF, script); }

ScriptRun run_layer(const std::string& script) { return run_player(QVX_GLES_LAYER_PLAY, script); }

std::string compare_answers(const ScriptRun& reference, const ScriptRun& layer) {
    if (reference.code != 0) return fmt::format("the reference failed ({}): {}", reference.code, reference.log);
    if (layer.code != 0) return fmt::format("the layer failed ({}): {}", layer.code, layer.log);
    const std::vector<std::string> a = split_lines(reference.answers);
    const std::vector<std::string> b = split_lines(layer.answers);
    std::string report;
    int reported = 0;
    // Runs to the end of the longer list, so surplus lines on either side are reported, and stops
    // after five differences.
    for (size_t i = 0; i < std::max(a.size(), b.size()) && reported < 5; ++i) {
        std::string difference;
        if (i >= a.size()) difference = "only the layer answered: " + b[i];
        else if (i >= b.size()) difference = "only the reference answered: " + a[i];
        else difference = compare_line(a[i], b[i]);
        if (!difference.empty()) {
            report += difference + "\n";
            ++reported;
        }
    }
    return report;
}

std::string differences(const std::string& script) {
    // The two runs may happen in either order, since C++ leaves the evaluation order of arguments
    // open.
    return compare_answers(run_reference(script), run_layer(script));
}

}  // namespace qvx::testing
