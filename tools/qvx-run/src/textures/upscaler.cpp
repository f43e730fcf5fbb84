// Finding and running the outside upscaler.
#include "textures/upscaler.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform.h"
#include "process.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

// Ten minutes an image: far beyond what a working upscaler needs, so only a
// hung one (Vulkan without a usable device) reaches it.
std::atomic<int64_t> time_limit_ms{10 * 60 * 1000};

// For messages only: replaced characters may no longer name the file, so paths handed to the
// program use path_bytes instead.
std::string shown(const fs::path& path) { return utf8_with_replacements(path_bytes(path)); }

std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    // Text of nothing but space ends here, so the search for the last character below does find
    // one.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace

// Takes the first source that is given: the argument, then QVX_REALESRGAN, then the "realesrgan"
// folder beside the executable. There is no falling back: a given folder without the program
// yields nothing.
std::optional<fs::path> find_realesrgan(const std::optional<fs::path>& folder) {
    fs::path dir;
    if (folder) {
        dir = *folder;
    } else if (const char* env = std::getenv("QVX_REALESRGAN")) {
        dir = path_from_bytes(env);
    } else {
        const std::string exe = platform::executable_path();
        if (exe.empty()) return std::nullopt;
        dir = path_from_bytes(exe).parent_path() / "realesrgan";
    }
    fs::path program = dir / platform::executable_file_name("realesrgan-ncnn-vulkan");
    // With an error code, a folder that cannot be read counts as not found instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) return std::nullopt;
    return program;
}

// Without a model, "a.png" becomes "a.sharp.png", the ending that makes the upload hook enlarge
// the file itself. With a model and the suffix ".font" it becomes "a.font.png"; an empty suffix
// keeps the name.
std::string upscaled_name(std::string_view file_name, const std::optional<std::string>& model,
                          std::string_view suffix) {
    std::string_view stem = file_name;
    if (stem.size() >= 4 && stem.ends_with(".png")) stem.remove_suffix(4);
    if (!model) return fmt::format("{}.sharp.png", stem);
    if (suffix.empty()) return std::string(file_name);
    return fmt::format("{}{}.png", stem, suffix);
}

std::chrono::milliseconds upscale_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }

void set_upscale_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

// The last line that is neither blank nor holds a "%" is the reason, which passes over progress
// output: "5.00%\nfailed\n" gives "failed".
std::string upscaler_reason(std::string_view standard_error) {
    const std::string text = utf8_with_replacements(standard_error);
    std::string_view rest = text;
    std::string reason;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string line = trimmed(rest.substr(0, end));
        if (!line.empty() && line.find('%') == std::string::npos) reason = line;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return reason.empty() ? "no output" : reason;
}

// Runs the program into a temporary file and renames that to the destination only after success.
// The failure paths after the start remove the temporary file.
Status run_realesrgan(const fs::path& upscaler, std::string_view model, const fs::path& source,
                      const fs::path& destination) {
    // Made absolute because the child runs in the program's own folder, where relative paths would
    // mean something else.
    fs::path paths[3] = {upscaler, source, destination};
    for (fs::path& path : paths) {
        if (path.empty()) return make_error("an empty path cannot be made absolute");
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec) return make_error(fmt::format("{}: {}", shown(path), ec.message()));
        path = absolute;
    }
    const fs::path& program = paths[0];
    const fs::path& input = paths[1];
    const fs::path& output = paths[2];
    // The unfinished result lies beside the source under the destination's name: for "a.font.png"
    // it is "a.font.part.png".
    fs::path part = input.parent_path() / output.filename();
    part.replace_extension(".part.png");
    std::error_code ignored;
    // A leftover from an earlier run would otherwise pass the check for a result below.
    fs::remove(part, ignored);

    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = {"-i", path_bytes(input), "-o", path_bytes(part), "-n", std::string(model), "-s", "4", "-f", "png"};
    spec.working_dir = program.parent_path();
    spec.input = platform::InputMode::Empty;
    spec.out = platform::OutputMode::Capture;
    spec.err = platform::OutputMode::Capture;
    std::string error;
    std::optional<platform::Process> process = platform::start_process(spec, error);
    if (!process) return make_error(fmt::format("{}: {}", shown(program), error));

    // Read once, so that the deadline and the timeout message agree even if the limit is changed
    // meanwhile.
    const auto limit = upscale_time_limit();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<platform::ExitStatus> status;
    while (!status) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            std::string kill_error;
            // The process is killed and waited for before its file is removed, so it cannot write
            // there any more.
            platform::kill_process(*process, kill_error);
            (void)platform::wait_process(*process, kill_error);
            fs::remove(part, ignored);
            return make_error(fmt::format("timed out after {:g} s", double(limit.count()) / 1000.0));
        }
        // The cast rounds down, so 0.4 ms left would become a wait of 0 and a busy loop; the extra
        // millisecond carries the wait past the deadline.
        status = platform::wait_process_for(
            *process, std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1),
            error);
        // No status and no error text means only that the time ran out; the loop then meets the
        // deadline test.
        if (!status && !error.empty()) {
            fs::remove(part, ignored);
            return make_error(error);
        }
    }
    // A successful exit is not enough, the file must exist too. An exit code of 0 with no file and
    // no message reads "exit 0: no output".
    if (!status->success() || !fs::is_regular_file(part, ignored)) {
        fs::remove(part, ignored);
        const std::string reason = upscaler_reason(process->captured_err());
        if (status->signaled) return make_error(fmt::format("signal {}: {}", status->signal, reason));
        return make_error(fmt::format("exit {}: {}", status->code, reason));
    }
    std::error_code ec;
    fs::rename(part, output, ec);
    if (ec) {
        fs::remove(part, ignored);
        return make_error(fmt::format("{}: {}", shown(output), ec.message()));
    }
    return ok_status();
}

// Copies into `work` first, so the destination never shows half a file. `work` must be on the
// destination's file system, as a rename does not cross file systems.
Status copy_through(const fs::path& source, const fs::path& destination, const fs::path& work) {
    const fs::path temporary = work / (path_bytes(destination.filename()) + ".copy");
    std::error_code ec;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    // One error code serves both steps: a failed copy skips the rename, and either failure leads
    // to the cleanup below.
    if (!ec) fs::rename(temporary, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return make_error(ec.message());
    }
    return ok_status();
}

}  // namespace qvx
