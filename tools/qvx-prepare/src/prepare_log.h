// How qvx-prepare talks: whole lines on standard output for the player (or a
// front end), the same lines and everything its children print in
// prepare.log, and the progress-line protocol that qvx-run's texture
// preparation also speaks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// Creates `path` empty (replacing an older file) and makes it the log,
// closing any log installed before. False when it cannot be created: the
// run then has no log.
bool install_log(const std::filesystem::path& path);

// Appends the text and a line feed to the log as one entry; nothing without
// a log. A failed write is ignored and later entries are still attempted.
void log_line(std::string_view text);

// Prints the text and a line feed on standard output as one whole line,
// flushed at once, then logs it.
void say(std::string_view text);

// "progress F TEXT": the fraction clamped to 0..1 (a NaN taken as 0) with
// exactly three decimals.
std::string progress_line(double fraction, std::string_view text);
// says progress_line(fraction, text).
void report_progress(double fraction, std::string_view text);

// A progress line read back: its fraction (missing when it is not a number,
// NaN included) and its text.
struct ProgressLine {
    std::optional<double> fraction;
    std::string text;
};
// Nothing when the line (already without its line ending) is no progress
// line: it must begin with "progress " and hold another space after that.
std::optional<ProgressLine> read_progress_line(std::string_view line);

// Where a fraction of qvx-run's texture preparation lies in the whole
// setup: 0.82 + 0.18 × fraction, 0.82 when it is missing.
double texture_preparation_fraction(std::optional<double> fraction);

}  // namespace qvx
