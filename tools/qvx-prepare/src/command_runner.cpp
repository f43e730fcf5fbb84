/*
 * Runs a child program to its end and turns the outcome into a Status, logging the command before
 * the start and both outputs after it. The text helpers build the pieces of those messages, and
 * run_logged puts them together. Output bytes pass through utf8_with_replacements before they
 * reach the log or an error message.
 */
#include "command_runner.h"

#include <fmt/format.h>

#include "prepare_log.h"
#include "support/utf8.h"

namespace qvx {

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8_sequence_length(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A length of 0 marks a byte that starts no valid sequence. Just that byte is escaped and
        // decoding resumes at the next one, so a damaged sequence does not swallow the text after
        // it.
        if (n == 0) {
            out += fmt::format("\\x{:02x}", c);
            i += 1;
            continue;
        }
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out.append(text.substr(i, n));
        i += n;
    }
    return out + "\"";
}

std::string command_text(const Command& command) {
    std::string text = quoted_literal(path_bytes(command.program));
    for (const std::string& arg : command.args) text += " " + quoted_literal(arg);
    return text;
}

std::string exit_status_text(const platform::ExitStatus& status) {
    if (status.signaled) return fmt::format("signal {}", status.signal);
    // Large codes are easier to recognise in hexadecimal; 0x7fffffff still prints as 2147483647.
    if (status.code & 0x80000000u) return fmt::format("exit code: {:#x}", status.code);
    return fmt::format("exit code: {}", status.code);
}

std::string last_lines(std::string_view text, size_t count) {
    std::vector<std::string_view> lines;
    // The loop stops once nothing is left, so a final line feed adds no empty line: "a\r\nb\nc\n"
    // with count 2 gives "b | c". The pieces are views into text and are copied only when joined.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    const size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string joined;
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += " | ";
        joined += lines[i];
    }
    return joined;
}

Status run_logged(Command command, const std::filesystem::path& folder) {
    // The folder argument replaces whatever the command carried, which is why callers leave that
    // field empty.
    command.folder = folder;
    const std::string text = command_text(command);
    log_line(fmt::format("> {}", text));

    platform::ProcessSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.working_dir = command.folder;
    spec.input = platform::InputMode::Empty;
    std::string error;
    std::optional<platform::ProcessRun> run = platform::run_process(spec, error);
    // No value means the program did not run at all, so there is no output to log and the cause
    // comes from error.
    if (!run) return make_error(fmt::format("{}: {}", text, error));

    log_line(utf8_with_replacements(run->out));
    log_line(utf8_with_replacements(run->err));
    if (run->status.success()) return ok_status();
    return make_error(fmt::format("{} failed ({}): {}", text, exit_status_text(run->status),
                                  last_lines(utf8_with_replacements(run->err), 8)));
}

Status run_analyzer(const std::filesystem::path& program, std::vector<std::string> args,
                    const std::filesystem::path& folder) {
    return run_logged(Command{program, std::move(args), {}}, folder);
}

}  // namespace qvx
