// The command line of qvx-analyze, and the check command's lines and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../ipa/bundle_oracle.h"
#include "commands/analyze_main.h"

namespace fs = std::filesystem;
using qvx::AnalyzeCommand;

namespace {

// Tests the tool at three levels: the parser that turns words into a command line, the functions
// that run a parsed line against string streams, and the built program started through the shell.
// Expected fingerprints come from bundle_oracle's own hash of the fixture's code, so the check
// command isn't measured against itself. Both in-process and program runs compare output and exit
// codes, where 0 is a match, 1 a mismatch or failed input and 2 bad usage.
const std::string kDir = std::string(QVX_FIXTURE_DIR) + "/bundle/";
const std::string kCodeA = std::string(QVX_FIXTURE_DIR) + "/bundle_game_a";

// Compared as a whole with what the tool writes to its error stream, both in process and from the
// built program, so a change of one space in the tool's text has to be made here too.
const std::string kUsage =
    "usage: qvx-analyze check <game.ipa>   (is it the game version the port supports?)\n"
    "       qvx-analyze functions <game.ipa | library.dylib> [out_dir] [--base=0x...]\n"
    "       qvx-analyze recompile <game.ipa> [out_dir] [leaf|all] [--lib=<library out_dir>]...   "
    "(run `functions` first)\n";

// Takes the fingerprint of the game that was read, not the one that was wanted. It is padded to 16
// hex digits, and the line end is left to the callers.
std::string mismatch_message(uint64_t fp) {
    return fmt::format(
        "this isn't the unedited game the port needs (version 1.04.10, Grimsworth 4 for iOS): "
        "its code doesn't match (fingerprint {:016x}).",
        fp);
}

TEST(AnalyzeCommandLine, CommandsPositionsAndDefaults) {
    struct Case {
        std::vector<std::string> args;
        AnalyzeCommand command;
        std::string path, out_dir, mode;
        std::optional<uint32_t> base;
        std::vector<fs::path> libs;
    };
    // Options can stand anywhere and are taken out before positions are counted. In the row that
    // starts with --lib=a, the remaining words are recompile, game.ipa, out and all, so they
    // become command, path, out_dir and mode, while libs keeps a, b in the order given. Its --base
    // is dropped, as only the functions rows keep one. A missing out_dir becomes "build" and a
    // missing recompile mode "leaf". An empty --lib= still adds one empty path.
    const Case cases[] = {
        {{}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"--base=0x10", "--lib=x"}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"Check", "game.ipa"}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"analyze", "game.ipa"}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"functions"}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"functions", "--base=0x10"}, AnalyzeCommand::usage, "", "", "", {}, {}},
        {{"check", "g.ipa", "x", "y", "z"}, AnalyzeCommand::check, "g.ipa", "x", "", {}, {}},
        {{"check", "g.ipa", "--base=0x10", "--lib=a"}, AnalyzeCommand::check, "g.ipa", "build", "", {}, {}},
        {{"functions", "lib.dylib", "--base=0x5000000"}, AnalyzeCommand::functions, "lib.dylib",
         "build", "", 0x5000000, {}},
        {{"functions", "--base=0x5000000", "lib.dylib", "build"}, AnalyzeCommand::functions,
         "lib.dylib", "build", "", 0x5000000, {}},
        {{"functions", "lib.dylib", "out", "--lib=a"}, AnalyzeCommand::functions, "lib.dylib",
         "out", "", {}, {}},
        {{"recompile", "game.ipa"}, AnalyzeCommand::recompile, "game.ipa", "build", "leaf", {}, {}},
        {{"recompile", "game.ipa", "out", "fast", "more"}, AnalyzeCommand::recompile, "game.ipa",
         "out", "fast", {}, {}},
        {{"--lib=a", "recompile", "game.ipa", "--base=0x10", "out", "--lib=b", "all"},
         AnalyzeCommand::recompile, "game.ipa", "out", "all", {}, {"a", "b"}},
        {{"recompile", "game.ipa", "--lib="}, AnalyzeCommand::recompile, "game.ipa", "build",
         "leaf", {}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto line = qvx::read_analyze_command_line(c.args);
        ASSERT_EQ(line.command, c.command);
        // For a usage line only the command is compared; the other fields of those rows say
        // nothing about what the parser leaves there.
        if (c.command == AnalyzeCommand::usage) continue;
        EXPECT_EQ(line.path, fs::path(c.path));
        EXPECT_EQ(line.out_dir, fs::path(c.out_dir));
        // The mode has a meaning for recompile alone, so the empty mode in the other rows is not a
        // claim about the parser's result.
        if (c.command == AnalyzeCommand::recompile) {
            EXPECT_EQ(line.mode, c.mode);
        }
        EXPECT_EQ(line.base, c.base);
        EXPECT_EQ(line.libs, c.libs);
    }
}

TEST(AnalyzeCommandLine, BaseValues) {
    struct Case {
        std::vector<std::string> bases;  // in the order given
        std::optional<uint32_t> base;
    };
    // The value is hexadecimal with or without a prefix, so "1000" is 0x1000. Only a lower-case 0x
    // is accepted, and a plus sign may follow it but not precede it. The limit is on the value,
    // not on the digits: twelve digits with leading zeros pass, while 0x100000000, one above the
    // largest uint32_t, gives no base instead of wrapping to 0.
    const Case cases[] = {
        {{"0x0x1000"}, 0x1000},
        {{"1000"}, 0x1000},
        {{"+ff"}, 0xFF},
        {{"000000001000"}, 0x1000},
        {{"0xFfFfFfFf"}, 0xFFFFFFFF},
        {{"0x+5"}, 0x5},
        {{"0X1000"}, {}},
        {{""}, {}},
        {{"0x"}, {}},
        {{"+"}, {}},
        {{"-"}, {}},
        {{"-1"}, {}},
        {{"+0x5"}, {}},
        {{"0x100000000"}, {}},
        {{"10g"}, {}},
        {{"zz", "0x10"}, {}},  // the first counts, even malformed
        {{"0x10", "zz"}, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.bases, " ")));
        std::vector<std::string> args = {"functions", "lib.dylib"};
        for (const auto& b : c.bases) args.push_back("--base=" + b);
        auto line = qvx::read_analyze_command_line(args);
        // A malformed base doesn't turn the line into a usage error; the command stands and base
        // is left empty.
        ASSERT_EQ(line.command, AnalyzeCommand::functions);
        EXPECT_EQ(line.base, c.base);
        EXPECT_EQ(line.out_dir, fs::path("build"));  // no option is a position
    }
}

TEST(CheckCommand, LinesAndExitCodes) {
    const uint64_t fp = bundle_oracle::code_fingerprint_of(kCodeA);
    const std::string fp_line = fmt::format("code fingerprint {:016x}\n", fp);
    const std::string missing =
        "not an iOS game .ipa (Payload/Tarn.app/Tarn: specified file not found in archive)";
    struct Case {
        std::string path;
        uint64_t expected;
        int code;
        std::string out, err;
    };
    // The wanted fingerprint is a parameter, so one fixture serves both outcomes: fp itself
    // matches, and fp + 1 can't. The mismatch message still shows fp, the value found. An unpacked
    // folder, or the Payload folder inside it, is read like the archive. Without an executable no
    // fingerprint line is printed, and the reason appears twice on err, first after "error: " and
    // then alone.
    const Case cases[] = {
        {"deflated.ipa", fp, 0, fp_line + "ok: version 1.04.10\n", ""},
        {"folder", fp, 0, fp_line + "ok: version 1.04.10\n", ""},
        {"deflated.ipa", fp + 1, 1, fp_line, mismatch_message(fp) + "\n"},
        {"folder/Payload", fp + 1, 1, fp_line, mismatch_message(fp) + "\n"},
        {"no-executable.ipa", fp, 1, "", "error: " + missing + "\n" + missing + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::ostringstream out, err;
        EXPECT_EQ(qvx::run_check_command(kDir + c.path, c.expected, out, err), c.code);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(RunAnalyzeCommand, UsageAndCommandErrors) {
    std::ostringstream out, err;
    EXPECT_EQ(qvx::run_analyze_command(qvx::read_analyze_command_line({"Check", "x.ipa"}), out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), kUsage);

    for (const char* word : {"functions", "recompile"}) {
        SCOPED_TRACE(word);
        std::ostringstream o, e;
        // Both commands need an input that can't be opened, so no absent.ipa may be added to the
        // fixture folder.
        auto line = qvx::read_analyze_command_line({word, kDir + "absent.ipa", kDir + "absent-out"});
        EXPECT_EQ(qvx::run_analyze_command(line, o, e), 1);
        const std::string text = e.str();
        EXPECT_TRUE(text.starts_with("error: ")) << text;
        // The first line end must be the last character. On empty text both sides would be npos
        // and compare equal, so it is the prefix check above that rules out silence.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line
    }
}

// What one run of the built program left behind; code is -1 when it didn't exit normally.
struct ProgramRun {
    int code;
    std::string out, err;
};

// Runs the program through the shell with its two output streams sent to temporary files, then
// reads and deletes them. Single quotes keep spaces and shell characters in an argument intact, so
// an argument must not contain a single quote itself.
ProgramRun run_analyze(const std::vector<std::string>& args) {
    // The process id keeps test processes that run at the same time from writing to each other's
    // files. Calls within one process reuse the names, which works because each call has removed
    // its files before it returns.
    fs::path base = fs::temp_directory_path() / ("qvx-analyze-run-" + std::to_string(getpid()));
    std::string cmd = std::string("'") + QVX_ANALYZE_EXE + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + base.string() + ".out' 2>'" + base.string() + ".err'";
    int status = std::system(cmd.c_str());
    auto read = [](const fs::path& p) {
        auto bytes = bundle_oracle::read_file_bytes(p.string());
        fs::remove(p);
        return std::string(bytes.begin(), bytes.end());
    };
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(base.string() + ".out"),
            read(base.string() + ".err")};
    return run;
}

TEST(QvxAnalyzeProgram, CheckOnTheFixtureGameInBothForms) {
    // The fixture is never the supported release, so the built-in check fails
    // after printing the fingerprint an independent hash gives.
    const uint64_t fp = bundle_oracle::code_fingerprint_of(kCodeA);
    // The packed and the unpacked game must give the same fingerprint, since the same executable
    // is hashed.
    for (const char* path : {"deflated.ipa", "folder"}) {
        SCOPED_TRACE(path);
        ProgramRun run = run_analyze({"check", kDir + path});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, fmt::format("code fingerprint {:016x}\n", fp));
        EXPECT_EQ(run.err, mismatch_message(fp) + "\n");
    }
}

TEST(QvxAnalyzeProgram, UsageExitsWith2) {
    // No words at all, an option alone, and a command without a path. The first list spells out
    // its type so that the loop can deduce it for the other two.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--base=0x10"}, {"check"}}) {
        ProgramRun run = run_analyze(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kUsage);
    }
}

}  // namespace
