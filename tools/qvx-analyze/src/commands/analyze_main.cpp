/*
 * Parses the arguments into a plain record, then runs the one command it names and turns the
 * outcome into an exit code. Parsing prints nothing: a command line it cannot use keeps the
 * default command, usage, and running that prints the help. Results go to out and errors to err,
 * both passed in, so only analyze_main is tied to the process's own streams. The exit code is 0
 * for success, 1 for a failed command and 2 for usage.
 */
#include "commands/analyze_main.h"

#include <iostream>
#include <string_view>

#include <fmt/format.h>

#include "commands/recompile_command.h"
#include "discover/discover_functions.h"
#include "ipa/fingerprint.h"
#include "ipa/open_image.h"
#include "support/main_guard.h"
#include "support/result.h"

namespace qvx {

namespace {

constexpr std::string_view kUsage =
    "usage: qvx-analyze check <game.ipa>   (is it the game version the port supports?)\n"
    "       qvx-analyze functions <game.ipa | library.dylib> [out_dir] [--base=0x...]\n"
    "       qvx-analyze recompile <game.ipa> [out_dir] [leaf|all] [--lib=<library out_dir>]...   "
    "(run `functions` first)\n";

// Removes every argument that begins with the prefix; answers what followed
// the prefix in each, in order.
std::vector<std::string> take_option(std::vector<std::string>& args, std::string_view prefix) {
    std::vector<std::string> values;
    std::vector<std::string> rest;
    // "--lib=a" yields "a" and a bare "--lib=" yields an empty string; everything else keeps its
    // order in rest.
    for (auto& arg : args) {
        if (arg.starts_with(prefix))
            values.push_back(arg.substr(prefix.size()));
        else
            rest.push_back(std::move(arg));
    }
    args = std::move(rest);
    return values;
}

// The commands that are built elsewhere plug in here; they print their own
// lines on out and hand their error back.
Status run_functions(const AnalyzeCommandLine& line, std::ostream& out) {
    return discover_functions(line.path, line.out_dir, line.base, out);
}

Status run_recompile(const AnalyzeCommandLine& line, std::ostream& out) {
    return recompile_command(line.path, line.out_dir, line.mode, line.libs, out);
}

}  // namespace

AnalyzeCommandLine read_analyze_command_line(const std::vector<std::string>& args) {
    // Works on a copy, as take_option shrinks the list. For "functions --base=0x1000 game.ipa" the
    // positions left are "functions" and "game.ipa". An option nobody takes out, such as
    // "--other", stays and counts as a position.
    std::vector<std::string> positional = args;
    std::vector<std::string> bases = take_option(positional, "--base=");
    std::vector<std::string> libs = take_option(positional, "--lib=");

    AnalyzeCommandLine line;
    // Each command needs a word and a path. Returning the untouched record here, or at an unknown
    // word below, means usage.
    if (positional.size() < 2) return line;
    const std::string& word = positional[0];
    AnalyzeCommand command;
    if (word == "check")
        command = AnalyzeCommand::check;
    else if (word == "functions")
        command = AnalyzeCommand::functions;
    else if (word == "recompile")
        command = AnalyzeCommand::recompile;
    else
        return line;

    line.command = command;
    line.path = positional[1];
    line.out_dir = positional.size() > 2 ? positional[2] : "build";
    // The other commands drop a --base= without complaint, just as a --lib= is dropped outside
    // recompile.
    if (command == AnalyzeCommand::functions && !bases.empty())
        line.base = parse_load_address(bases.front());
    if (command == AnalyzeCommand::recompile) {
        // The mode is the fourth position, so it can only be given after an out_dir: in "recompile
        // game.ipa all" the word "all" is the folder.
        line.mode = positional.size() > 3 ? positional[3] : "leaf";
        line.libs.assign(libs.begin(), libs.end());
    }
    return line;
}

int run_check_command(const std::filesystem::path& game, uint64_t expected, std::ostream& out,
                      std::ostream& err) {
    // A failed fingerprint is reported but does not end the command; the exit code rests on the
    // verdict below alone.
    auto fingerprint = code_fingerprint(game);
    if (fingerprint)
        out << fmt::format("code fingerprint {:016x}\n", *fingerprint) << std::flush;
    else
        err << fmt::format("error: {}\n", fingerprint.error()) << std::flush;
    auto verdict = check_game_version_against(game, expected);
    if (verdict) {
        out << fmt::format("ok: version {}\n", kSupportedGameRelease) << std::flush;
        return 0;
    }
    err << verdict.error() << '\n' << std::flush;
    return 1;
}

int run_analyze_command(const AnalyzeCommandLine& line, std::ostream& out, std::ostream& err) {
    // Commands that hand back a Status share the error line at the end; usage and check return
    // their own codes directly.
    Status status = ok_status();
    switch (line.command) {
    case AnalyzeCommand::usage:
        err << kUsage << std::flush;
        return 2;
    case AnalyzeCommand::check:
        return run_check_command(line.path, expected_game_fingerprint(), out, err);
    case AnalyzeCommand::functions:
        status = run_functions(line, out);
        break;
    case AnalyzeCommand::recompile:
        status = run_recompile(line, out);
        break;
    }
    if (status) return 0;
    err << fmt::format("error: {}\n", status.error()) << std::flush;
    return 1;
}

int analyze_main(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const AnalyzeCommandLine line = read_analyze_command_line(args);
    // Describes the task for run_guarded. It is built from the parsed line, so the parsing itself
    // happens before the guard.
    std::string doing = "reading the command line";
    switch (line.command) {
    case AnalyzeCommand::usage: break;
    case AnalyzeCommand::check: doing = fmt::format("checking {}", line.path.string()); break;
    case AnalyzeCommand::functions: doing = fmt::format("mapping {}", line.path.string()); break;
    case AnalyzeCommand::recompile: doing = fmt::format("translating {}", line.path.string()); break;
    }
    return run_guarded(doing, [&] { return run_analyze_command(line, std::cout, std::cerr); });
}

}  // namespace qvx
