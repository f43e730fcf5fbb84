#include "prepare_log.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace qvx {

namespace {

std::mutex g_log_lock;
std::unique_ptr<std::ofstream> g_log;  // guarded by g_log_lock
std::mutex g_stdout_lock;

// Case-insensitive equality with a lower-case word.
bool is_word(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != lower[i]) return false;
    return true;
}

// A decimal floating-point number as written by people and programs: an
// optional sign, then digits with an optional point and exponent, or inf,
// infinity, nan in any case. Nothing else (no spaces, no hexadecimal).
std::optional<double> parse_fraction(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (is_word(body, "inf") || is_word(body, "infinity") || is_word(body, "nan")) {
        const double magnitude = is_word(body, "nan") ? std::nan("") : HUGE_VAL;
        return text[0] == '-' ? -magnitude : magnitude;
    }
    auto digits = [&](size_t& i) {
        size_t start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        return i - start;
    };
    size_t i = 0;
    size_t mantissa = digits(i);
    if (i < body.size() && body[i] == '.') {
        ++i;
        mantissa += digits(i);
    }
    if (mantissa == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (digits(i) == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    // The text is now plain decimal, which strtod reads in the C locale the
    // program runs in; overflow gives infinity, underflow zero.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

bool install_log(const std::filesystem::path& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    std::lock_guard lock(g_log_lock);
    g_log.reset();
    if (!*file) return false;
    g_log = std::move(file);
    return true;
}

void log_line(std::string_view text) {
    std::string entry(text);
    entry += '\n';
    std::lock_guard lock(g_log_lock);
    if (!g_log) return;
    g_log->clear();  // a failed write must not silence the later ones
    g_log->write(entry.data(), static_cast<std::streamsize>(entry.size()));
    g_log->flush();
}

void say(std::string_view text) {
    {
        std::string line(text);
        line += '\n';
        std::lock_guard lock(g_stdout_lock);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    log_line(text);
}

std::string progress_line(double fraction, std::string_view text) {
    // Written so that NaN (and a negative zero) become 0.
    if (!(fraction > 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    return fmt::format("progress {:.3f} {}", fraction, text);
}

void report_progress(double fraction, std::string_view text) { say(progress_line(fraction, text)); }

std::optional<ProgressLine> read_progress_line(std::string_view line) {
    constexpr std::string_view kPrefix = "progress ";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = line.substr(kPrefix.size());
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    ProgressLine read;
    read.fraction = parse_fraction(rest.substr(0, space));
    if (read.fraction && std::isnan(*read.fraction)) read.fraction.reset();
    read.text = std::string(rest.substr(space + 1));
    return read;
}

double texture_preparation_fraction(std::optional<double> fraction) {
    return fraction ? *fraction * 0.18 + 0.82 : 0.82;
}

}  // namespace qvx
