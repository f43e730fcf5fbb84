#include "shortcuts.h"

#include <string_view>

#include "process.h"

namespace qvx::platform {
namespace {

// One argument as the C runtime of the target splits a command line: inside
// double quotes, a quote is escaped by a backslash, and backslashes are
// doubled only where a quote (or the closing one) follows them. An option of
// the form --name=value keeps its name outside the quotes.
std::string windows_argument(std::string_view arg) {
    std::string out;
    if (arg.starts_with("--")) {
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            out.append(arg.substr(0, eq + 1));
            arg.remove_prefix(eq + 1);
        }
    }
    out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + '"';
}

// A name inside a single-quoted PowerShell string.
std::string powershell_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// The error output as text: invalid UTF-8 sequences become U+FFFD, and the
// white space around it goes.
std::string error_text(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= bytes.size();
        uint32_t code = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        valid = valid && !(length == 2 && code < 0x80) && !(length == 3 && code < 0x800) &&
                !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    const size_t first = out.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Paths travel as UTF-8 text, whatever the code page.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

bool make_shortcuts(const ShortcutSpec& spec, std::string& error) {
    std::string arguments;
    for (const std::string& arg : spec.arguments) {
        if (!arguments.empty()) arguments += ' ';
        arguments += windows_argument(arg);
    }
    const std::string link = powershell_literal(spec.name + ".lnk");
    // The paths reach the script only through the environment, so the
    // script text needs no escaping for them.
    const std::string script =
        "$ErrorActionPreference = 'Stop'; $sh = New-Object -ComObject WScript.Shell; foreach ($d in "
        "@([Environment]::GetFolderPath('Desktop'), [Environment]::GetFolderPath('Programs'))) { $l = "
        "$sh.CreateShortcut((Join-Path $d '" +
        link +
        "')); $l.TargetPath = $env:QVX_LNK_TARGET; $l.Arguments = $env:QVX_LNK_ARGS; $l.WorkingDirectory = "
        "$env:QVX_LNK_DIR; $l.IconLocation = $env:QVX_LNK_ICON + ',0'; $l.Save() }";

    ProcessSpec child;
    child.program = "powershell";
    child.args = {"-NoProfile", "-NonInteractive", "-Command", script};
    child.env = {{"QVX_LNK_TARGET", utf8(spec.target)},
                 {"QVX_LNK_ARGS", arguments},
                 {"QVX_LNK_DIR", utf8(spec.working_dir)},
                 {"QVX_LNK_ICON", utf8(spec.icon)}};
    std::string failure;
    const std::optional<ProcessRun> run = run_process(std::move(child), failure);
    if (!run) {
        error = "powershell: " + failure;
        return false;
    }
    if (!run->status.success()) {
        error = error_text(run->err);
        return false;
    }
    return true;
}

}  // namespace qvx::platform
