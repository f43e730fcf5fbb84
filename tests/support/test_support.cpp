/*
 * Runs outside programs and handles the files that tests read and write. run_process starts a
 * program directly, drains its two outputs through pipes under an optional time limit, then
 * collects its exit state; run_command leaves the work to a shell and returns one output. The file
 * readers give empty results for files they cannot open, and read_bmp builds on them.
 * unique_temp_dir makes folders that its caller must remove, which TempDir does on destruction.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qvx::testing {

ProcessRun run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                       const std::map<std::string, std::string>& env, const ProcessLimits& limits) {
    ProcessRun r;
    if (argv.empty()) return r;
    // A map lets an entry of env replace the inherited one, so no name reaches the child twice.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) vars[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    // These pointers lead into env_text, which must not change or go away before the spawn.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    if (limits.memory_bytes != 0) {
        // The shell sets the limit in the child, then becomes the program.
        const std::string limit = std::to_string((limits.memory_bytes + 1023) / 1024);
        // The program becomes $0 and its arguments "$@", so the shell does not split or expand
        // them. exec keeps the pid, so the kill below hits the program itself, and && keeps it
        // from starting without its limit.
        argv_copy.insert(argv_copy.begin(), {"/bin/sh", "-c", "ulimit -v " + limit + " && exec \"$0\" \"$@\""});
    }
    for (std::string& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies that dup2
    // makes as 1 and 2 stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return r;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input, a program that reads it gets end of file instead of waiting on
    // the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    while (open_count > 0) {
        int wait_ms = -1;
        if (limits.seconds > 0) {
            // The cast cuts off fractions, so a remainder of 0.4 ms counts as 0 and ends the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                r.timed_out = true;
                // The waitpid below still collects the killed child, so no zombie is left.
                kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        if (poll(fds, 2, wait_ms) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe is ignored while the other
                // is still read.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Closes what the loop left open when it ended early, as at the time limit.
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    return r;
}

std::filesystem::path unique_temp_dir(const std::string& prefix) {
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

CommandRun run_command(const std::string& command, bool join_stderr) {
    CommandRun r;
    FILE* pipe = ::popen((join_stderr ? command + " 2>&1" : command).c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string command_output(const std::string& command) { return run_command(command, false).out; }

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside stay: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(text))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

namespace {
// Reads four bytes, lowest first: 36 00 00 00 (hex) gives 54. The caller must make sure that at +
// 3 is inside the vector.
uint32_t bmp_le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
}  // namespace

Bmp read_bmp(const std::string& path) {
    Bmp bmp;
    bmp.bytes = read_file_bytes(path);
    // A BMP's 14-byte file header and 40-byte info header take 54 bytes; width and height are at
    // 18 and 22.
    if (bmp.bytes.size() < 54) return bmp;
    bmp.width = bmp_le32(bmp.bytes, 18);
    bmp.height = bmp_le32(bmp.bytes, 22);
    return bmp;
}

std::array<int, 3> Bmp::rgb(uint32_t x, uint32_t y) const {
    // This also covers a file with too short a header: its width is 0, so the header is not read
    // below.
    if (x >= width || y >= height) return {-1, -1, -1};
    // At width 5 a row has 15 bytes of colour and takes 16.
    const size_t row = (size_t{width} * 3 + 3) / 4 * 4;  // rows padded to 4 bytes
    // Rows are stored from the bottom up, so y = 0 is the last row in the file. The pixel data
    // starts at the offset kept in byte 10.
    const size_t at = bmp_le32(bytes, 10) + (height - 1 - y) * row + size_t{x} * 3;
    if (at + 2 >= bytes.size()) return {-1, -1, -1};
    // The file stores blue, green, red.
    return {bytes[at + 2], bytes[at + 1], bytes[at]};
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file_text(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    // An error here is not reported by itself; opening the file then fails and the result is
    // false.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing writes out what is still buffered, so the result below covers those failures too.
    out.close();
    return static_cast<bool>(out);
}

TempDir::TempDir(std::string_view name)
    : path_(std::filesystem::canonical(unique_temp_dir("qvx-" + std::string(name)))) {}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace qvx::testing
