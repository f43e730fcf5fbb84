/*
 * Turns what GuestFs gathered during a run into the lines of the end report: file counts, the
 * first missing paths with their error texts, then the tail of the game's output. files_report
 * reads the wanted line count from the environment and prints what files_report_lines builds. The
 * building step prints nothing itself and takes the setting as text, which may be null.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "host/machine.h"
#include "libc/descriptors.h"
#include "libc/guest_fs.h"

namespace qvx {
namespace {

constexpr uint64_t kDefaultGameOutputLines = 10;

// A missing, empty, non-numeric or too large setting gives the default rather than an error; one
// leading plus sign is accepted.
uint64_t line_count(const char* text) {
    if (text == nullptr) return kDefaultGameOutputLines;
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return kDefaultGameOutputLines;
    uint64_t n = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return kDefaultGameOutputLines;
        const uint64_t digit = uint64_t(ch - '0');
        // Tests before multiplying, so n cannot wrap. 18446744073709551615 still passes; with a
        // last digit of 6 the limit drops to 1844674407370955160, below n, and the default is
        // returned.
        if (n > (~uint64_t{0} - digit) / 10) return kDefaultGameOutputLines;
        n = n * 10 + digit;
    }
    return n;
}

// Every "\n" ends a line, taking a "\r" just before it along; a last piece
// without one is a line too.
std::vector<std::string_view> split_output(std::string_view text) {
    // The pieces are views into text, so the caller's string must outlive them. "a\r\nb" gives "a"
    // and "b"; "a\n" gives just "a".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::vector<std::string> files_report_lines(const GuestFs& gfs, const char* gameout_lines) {
    std::vector<std::string> out;
    out.push_back(fmt::format("files: {} opened, {} not found (first ones):", gfs.opened_count,
                              gfs.missing_files.size()));
    for (size_t i = 0; i < gfs.missing_files.size() && i < kReportedMissingFiles; ++i)
        out.push_back(fmt::format("    {} ({})", gfs.missing_files[i].path, strerror_text(gfs.missing_files[i].error)));
    if (gfs.game_output.empty()) return out;

    // Writes join up again, so a line written in pieces prints whole.
    std::string joined;
    for (const std::string& entry : gfs.game_output) joined += entry;
    const std::vector<std::string_view> lines = split_output(joined);
    const uint64_t wanted = line_count(gameout_lines);
    out.push_back("game output (stdout/stderr), last lines:");
    // Comparing first keeps the subtraction from wrapping. With 12 lines and 10 wanted, printing
    // starts at index 2; with 0 wanted only the heading appears.
    const size_t first = wanted >= lines.size() ? 0 : lines.size() - size_t(wanted);
    for (size_t i = first; i < lines.size(); ++i) out.push_back(fmt::format("    {}", lines[i]));
    return out;
}

void files_report(const Machine& machine) {
    for (const std::string& line : files_report_lines(machine.fs, std::getenv("QVX_GAMEOUT_LINES")))
        fmt::print("{}\n", line);
}

}  // namespace qvx
