/*
 * Starts child programs with posix_spawn, passes their output on through pipes, waits for them
 * with or without a limit, and kills them. start_process turns a ProcessSpec into file actions,
 * signal settings, argv and environment, then gives the resulting Process the pid, an end notifier
 * where one exists and the read ends of the pipes. wait_process_for polls those descriptors,
 * gathers captured output and reaps the child into status_. Once status_ is set the pid may belong
 * to another process, so later waits return the stored status and kill_process sends nothing.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace qvx::platform {

namespace {

std::string system_text(int code) { return std::generic_category().message(code); }

// -1 marks "no descriptor"; resetting to it makes a second call harmless.
void close_fd(intptr_t& fd) {
    if (fd != -1) ::close(static_cast<int>(fd));
    fd = -1;
}

// The child's environment: the caller's, with the additions replacing
// variables of the same name.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Without a '=' find gives npos, and the whole entry counts as the name.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [add_name, value] : spec.env) replaced |= add_name == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : spec.env) env.push_back(name + "=" + value);
    return env;
}

// The result points into the given strings, which must outlive it and stay unchanged; the null
// entry ends the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A notifier that becomes readable when the child ends (Linux pidfd); -1
// where the kernel or a sandbox has none, and the waits then poll.
intptr_t open_end_signal(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return fd;
#endif
    (void)pid;
    return -1;
}

// Expects a status from waitpid without WUNTRACED, so the child either exited or was killed by a
// signal. An exit code keeps its low 8 bits: exit(256) arrives as 0.
ExitStatus decode_status(int raw) {
    ExitStatus status;
    if (WIFSIGNALED(raw)) {
        status.signaled = true;
        status.signal = WTERMSIG(raw);
    } else {
        status.code = static_cast<uint32_t>(WEXITSTATUS(raw));
    }
    return status;
}

// Frees everything start_process sets up, on success and on each early return. A descriptor handed
// on must be set to -1 here first, or the destructor closes it under its new owner.
struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int fds[4] = {-1, -1, -1, -1};  // read and write ends of the out and err pipes
    SpawnResources() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnResources() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // Closing the parent's write ends matters on success too: while one stays open, the read
        // end never reports end of stream.
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// Returns 0 at the end of the stream; error is written only on failure. The descriptor is left
// blocking, so the call waits until the child writes or closes its end.
std::optional<size_t> OutputPipe::read(char* buffer, size_t size, std::string& error) {
    if (handle_ == -1) {
        error = system_text(EBADF);
        return std::nullopt;
    }
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        error = system_text(errno);
        return std::nullopt;
    }
}

void OutputPipe::close() { close_fd(handle_); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Closes what this object held before the fields are overwritten; afterwards the other's
        // child and descriptors are -1, so its destructor leaves them alone.
        release();
        child_ = std::exchange(other.child_, -1);
        end_signal_ = std::exchange(other.end_signal_, -1);
        for (int i = 0; i < 2; ++i) {
            capture_[i] = std::exchange(other.capture_[i], -1);
            pipe_[i] = std::exchange(other.pipe_[i], -1);
            captured_[i] = std::move(other.captured_[i]);
        }
        status_ = std::move(other.status_);
    }
    return *this;
}

Process::~Process() { release(); }

void Process::release() {
    close_fd(end_signal_);
    for (int i = 0; i < 2; ++i) {
        close_fd(capture_[i]);
        close_fd(pipe_[i]);
    }
    // Reap a child that already ended; a running one goes on by itself.
    if (child_ != -1 && !status_) {
        // WNOHANG keeps a destructor from blocking on a running child. With status_ set this is
        // skipped, since the pid was already reaped.
        int raw = 0;
        ::waitpid(static_cast<pid_t>(child_), &raw, WNOHANG);
    }
    child_ = -1;
}

// Hands ownership to the caller. A second call, or one for a stream not started with
// OutputMode::Pipe, yields -1, and reading from it fails with EBADF.
OutputPipe Process::take_pipe(Stream stream) {
    return OutputPipe(std::exchange(pipe_[stream == Stream::Out ? 0 : 1], -1));
}

std::optional<Process> start_process(const ProcessSpec& spec, std::string& error) {
    SpawnResources res;
    int rc = 0;
    auto failed = [&](int code) {
        error = system_text(code);
        return std::nullopt;
    };

    // File actions run in the child in the order they are added, all before the program is
    // executed.
    if (!spec.working_dir.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(&res.actions, spec.working_dir.c_str());
        if (rc != 0) return failed(rc);
    }
    if (spec.input == InputMode::Empty) {
        rc = posix_spawn_file_actions_addopen(&res.actions, 0, "/dev/null", O_RDONLY, 0);
        if (rc != 0) return failed(rc);
    }
    const OutputMode modes[2] = {spec.out, spec.err};
    // Index 0 is stdout and 1 is stderr; stderr thus uses fds[2] for reading and fds[3] for
    // writing. A mode matching neither branch adds no action, and the child inherits the caller's
    // stream.
    for (int i = 0; i < 2; ++i) {
        const int target = i + 1;
        if (modes[i] == OutputMode::Discard) {
            rc = posix_spawn_file_actions_addopen(&res.actions, target, "/dev/null", O_WRONLY, 0);
        } else if (modes[i] == OutputMode::Capture || modes[i] == OutputMode::Pipe) {
            // Close-on-exec on both ends, so children started at the same
            // time by other threads never hold this pipe open; dup2 clears
            // the flag on the child's copy only.
            if (::pipe2(&res.fds[2 * i], O_CLOEXEC) != 0) return failed(errno);
            rc = posix_spawn_file_actions_adddup2(&res.actions, res.fds[2 * i + 1], target);
        }
        if (rc != 0) return failed(rc);
    }

    // The child starts with no blocked signals and default handling of the
    // ones a parent commonly ignores or catches.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so a parent that ignores SIGPIPE would otherwise
    // pass that on.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGXFSZ})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&res.attr, &none);
    posix_spawnattr_setsigdefault(&res.attr, &defaults);
    // Without these flags posix_spawn disregards the mask and the default set.
    posix_spawnattr_setflags(&res.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // A relative path with a separator names a file from the caller's
    // folder, whatever the child's working folder.
    const std::string program_text = spec.program.native();
    const bool search = program_text.find('/') == std::string::npos;
    std::string program = program_text;
    // The chdir action runs before exec, so the path is resolved here: with the caller in /a and
    // working_dir /b, "bin/tool" becomes /a/bin/tool. A bare "tool" goes to posix_spawnp for the
    // PATH search.
    if (!search && spec.program.is_relative()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(spec.program, ec);
        if (ec) return failed(ec.value());
        program = absolute.native();
    }
    if (program.empty()) return failed(ENOENT);

    std::vector<std::string> argv_strings;
    // argv[0] keeps the path as given, not the absolute form.
    argv_strings.push_back(program_text);
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_strings = child_environment(spec);
    std::vector<char*> argv = pointers(argv_strings), envp = pointers(env_strings);

    pid_t pid = -1;
    rc = search ? posix_spawnp(&pid, program.c_str(), &res.actions, &res.attr, argv.data(), envp.data())
                : posix_spawn(&pid, program.c_str(), &res.actions, &res.attr, argv.data(), envp.data());
    if (rc != 0) return failed(rc);

    // The child exists from here on, and no later step reports failure.
    Process process;
    process.child_ = pid;
    process.end_signal_ = open_end_signal(pid);
    for (int i = 0; i < 2; ++i) {
        int& read_end = res.fds[2 * i];
        if (read_end < 0) continue;
        // Only captured ends become non-blocking, because the wait must be able to stop reading
        // when a pipe is empty.
        if (modes[i] == OutputMode::Capture) {
            ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
            process.capture_[i] = read_end;
        } else {
            process.pipe_[i] = read_end;
        }
        read_end = -1;
    }
    return process;
}

// An empty result with an empty error means the time ran out, and the call may be repeated;
// captured text keeps accumulating. With an error text the wait itself failed. Streams in Pipe
// mode are not read here: a child that fills one blocks until the caller reads it.
std::optional<ExitStatus> wait_process_for(Process& p, std::optional<std::chrono::milliseconds> timeout,
                                           std::string& error) {
    error.clear();
    if (p.status_) return p.status_;
    if (p.child_ == -1) {
        error = system_text(ECHILD);
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    const pid_t pid = static_cast<pid_t>(p.child_);

    // Reads what a captured output holds now; closes it at its end.
    auto drain = [&](int i) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(static_cast<int>(p.capture_[i]), buffer, sizeof buffer);
            if (n > 0) {
                p.captured_[i].append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            close_fd(p.capture_[i]);  // end of stream, or an error that ends it
            return;
        }
    };
    // Takes the status of a child that ended; false while it runs.
    auto reap = [&](int flags) -> bool {
        int raw = 0;
        pid_t r;
        do r = ::waitpid(pid, &raw, flags);
        while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        if (r < 0) {
            error = system_text(errno);
            return false;
        }
        // Drained after the child has ended, when all it wrote is already in the pipe.
        // Non-blocking reads keep a grandchild that still holds the pipe from delaying the return.
        for (int i = 0; i < 2; ++i)
            if (p.capture_[i] != -1) drain(i);
        p.status_ = decode_status(raw);
        close_fd(p.end_signal_);
        return true;
    };

    for (;;) {
        pollfd fds[3];
        // Positions depend on what is open: with only stderr captured, capture_index is {-1, 0}
        // and the end notifier sits at 1.
        int count = 0, capture_index[2] = {-1, -1};
        for (int i = 0; i < 2; ++i)
            if (p.capture_[i] != -1) {
                capture_index[i] = count;
                fds[count++] = {static_cast<int>(p.capture_[i]), POLLIN, 0};
            }
        const int end_index = p.end_signal_ != -1 ? count : -1;
        if (end_index >= 0) fds[count++] = {static_cast<int>(p.end_signal_), POLLIN, 0};

        // Without an end notifier: block in waitpid when nothing else needs
        // watching and there is no limit; otherwise look every 10 ms.
        if (end_index < 0 && count == 0 && !timeout) return reap(0) ? p.status_ : std::nullopt;
        int wait_ms = -1;
        if (timeout) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Bounded so the value fits poll's int; a longer limit just takes another round of the
            // loop. A passed deadline gives 0, a poll that does not wait.
            wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1 << 30)));
        }
        if (end_index < 0 && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;

        int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
        if (ready < 0 && errno != EINTR) {
            error = system_text(errno);
            return std::nullopt;
        }
        // A hang-up also sets revents. drain then reads 0 and closes the descriptor, which keeps
        // the next poll from returning at once for it.
        if (ready > 0)
            for (int i = 0; i < 2; ++i)
                if (capture_index[i] >= 0 && fds[capture_index[i]].revents != 0) drain(i);
        const bool ended_signal = end_index >= 0 && ready > 0 && fds[end_index].revents != 0;
        if (ended_signal || end_index < 0) {
            // A readable notifier means the child has ended, so the blocking waitpid returns
            // promptly.
            if (reap(ended_signal ? 0 : WNOHANG)) return p.status_;
            // reap returns false both for a running child and for a failed waitpid; only the error
            // text, cleared on entry, tells them apart.
            if (!error.empty()) return std::nullopt;
        }
        // Checked after the reap, so a timeout of 0 still looks once.
        if (timeout && Clock::now() >= deadline) return std::nullopt;
    }
}

// Only sends the signal; the child still has to be waited for. ESRCH counts as success because the
// process is gone already.
bool kill_process(Process& p, std::string& error) {
    if (p.status_) return true;
    if (p.child_ == -1) {
        error = system_text(ESRCH);
        return false;
    }
    if (::kill(static_cast<pid_t>(p.child_), SIGKILL) != 0 && errno != ESRCH) {
        error = system_text(errno);
        return false;
    }
    return true;
}

// Takes the spec by value because both output modes are overwritten.
std::optional<ProcessRun> run_process(ProcessSpec spec, std::string& error) {
    spec.out = OutputMode::Capture;
    spec.err = OutputMode::Capture;
    std::optional<Process> process = start_process(spec, error);
    if (!process) return std::nullopt;
    std::optional<ExitStatus> status = wait_process(*process, error);
    if (!status) return std::nullopt;
    return ProcessRun{*status, process->captured_out(), process->captured_err()};
}

}  // namespace qvx::platform
