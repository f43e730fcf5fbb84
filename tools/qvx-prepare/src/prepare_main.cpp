/*
 * Turns the player's .ipa into a ready build folder, stopping at the first step that returns an
 * error. prepare_main settles the release and build folders, then either keeps a library whose
 * version marker matches or rebuilds it: game and dylibs copied, analysis runs, image list,
 * compilation, marker. Texture preparation follows in both cases. The steps pass their results on
 * through files in the build folder, so their order matters. run_main turns the final Status into
 * an exit code.
 */
#include "prepare_main.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "command_runner.h"
#include "compile_game.h"
#include "image_list.h"
#include "ipa/fingerprint.h"
#include "ipa/read_file.h"
#include "options.h"
#include "platform.h"
#include "prepare_log.h"
#include "process.h"
#include "support/json_file.h"
#include "support/stop.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "rc_game.dll";
// Counts only together with the library: the keep check wants both files, and a rebuild deletes
// both.
constexpr const char* kVersionName = "rc_game.version";
constexpr const char* kGameName = "game.ipa";

std::string shown(const fs::path& path) { return path_bytes(path); }

// Serves the log's opening line; nothing is quoted, so an argument holding a space reads there
// like two.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text += ' ';
        text += args[i];
    }
    return text;
}

// The error_code overload does not throw on a file system error: a path that is missing or cannot
// be examined is simply no file.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Canonicalizing needs an existing path, so a game.ipa that has not been copied yet gives nothing
// here, not an error.
std::optional<fs::path> canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return canonical;
}

// unique_ptr does not call its deleter on a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The version marker holds this release's text, white space at either end
// aside.
bool version_marker_matches(const fs::path& path) {
    auto bytes = read_whole_file(path, kMaxListFileBytes);
    // A missing or unreadable marker counts as a mismatch, which leads to a rebuild rather than an
    // error.
    if (!bytes) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) return false;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return false;
    // An all-space text has returned above, so the backward search finds something. For
    // "\nqvx-prepare 0.1.0\n" the first index is 1 and the last 17, giving 17 - 1 + 1 = 17
    // characters.
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    return text == kPrepareVersion;
}

// Copies through a temporary file beside the target and a rename, so a copy
// cut short (a full disk) never replaces a good copy with a torn one that a
// later run would take unchecked.
Status copy_replacing(const fs::path& source, const fs::path& target) {
    // concat appends to the whole name, so game.ipa becomes game.ipa.tmp in the same folder and
    // the rename stays within one folder.
    const fs::path temporary = fs::path(target).concat(".tmp");
    std::error_code ec, ignored;
    fs::remove(temporary, ignored);
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    // A failed copy skips the rename, and both failures meet in the cleanup below. That cleanup
    // uses its own error code, so ec still holds the cause for the message.
    if (!ec) fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ignored);
        return make_error(ec.message());
    }
    return ok_status();
}

// A child's output read to its end, line by line as it comes, invalid UTF-8
// replaced: one odd byte (a path) neither loses the later lines nor leaves
// the child writing into a closed pipe. on_line gets each whole line, its
// ending removed; the rest at the end of the stream is a last line.
template <class OnLine>
void read_lines(platform::OutputPipe& pipe, OnLine on_line) {
    std::array<char, 8192> buffer;
    // pending carries an unfinished line from one read to the next: "ab\ncd" followed by "e\n"
    // gives "ab", keeps "cd", then gives "cde".
    std::string pending, error;
    for (;;) {
        std::optional<size_t> n = pipe.read(buffer.data(), buffer.size(), error);
        // A read error ends the loop just like the end of the stream; the text in error is not
        // passed on.
        if (!n || *n == 0) break;
        pending.append(buffer.data(), *n);
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            // Decoding waits until the line is whole, so a multi-byte character split between two
            // reads is not taken for invalid bytes.
            on_line(utf8_with_replacements(line));
        }
        // Erased once per read, after the scan, because the views above point into pending.
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        std::string_view line = pending;
        if (line.ends_with('\r')) line.remove_suffix(1);
        on_line(utf8_with_replacements(line));
    }
}

// The whole of a pipe, decoded with replacements.
std::string read_stderr(platform::OutputPipe pipe) {
    // Bytes are gathered raw and decoded once at the end, so a character cut by the buffer's edge
    // stays intact.
    std::array<char, 8192> buffer;
    std::string bytes, error;
    for (;;) {
        std::optional<size_t> n = pipe.read(buffer.data(), buffer.size(), error);
        if (!n || *n == 0) break;
        bytes.append(buffer.data(), *n);
    }
    return utf8_with_replacements(bytes);
}

// The last line of a text split as the command runner splits it (none when
// it is empty).
std::optional<std::string> last_line(std::string_view text) {
    // Nothing for empty text lets the caller put its own word in place of a message.
    if (text.empty()) return std::nullopt;
    return last_lines(text, 1);
}

// Step 17: qvx-run --prepare-textures, its progress shown rescaled.
Status prepare_textures(const fs::path& release, const fs::path& build) {
    report_progress(0.82, "Upscaling all the game's images");
    const fs::path program = release / platform::executable_file_name("qvx-run");
    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = {path_bytes(build), "--prepare-textures"};
    // The child works in the build folder, which is also its first argument.
    spec.working_dir = build;
    spec.input = platform::InputMode::Inherit;
    spec.out = platform::OutputMode::Pipe;
    spec.err = platform::OutputMode::Pipe;
    log_line(fmt::format("> {} {} --prepare-textures", shown(program), shown(build)));

    std::string error;
    std::optional<platform::Process> child = platform::start_process(spec, error);
    if (!child) return make_error(fmt::format("{}: {} (is the release complete?)", shown(program), error));

    platform::OutputPipe out = child->take_pipe(platform::Stream::Out);
    std::string err_text;
    // Both pipes must be drained at the same time. If this thread read standard output to its end
    // first, a child filling the standard error pipe would block, and the two would wait for each
    // other.
    std::thread reader;
    try {
        // The closure owns the pipe, and mutable lets it move the pipe on into read_stderr.
        // err_text belongs to the reader until the join.
        reader = std::thread([&err_text, pipe = child->take_pipe(platform::Stream::Err)]() mutable {
            err_text = read_stderr(std::move(pipe));
        });
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }

    read_lines(out, [](const std::string& line) {
        // Progress is rescaled into the setup's last stretch: a child's 0.5 becomes 0.5 * 0.18 +
        // 0.82 = 0.91. Other lines go to the log but not to the player.
        if (std::optional<ProgressLine> progress = read_progress_line(line))
            report_progress(texture_preparation_fraction(progress->fraction), progress->text);
        else
            log_line(line);
    });
    out.close();

    std::optional<platform::ExitStatus> status = platform::wait_process(*child, error);
    if (!status) {
        // The reader ends when the child's standard error closes.
        reader.detach();
        return make_error(error);
    }
    // err_text has no lock; the join is what makes it complete and readable here.
    reader.join();
    log_line(err_text);
    // The child's last line on standard error serves as the message, or "failed" when it printed
    // nothing there.
    if (!status->success())
        return make_error(fmt::format("upscaling the images: {}", last_line(err_text).value_or("failed")));
    return ok_status();
}

}  // namespace

// The names must agree with the lib/SHORT folders that prepare_main gives to the "functions" runs,
// since recompile is pointed at them through these arguments.
void lib_args(std::vector<std::string>& args) {
    for (const DylibSpec& lib : kDylibs) args.push_back(fmt::format("--lib=lib/{}", lib.short_name));
}

// Goes from cheap to costly: canonical paths, then sizes, then contents. Without the path test, a
// file compared with itself would be read through twice.
bool same_file(const fs::path& a, const fs::path& b) {
    const std::optional<fs::path> ca = canonical_path(a), cb = canonical_path(b);
    if (ca && cb && *ca == *cb) return true;
    std::error_code ec;
    const uintmax_t size_a = fs::file_size(a, ec);
    if (ec) return false;
    const uintmax_t size_b = fs::file_size(b, ec);
    if (ec || size_a != size_b) return false;
    File fa(platform::open_file(a, "rb")), fb(platform::open_file(b, "rb"));
    if (!fa || !fb) return false;
    std::vector<char> chunk_a(1 << 16), chunk_b(1 << 16);
    uintmax_t compared = 0;
    for (;;) {
        const size_t na = std::fread(chunk_a.data(), 1, chunk_a.size(), fa.get());
        const size_t nb = std::fread(chunk_b.data(), 1, chunk_b.size(), fb.get());
        // The counts are compared first, so equal runs hold for the first na bytes of both chunks;
        // stale bytes beyond them are not looked at.
        if (na != nb || !std::equal(chunk_a.begin(), chunk_a.begin() + static_cast<ptrdiff_t>(na), chunk_b.begin()))
            return false;
        compared += na;
        // A short chunk marks the end. A file of 131072 bytes fills two chunks of 65536, and a
        // third round reading 0 bytes ends the loop.
        if (na < chunk_a.size()) break;
    }
    // A read error or a file that changed size meanwhile is not "the same".
    return !std::ferror(fa.get()) && !std::ferror(fb.get()) && compared == size_a;
}

Status prepare_main(const std::vector<std::string>& program_args, const PrepareSeams& seams) {
    // 1. The arguments; help before anything else.
    const std::vector<std::string> args(program_args.empty() ? program_args.begin() : program_args.begin() + 1,
                                        program_args.end());
    // Help wins wherever it stands among the arguments, before any folder or log is created.
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::fputs(fmt::format("{}\n", kPrepareUsage).c_str(), stdout);
            std::fflush(stdout);
            return ok_status();
        }
    }

    // 2. The release folder.
    fs::path executable;
    if (seams.executable) {
        executable = *seams.executable;
    } else {
        const std::string found = platform::executable_path();
        if (found.empty()) return make_error("the running program's path is unknown");
        executable = path_from_bytes(found);
    }
    const fs::path release = executable.parent_path();

    // 3. The build folder, canonical from here on.
    const std::optional<std::string> out_value = arg_value(args, "out");
    fs::path build = out_value ? path_from_bytes(*out_value) : release / "game";
    std::error_code ec;
    // Must come before canonical, which fails on a folder that does not exist. An existing folder
    // is no error.
    fs::create_directories(build, ec);
    if (ec) return make_error(fmt::format("{}: {}", shown(build), ec.message()));
    build = fs::canonical(build, ec);
    if (ec) return make_error(ec.message());

    // 4, 5. The log.
    install_log(build / "prepare.log");
    // install_log's answer is not checked: without a log the setup goes on and log_line does
    // nothing.
    log_line(fmt::format("{} {}", kPrepareVersion, joined(args)));

    // 6. Texture preparation is redone by every run.
    const fs::path textures = build / "textures";
    // Both go before the keep check, so a marker left by an earlier run does not satisfy the test
    // after prepare_textures. Errors are ignored, as the files may well be absent.
    fs::remove(textures / "upscaled-all.txt", ec);
    fs::remove(textures / "upscaled.txt", ec);

    const fs::path game = build / kGameName, library = build / kLibraryName, version = build / kVersionName;
    std::optional<std::string> ipa = arg_value(args, "ipa");
    // "--ipa=" with nothing after it counts as not given.
    if (ipa && ipa->empty()) ipa.reset();

    // 7. Keep check.
    const bool keep = (!ipa || same_file(path_from_bytes(*ipa), game)) && is_file(library) &&
                      version_marker_matches(version);
    // Without --ipa, the library and its marker decide alone. With it, the given file must also
    // equal the game.ipa in the build folder, so a different file forces a rebuild.
    if (keep) {
        say(fmt::format("{} was built by this release: keeping it", shown(library)));
    } else {
        // 8.
        fs::remove(version, ec);
        // The marker was removed before the library and returns only after a successful build, so
        // a run cut short in between is not mistaken for a finished one.
        fs::remove(library, ec);
        report_progress(0, "Checking your copy of the game");

        // 9. The game.
        if (!ipa) {
            // A game.ipa already in the build folder is enough for a rebuild, for example after a
            // release change.
            if (!is_file(game)) return make_error("no game given: pass --ipa=<your Grimsworth 4 1.04.10 .ipa>");
        } else {
            const fs::path given = path_from_bytes(*ipa);
            if (!is_file(given)) return make_error(fmt::format("{} not found", *ipa));
            Status checked = seams.expected_fingerprint
                                 ? check_game_version_against(given, *seams.expected_fingerprint)
                                 : check_game_version(given);
            // Checked before copying, so a file of the wrong version does not replace the copy in
            // the build folder.
            if (!checked) return make_error(fmt::format("{}: {}", *ipa, checked.error()));
            const std::optional<fs::path> cg = canonical_path(given), cb = canonical_path(game);
            // The player may name the build folder's own game.ipa, which needs no copy. When no
            // copy exists yet, cb is empty and the copying goes ahead.
            if (!(cg && cb && *cg == *cb)) {
                Status copied = copy_replacing(given, game);
                if (!copied) return make_error(fmt::format("copying {}: {}", *ipa, copied.error()));
            }
        }

        // 10. The libraries.
        const fs::path dylibs = build / "dylibs";
        fs::create_directories(dylibs, ec);
        if (ec) return make_error(ec.message());
        for (const DylibSpec& lib : kDylibs) {
            const fs::path source = release / "dylibs" / lib.file_name;
            // Overwritten on every rebuild, so the dylibs match this release; the runs below name
            // them as dylibs/FILE.
            fs::copy_file(source, dylibs / lib.file_name, fs::copy_options::overwrite_existing, ec);
            if (ec) return make_error(fmt::format("{}: {} (is the release complete?)", shown(source), ec.message()));
        }

        // 11 to 13. The five analysis runs.
        const fs::path analyzer = release / platform::executable_file_name("qvx-analyze");
        report_progress(0.02, "Mapping the game's code");
        if (Status s = run_analyzer(analyzer, {"functions", kGameName, "."}, build); !s) return s;
        for (size_t i = 0; i < std::size(kDylibs); ++i) {
            const DylibSpec& lib = kDylibs[i];
            // The three libraries report 0.06, 0.08 and 0.10, which leads up to the 0.12 of
            // recompiling.
            report_progress(static_cast<double>(i) * 0.02 + 0.06, fmt::format("Mapping {}", lib.file_name));
            std::vector<std::string> run = {"functions", fmt::format("dylibs/{}", lib.file_name),
                                            fmt::format("lib/{}", lib.short_name)};
            // libgcc and libstdc++ get their --base; libsqlite3 has no load address and runs
            // without the option.
            if (lib.load_address) run.push_back(fmt::format("--base={}", *lib.load_address));
            if (Status s = run_analyzer(analyzer, std::move(run), build); !s) return s;
        }
        report_progress(0.12, "Recompiling the game to C");
        // With lib_args the full list reads: recompile game.ipa . all --lib=lib/libgcc
        // --lib=lib/libstdc++ --lib=lib/libsqlite3. It runs last because those folders come from
        // the mapping runs.
        std::vector<std::string> recompile = {"recompile", kGameName, ".", "all"};
        lib_args(recompile);
        if (Status s = run_analyzer(analyzer, std::move(recompile), build); !s) return s;

        // 14 to 16. The image list, the game library and its marker.
        if (Status s = fix_image_paths(build); !s) return s;
        // Needs the C sources that recompile left in recomp, and gets all the arguments because it
        // reads --jobs and --cc itself.
        if (Status s = compile_game_library(args, release, build); !s) return s;
        // Written last: its presence tells the next run that everything before it succeeded.
        if (Status s = write_text_file(build, kVersionName, kPrepareVersion); !s) return s;
    }

    // 17, 18. Texture preparation and its marker.
    if (Status s = prepare_textures(release, build); !s) return s;
    const fs::path marker = textures / "upscaled-all.txt";
    // A successful exit of the child is not enough; the marker file must be there too.
    if (!is_file(marker)) return make_error(fmt::format("{} wasn't written", shown(marker)));

    // 19.
    report_progress(1, "Done");
    say(fmt::format("set up: {}", shown(library)));
    return ok_status();
}

int run_main(const std::vector<std::string>& program_args, const PrepareSeams& seams) {
    Status done = prepare_main(program_args, seams);
    if (done) return 0;
    const std::string line = fmt::format("setup failed: {}", done.error());
    // Pending standard output goes out first, so the failure line follows the progress lines when
    // both streams share a terminal.
    std::fflush(stdout);
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
    // Reaches the log only if the failure came after install_log; earlier ones show on standard
    // error alone.
    log_line(line);
    return 1;
}

}  // namespace qvx
