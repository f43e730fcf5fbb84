/*
 * Compiles the generated C sources and the runtime source in parallel and links the objects into
 * the game library. The calling thread fills one CompileShared, then workers take source indexes
 * from its atomic counter until none are left or an error is recorded. An index ties a source to
 * its object file, so the source list must stay fixed once the workers start. The library is
 * linked under a temporary name and renamed, and the generated sources are deleted only after
 * that.
 */
#include "compile_game.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "command_runner.h"
#include "options.h"
#include "prepare_log.h"
#include "support/stop.h"
#include "support/utf8.h"
#include "toolchain.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "rc_game.dll";

std::string arg(const fs::path& path) { return path_bytes(path); }

}  // namespace

Result<fs::path> find_compiler(const std::vector<std::string>& args, const fs::path& release_folder) {
    // A compiler given by the cc argument is taken without looking for the file, so a wrong path
    // shows up only when the first compile is started.
    if (std::optional<std::string> cc = arg_value(args, "cc")) return fs::path(*cc);
    const fs::path bundled = release_folder / platform::bundled_compiler();
    std::error_code ec;
    if (!fs::is_regular_file(bundled, ec))
        return make_error(fmt::format("{} not found (is the release complete?)", bundled.string()));
    return bundled;
}

// On return ec is set only when the folder could not be opened. Directory order is unspecified, so
// the caller sorts the result.
std::vector<fs::path> c_sources(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::path> found;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".c") found.push_back(it->path());
    }
    // A listing that breaks off mid-way simply yields what it had.
    ec.clear();
    return found;
}

unsigned default_jobs() {
    // hardware_concurrency gives 0 when the number is unknown, and 4 is used then.
    const unsigned reported = std::thread::hardware_concurrency();
    return reported == 0 ? 4 : std::min(reported, 8u);
}

unsigned job_count(const std::optional<std::string>& jobs_value) {
    unsigned jobs = default_jobs();
    if (jobs_value) {
        std::string_view digits = *jobs_value;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        uint64_t value = 0;
        // The whole text must be a number, otherwise the default stays: "+6" gives 6, while "6x",
        // an empty text or a value beyond 64 bits is ignored. Taking the minimum before the cast
        // keeps 4294967297 from wrapping to 1. A value of 0 is raised to 1 by the clamp below.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars takes digits only for an unsigned type: no sign, no space.
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) jobs = static_cast<unsigned>(std::min<uint64_t>(value, kMaxJobs));
    }
    return std::clamp(jobs, 1u, kMaxJobs);
}

// Compiling and linking both derive the name here, so they agree without passing a list. Index 7
// gives 007.o, and 1000 simply gets a fourth digit.
fs::path object_path(const fs::path& object_folder, size_t index) {
    return object_folder / fmt::format("{:03}.o", index);
}

std::vector<std::string> compile_arguments(const CompileShared& shared, size_t index) {
    std::vector<std::string> args = platform::compile_flags();
    args.insert(args.end(), {"-I", arg(shared.runtime_folder), "-c", arg(shared.sources[index]), "-o",
                             arg(object_path(shared.object_folder, index))});
    return args;
}

std::vector<std::string> link_arguments(const fs::path& temporary, const fs::path& object_folder, size_t count) {
    std::vector<std::string> args = platform::link_flags();
    args.insert(args.end(), {"-o", arg(temporary)});
    for (size_t i = 0; i < count; ++i) args.push_back(arg(object_path(object_folder, i)));
    return args;
}

void compile_worker(CompileShared& shared) {
    const size_t n = shared.sources.size();
    for (;;) {
        // fetch_add hands each index to one worker only. Running past n is harmless, since such a
        // worker returns at once.
        const size_t index = shared.next_index.fetch_add(1);
        if (index >= n) return;
        {
            // A recorded error keeps workers from starting further compiles, but those already
            // running are finished, and a later failure among them replaces the message.
            std::lock_guard lock(shared.error_lock);
            if (shared.error) return;
        }
        Status compiled =
            run_logged(Command{shared.compiler, compile_arguments(shared, index), {}}, shared.build_folder);
        if (!compiled) {
            std::lock_guard lock(shared.error_lock);
            shared.error = fmt::format("{}: {}", shared.sources[index].string(), compiled.error());
            return;
        }
        // Counted and reported under one lock, so the lines come out in order.
        std::lock_guard progress(shared.progress_lock);
        const size_t done = shared.done_count.fetch_add(1) + 1;
        // Compiling covers the span from 0.25 to 0.80 of the progress, so 5 of 11 files report
        // 0.5. Linking continues at 0.81.
        report_progress(static_cast<double>(done) * 0.55 / static_cast<double>(n) + 0.25,
                        fmt::format("Compiling the game ({} of {})", done, n));
    }
}

void spawn_workers(unsigned jobs, CompileShared& shared) {
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    try {
        // std::ref is needed because std::thread copies its arguments, and the workers must share
        // one counter and one error.
        for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(compile_worker, std::ref(shared));
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }
    // The workers hold a reference to shared, which lives in the caller's frame, so all must have
    // ended before this returns.
    for (std::thread& worker : workers) worker.join();
}

Status compile_game_library(const std::vector<std::string>& args, const fs::path& release_folder,
                            const fs::path& build_folder) {
    CompileShared shared;
    shared.build_folder = build_folder;
    shared.runtime_folder = release_folder / "runtime";
    shared.object_folder = build_folder / "obj";

    const fs::path recomp = build_folder / "recomp";
    std::error_code ec;
    shared.sources = c_sources(recomp, ec);
    if (ec) return make_error(fmt::format("{}: {}", recomp.string(), ec.message()));
    std::sort(shared.sources.begin(), shared.sources.end());
    // The runtime source is added after the sort, so its object is always the last one linked.
    shared.sources.push_back(shared.runtime_folder / "rc_runtime.c");
    const size_t n = shared.sources.size();

    auto compiler = find_compiler(args, release_folder);
    if (!compiler) return std::move(compiler).take_error();
    shared.compiler = *compiler;

    fs::remove_all(shared.object_folder, ec);
    // create_directories also returns false when the folder already exists, so only a set ec
    // counts as failure.
    if (!fs::create_directories(shared.object_folder, ec) && ec)
        return make_error(fmt::format("{}: {}", shared.object_folder.string(), ec.message()));

    const unsigned jobs = job_count(arg_value(args, "jobs"));
    say(fmt::format("compiling {} files with {} ({} at a time)", n, shared.compiler.string(), jobs));
    report_progress(0.25, "Compiling the game (this takes a few minutes)");
    spawn_workers(jobs, shared);
    {
        std::lock_guard lock(shared.error_lock);
        if (shared.error) return make_error(*shared.error);
    }

    report_progress(0.81, "Linking");
    const fs::path library = build_folder / kLibraryName;
    // The temporary file lies in the same folder as the library, so the rename stays within one
    // file system and an earlier library is kept until the new one is complete.
    const fs::path temporary = build_folder / fmt::format("{}.tmp", kLibraryName);
    Status linked =
        run_logged(Command{shared.compiler, link_arguments(temporary, shared.object_folder, n), {}}, build_folder);
    if (!linked) {
        fs::remove(temporary, ec);  // never a half-written library lying about
        return linked;
    }
    fs::rename(temporary, library, ec);
    if (ec) return make_error(fmt::format("{}: {}", library.string(), ec.message()));

    // The parent check spares rc_runtime.c, which belongs to the release. A failed deletion does
    // not fail the build. Since the generated sources are gone afterwards, recomp has to be filled
    // again before another call.
    for (const fs::path& source : shared.sources)
        if (source.parent_path() == recomp) fs::remove(source, ec);
    fs::remove_all(shared.object_folder, ec);
    return ok_status();
}

}  // namespace qvx
