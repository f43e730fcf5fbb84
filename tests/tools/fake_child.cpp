// qvx-fake-child: a stand-in for the programs that the setup starts (the C
// compiler, qvx-analyze, qvx-run), driven by a plan file, recording how it
// was started.
//
// QVX_FAKE_RECORD=<file>: each run appends one JSON line when it starts,
//   {"pid":N,"program":argv0,"args":[...],"cwd":"...","time":ns}, and one
//   {"pid":N,"ended":ns} just before it exits by itself (time: a monotonic
//   clock in nanoseconds, the same for every run on the machine).
// QVX_FAKE_PLAN=<file>: sections of actions. A line "when <text>" starts a
//   section that applies to a run one of whose arguments (the program path
//   included) contains the text; "when *" applies to any run. The first
//   section that applies is carried out; lines before the first "when" form
//   a section that always applies. Without a plan, or without a section that
//   applies, the run does nothing and exits with 0. Actions:
//     out <text> / err <text>          the text and a line feed
//     out-raw <text> / err-raw <text>  the text alone
//     flood <out|err> <bytes>          that many bytes of 79-character lines
//     write-output                     writes the file named after "-o"
//     file <path> <text>               writes the text to a file (folders made)
//     stdin                            reads standard input to its end, prints "stdin: N bytes"
//     env <NAME>                       prints "NAME=value", or "NAME unset"
//     sleep <ms>
//     exit <code>                      ends with the code
//     kill <signal>                    sends itself the signal
//   Texts take the escapes \n \r \t \\ and \xHH (any byte, so invalid UTF-8).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(120);
        done += static_cast<size_t>(n);
    }
}

// One whole line per write with O_APPEND, so runs side by side never mix.
void record(const nlohmann::json& entry) {
    const char* path = std::getenv("QVX_FAKE_RECORD");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) std::exit(121);
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

std::vector<std::string> plan_section(const std::vector<std::string>& argv) {
    const char* path = std::getenv("QVX_FAKE_PLAN");
    if (!path) return {};
    std::ifstream in(path);
    if (!in) std::exit(122);
    std::vector<std::string> actions;
    bool in_section = true, chosen = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("when ")) {
            if (chosen) break;
            const std::string needle = line.substr(5);
            in_section = needle == "*";
            for (const std::string& arg : argv) in_section |= arg.find(needle) != std::string::npos;
            actions.clear();
            continue;
        }
        if (in_section) {
            actions.push_back(line);
            chosen = true;
        }
    }
    return chosen ? actions : std::vector<std::string>{};
}

std::string flood_text(size_t bytes) {
    std::string line(78, 'f');
    line += '\n';
    std::string out;
    while (out.size() + line.size() <= bytes) out += line;
    out.append(bytes - out.size(), 'f');
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    std::error_code ec;
    record({{"pid", getpid()},
            {"program", args[0]},
            {"args", std::vector<std::string>(args.begin() + 1, args.end())},
            {"cwd", fs::current_path(ec).string()},
            {"time", now_ns()}});

    for (const std::string& action : plan_section(args)) {
        const size_t space = action.find(' ');
        const std::string verb = action.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : action.substr(space + 1);
        if (verb == "out") write_all(1, unescape(rest) + "\n");
        else if (verb == "err") write_all(2, unescape(rest) + "\n");
        else if (verb == "out-raw") write_all(1, unescape(rest));
        else if (verb == "err-raw") write_all(2, unescape(rest));
        else if (verb == "flood") {
            std::istringstream words(rest);
            std::string stream;
            size_t bytes = 0;
            words >> stream >> bytes;
            write_all(stream == "out" ? 1 : 2, flood_text(bytes));
        } else if (verb == "write-output") {
            for (size_t i = 1; i + 1 < args.size(); ++i)
                if (args[i] == "-o") std::ofstream(args[i + 1], std::ios::binary) << "fake output\n";
        } else if (verb == "file") {
            const size_t split = rest.find(' ');
            const fs::path file = rest.substr(0, split);
            if (file.has_parent_path()) fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << unescape(split == std::string::npos ? "" : rest.substr(split + 1));
        } else if (verb == "stdin") {
            size_t total = 0;
            char buffer[4096];
            for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
            write_all(1, "stdin: " + std::to_string(total) + " bytes\n");
        } else if (verb == "env") {
            const char* value = std::getenv(rest.c_str());
            write_all(1, value ? rest + "=" + value + "\n" : rest + " unset\n");
        } else if (verb == "sleep") {
            usleep(static_cast<useconds_t>(std::stoul(rest) * 1000));
        } else if (verb == "exit") {
            record({{"pid", getpid()}, {"ended", now_ns()}});
            return std::stoi(rest);
        } else if (verb == "kill") {
            ::kill(getpid(), std::stoi(rest));
            pause();
        } else {
            write_all(2, "qvx-fake-child: unknown action: " + action + "\n");
            return 123;
        }
    }
    record({{"pid", getpid()}, {"ended", now_ns()}});
    return 0;
}
