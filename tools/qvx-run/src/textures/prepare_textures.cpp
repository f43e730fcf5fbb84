// --prepare-textures: every image of the game's archives upscaled once, at
// setup, into textures/load, with the marker saying what came of it.
#include "textures/prepare_textures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ipa/read_file.h"
#include "process.h"
#include "support/utf8.h"
#include "textures/textures.h"
#include "textures/upscaler.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

// These two names go to the upscaler after "-n", and the batch loop below walks just this pair:
// beyond the trial image, a job with another model name would be neither run nor counted.
constexpr std::string_view kAnime = "realesrgan-x4plus-anime";
constexpr std::string_view kPlus = "realesrgan-x4plus";

struct PrepJob {
    fs::path source;       // the extracted image
    fs::path destination;  // its result in textures/load
    // Empty means no upscaling: the image goes through copy_through, which works without the
    // upscaler.
    std::optional<std::string> model;
    std::string suffix;
};

std::string shown(const fs::path& path) { return utf8_with_replacements(path_bytes(path)); }

// Written by length because a string_view need not end in a null byte, and flushed so that a
// program reading the progress through a pipe gets each line at once.
void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The list's rows as key and kind: everything from a "#" on is a comment,
// fields are split at white space, a row needs a hexadecimal key and a kind.
template <class Take>
void for_each_row(std::string_view list, Take take) {
    static constexpr std::string_view kSpace = " \t\r\n\v\f";
    while (!list.empty()) {
        const size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        // Without a "#", find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::string_view fields[2];
        size_t count = 0;
        // Stops after two fields, so further words in a row are ignored: "0123456789abcdef font
        // title # note" gives the key and "font". A blank or comment-only line ends with a count
        // of 0.
        for (size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos && count < 2;
             at = line.find_first_not_of(kSpace, at)) {
            const size_t stop = std::min(line.find_first_of(kSpace, at), line.size());
            fields[count++] = line.substr(at, stop - at);
            at = stop;
        }
        if (count < 2) continue;
        if (const auto key = parse_hex_u64(fields[0])) take(*key, fields[1]);
    }
}

// An unsigned 32-bit decimal number with an optional "+".
std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + uint64_t(ch - '0');
        // Tested after each digit, so value is at most ten times the 32-bit maximum plus nine
        // before the test, and a long run of digits cannot wrap the 64-bit sum.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return uint32_t(value);
}

}  // namespace

// Skips 17 characters, the 16 of the key and the "_", then reads up to the next "_" or ".". From
// "0123456789abcdef_64x32_a.png" it takes "64x32", whose larger side is 64, so no model is chosen;
// 65x8 gets kPlus. A name whose size cannot be read also gets kPlus.
std::optional<std::string> model_by_size(std::string_view name) {
    if (name.size() > 17) {
        std::string_view size = name.substr(17);
        size = size.substr(0, size.find_first_of("_."));
        const size_t x = size.find('x');
        if (x != std::string_view::npos) {
            const auto width = parse_u32(size.substr(0, x));
            const auto height = parse_u32(size.substr(x + 1));
            if (width && height && std::max(*width, *height) <= 64) return std::nullopt;
        }
    }
    return std::string(kPlus);
}

namespace {

// Used for sorting, where an unreadable size must not stop the run: such a file counts as 0 and
// sorts to the front.
uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// A result is taken only when it is a whole PNG: a torn file left by an
// upscaler that stopped half way must not land in textures/load.
bool is_readable_png(const fs::path& path) {
    auto bytes = read_whole_file(path);
    return bytes && read_png(*bytes).ok();
}

// The "g" format drops needless zeros: 120.0 prints as 120 and 2.5 stays 2.5.
std::string number_text(double seconds) { return fmt::format("{:g}", seconds); }

// Runs one batch of the upscaler over `in` into `out`; an error when it could
// not start, failed, or stopped finishing images for the time limit.
Status run_batch(const fs::path& upscaler, std::string_view model, const fs::path& in, const fs::path& out,
                 uint64_t total, uint64_t jobs, uint64_t base) {
    // The child is started in the upscaler's own folder, where relative paths would point
    // somewhere else, so all three are made absolute against the current folder first.
    fs::path paths[3] = {upscaler, in, out};
    for (fs::path& path : paths) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec) return make_error(fmt::format("{}: {}", shown(path), ec.message()));
        path = absolute;
    }
    platform::ProcessSpec spec;
    spec.program = paths[0];
    spec.args = {"-i", path_bytes(paths[1]), "-o", path_bytes(paths[2]), "-n", std::string(model),
                 "-s", "4",  "-f", "png"};
    spec.working_dir = paths[0].parent_path();
    spec.input = platform::InputMode::Empty;
    spec.out = platform::OutputMode::Discard;
    spec.err = platform::OutputMode::Discard;
    std::string error;
    std::optional<platform::Process> process = platform::start_process(spec, error);
    if (!process) return make_error(fmt::format("{}: {}", shown(paths[0]), error));

    const auto limit = upscale_time_limit();
    // The limit runs from the last change in the number of output files, not from the start, so a
    // large batch may take far longer than the limit as long as new files keep appearing.
    auto last_change = std::chrono::steady_clock::now();
    std::optional<uint64_t> shown_finished;
    uint64_t last_count = 0;
    for (;;) {
        const auto status = platform::wait_process_for(*process, std::chrono::milliseconds(500), error);
        if (status) {
            if (status->success()) return ok_status();
            if (status->signaled) return make_error(fmt::format("signal {}", status->signal));
            return make_error(fmt::format("exit {}", status->code));
        }
        // No status and no error text means the process is still running after the half second; an
        // error text means that waiting itself failed.
        if (!error.empty()) return make_error(error);
        uint64_t count = 0;
        std::error_code ec;
        for (fs::directory_iterator it(paths[2], ec), end; !ec && it != end; it.increment(ec)) ++count;
        // The newest file may still be being written, so one is held back from the progress: 5
        // files show as 4 finished. The stall check below uses the raw count, so the very first
        // file already resets the clock.
        const uint64_t finished = count > 0 ? count - 1 : 0;
        if (!shown_finished || *shown_finished != finished) {
            print_progress(total, jobs, base + finished);
            shown_finished = finished;
        }
        const auto now = std::chrono::steady_clock::now();
        if (count != last_count) {
            last_count = count;
            last_change = now;
        } else if (now - last_change >= limit) {
            std::string ignored;
            // The killed process is also waited for, so it has ended before the caller looks
            // through the output folder and deletes it.
            platform::kill_process(*process, ignored);
            (void)platform::wait_process(*process, ignored);
            return make_error(fmt::format("timed out after {} s", number_text(double(limit.count()) / 1000.0)));
        }
    }
}

}  // namespace

// Assignment through the key lets a later row replace an earlier one. A "skip" row does not remove
// a model given elsewhere for the same key; prepare_textures_with_list settles that by testing the
// skip list first.
std::map<uint64_t, ListedModel> read_model_list(std::string_view list) {
    std::map<uint64_t, ListedModel> models;
    for_each_row(list, [&](uint64_t key, std::string_view kind) {
        if (kind == "ui") models[key] = {std::string(kAnime), ""};
        else if (kind == "photo" || kind == "model") models[key] = {std::string(kPlus), ""};
        else if (kind == "font") models[key] = {std::string(kPlus), ".font"};
        else if (kind == "sharp") models[key] = {std::nullopt, ""};
    });
    return models;
}

std::set<uint64_t> read_skip_list(std::string_view list) {
    std::set<uint64_t> keys;
    for_each_row(list, [&](uint64_t key, std::string_view kind) {
        if (kind == "skip") keys.insert(key);
    });
    return keys;
}

void print_progress(uint64_t total, uint64_t jobs, uint64_t handled) {
    // The first 5 percent stand for reading the images: 100 handled of 200 gives 0.475 + 0.05 =
    // 0.525, and all handled gives 1.0. The caller must pass a total of at least 1, as it is the
    // divisor.
    const double fraction = std::min(double(handled) * 0.95 / double(total) + 0.05, 1.0);
    print_line(fmt::format("progress {:.3f} Upscaling the game's images ({} of {})\n", fraction, handled, jobs));
}

Status prepare_textures(GuestFs& gfs, const fs::path& build_folder, const std::optional<std::string>& realesrgan) {
    return prepare_textures_with_list(gfs, build_folder, realesrgan, kTextureList);
}

// Works in stages: extract the images, make a job for each one lacking a result, copy those
// without a model, try one image alone, run a batch per model, and write the marker last. Trouble
// with single images or with the upscaler is printed and counted; an error is returned when a
// folder cannot be made or read, or the marker cannot be written.
Status prepare_textures_with_list(GuestFs& gfs, const fs::path& build_folder,
                                  const std::optional<std::string>& realesrgan, std::string_view list) {
    const fs::path textures = build_folder / "textures";
    const fs::path load = textures / "load";
    // The preparation's own folder: textures/dump holds the player's
    // --dump-textures and --extract-textures files and is never touched.
    const fs::path extracted = textures / "extracted";
    const fs::path marker = textures / "upscaled-all.txt";
    std::error_code ignored;
    // Removed before any work, so that a run which ends early leaves no old marker saying that the
    // images are done.
    fs::remove(marker, ignored);

    std::error_code ec;
    fs::create_directories(load, ec);
    if (ec) return make_error(fmt::format("{}: {}", shown(load), ec.message()));

    print_line("progress 0.000 Reading the game's images\n");
    fs::remove_all(extracted, ignored);  // what an interrupted preparation left
    const uint64_t extracted_count = extract_textures(gfs, extracted);
    print_line(fmt::format("textures: saved {} images from the .ipa\n", extracted_count));

    const auto models = read_model_list(list);
    const auto skipped = read_skip_list(list);

    // Byte order of the names, so ties of the size sort fall alike everywhere.
    std::vector<std::pair<std::string, fs::path>> entries;
    fs::directory_iterator it(extracted, ec);
    if (ec) return make_error(fmt::format("{}: {}", shown(extracted), ec.message()));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return make_error(fmt::format("{}: {}", shown(extracted), ec.message()));
        entries.emplace_back(path_bytes(it->path().filename()), it->path());
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    uint64_t done = 0, failed = 0, unlisted = 0, already_there = 0;
    std::set<uint64_t> seen;
    std::vector<PrepJob> jobs;
    for (const auto& [bytes, path] : entries) {
        const std::string name = utf8_with_replacements(bytes);
        // The first 16 characters of a name are its key; a shorter name cannot hold one and is
        // passed over.
        if (name.size() < 16) continue;
        const auto key = parse_hex_u64(std::string_view(name).substr(0, 16));
        if (!key || skipped.contains(*key)) continue;
        PrepJob job;
        job.source = path;
        if (const auto listed = models.find(*key); listed != models.end()) {
            // Noted before the check for an existing result, so a listed image that is already
            // there still counts as met. Listed keys never met make up the "made at run time"
            // number in the marker.
            seen.insert(*key);
            job.model = listed->second.model;
            job.suffix = listed->second.suffix;
        } else {
            ++unlisted;
            job.model = model_by_size(name);
        }
        job.destination = load / path_from_bytes(upscaled_name(name, job.model, job.suffix));
        // Results of an earlier run are kept, so a repeated or interrupted preparation does just
        // the images still missing.
        if (fs::is_regular_file(job.destination, ignored)) {
            ++already_there;
            continue;
        }
        jobs.push_back(std::move(job));
    }
    // Smallest first, which makes the trial below the cheapest image to upscale; the stable sort
    // keeps files of equal size in name order.
    std::stable_sort(jobs.begin(), jobs.end(), [](const PrepJob& a, const PrepJob& b) {
        return file_size_or_zero(a.source) < file_size_or_zero(b.source);
    });

    // Holds the reason why the upscaler is not used, either because it was not found or because
    // the trial failed. It ends up in the marker; a batch that fails later does not set it.
    std::optional<std::string> off;
    const std::optional<fs::path> upscaler =
        find_realesrgan(realesrgan ? std::optional<fs::path>(path_from_bytes(*realesrgan)) : std::nullopt);
    if (!upscaler) off = "Real-ESRGAN not found (realesrgan/ next to qvx-run)";
    else print_line(fmt::format("textures: Real-ESRGAN {}\n", shown(*upscaler)));

    const uint64_t n = jobs.size();
    // Kept at 1 or more because print_progress divides by it, while n stays the true number for
    // the text.
    const uint64_t total = std::max<uint64_t>(n, 1);

    for (const PrepJob& job : jobs) {
        if (job.model) continue;
        if (Status copied = copy_through(job.source, job.destination, extracted); !copied) {
            print_line(fmt::format("textures: {}: {}\n", shown(job.source), copied.error()));
            ++failed;
        } else {
            ++done;
        }
    }

    std::vector<const PrepJob*> upscaled;
    for (const PrepJob& job : jobs)
        if (job.model) upscaled.push_back(&job);
    size_t first_batch_job = 0;
    if (upscaler && !upscaled.empty() && !off) {
        // One image is run alone so that an upscaler that cannot work here is found out before a
        // batch starts. Its outcome is counted at once, hence the batches begin at index 1.
        const PrepJob& trial = *upscaled.front();
        first_batch_job = 1;
        print_progress(total, n, done + failed);
        if (Status ran = run_realesrgan(*upscaler, *trial.model, trial.source, trial.destination); ran) {
            ++done;
        } else {
            print_line(fmt::format("textures: {}: {}\n", shown(trial.source), ran.error()));
            ++failed;
            off = fmt::format("Real-ESRGAN could not run ({})", ran.error());
        }
    }
    if (!upscaler || off) {
        failed += upscaled.size() - first_batch_job;
    } else {
        const fs::path batch = textures / "batch";
        const fs::path in = batch / "in", out = batch / "out";
        // A run of the upscaler takes a single model, so the images are grouped by model and each
        // group that has members gets its own process.
        for (std::string_view model : {kAnime, kPlus}) {
            std::vector<const PrepJob*> members;
            for (size_t i = first_batch_job; i < upscaled.size(); ++i)
                if (*upscaled[i]->model == model) members.push_back(upscaled[i]);
            if (members.empty()) continue;
            // Images settled before this batch; run_batch adds its own finished files to it, so
            // the progress carries on instead of starting again.
            const uint64_t base = done + failed;
            // Files left from an earlier batch would be upscaled again, counted as progress or
            // taken for new results, so each batch starts with empty folders.
            fs::remove_all(batch, ignored);
            std::error_code made;
            fs::create_directories(in, made);
            if (!made) fs::create_directories(out, made);
            if (made) {
                failed += members.size();
                continue;
            }
            // Copied under the name of the final result, as the output is looked up by that name.
            // A copy that fails is not reported here: its result is then missing and the image is
            // counted as failed below.
            for (const PrepJob* job : members)
                fs::copy_file(job->source, in / job->destination.filename(), fs::copy_options::overwrite_existing,
                              ignored);
            // A failed or timed-out batch is just reported; the loop after it still takes over
            // every whole image finished before the stop.
            if (Status ran = run_batch(*upscaler, model, in, out, total, n, base); !ran)
                print_line(fmt::format("textures: Real-ESRGAN ({}, {} images): {}\n", model, members.size(),
                                       ran.error()));
            for (const PrepJob* job : members) {
                const fs::path result = out / job->destination.filename();
                std::error_code moved;
                // Both folders lie under textures, so a rename normally moves the finished file in
                // one step. A missing or torn result is given an error code of its own, so that it
                // shares the failure branch with a rename that did not work.
                if (is_readable_png(result)) fs::rename(result, job->destination, moved);
                else moved = std::make_error_code(std::errc::no_such_file_or_directory);
                if (moved) {
                    print_line(fmt::format("textures: {}: not upscaled\n", shown(job->destination)));
                    ++failed;
                } else {
                    ++done;
                }
            }
            fs::remove_all(batch, ignored);
        }
    }
    // By now each job is in done or failed, so this shows 1.000 when there were jobs; with none it
    // shows 0.050 and "0 of 0".
    print_progress(total, n, done + failed);

    std::string text = "# Made by qvx-run 0.1.0 --prepare-textures. Delete this file to have setup upscale again.\n";
    // Two of these numbers count keys of the list, not images: "left as they are" is the number of
    // skip keys, and 120 listed keys with 100 met give "made at run time 20".
    text += fmt::format("upscaled {}, failed {}, already there {}, not in textures.txt {}, left as they are {}, "
                        "made at run time {}\n",
                        done, failed, already_there, unlisted, skipped.size(), models.size() - seen.size());
    if (off) {
        text += fmt::format("real-esrgan: off: {}\n", *off);
        print_line(fmt::format("textures: {}: the port's own upscaler is used for the 2D images\n", *off));
    }
    {
        std::ofstream file(marker, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        // Tested after close, since buffered text may reach the disk only then and a full disk
        // would otherwise go unnoticed.
        if (!file) return make_error(fmt::format("{}: {}", shown(marker), std::strerror(errno)));
    }
    // Done last; a run that returned early leaves this folder behind, and the next one clears it
    // before extracting.
    fs::remove_all(extracted, ignored);
    print_line(fmt::format("textures: {}", text));
    print_line("progress 1.000 Images upscaled\n");
    return ok_status();
}

}  // namespace qvx
