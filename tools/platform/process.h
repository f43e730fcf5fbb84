// Child processes: start a program with an argument vector (never through a
// shell), in a working folder, with additions to the environment; give it an
// empty or inherited standard input; inherit, discard, capture or pipe each of
// its two outputs; wait for it (without limit, for a while, or just ask),
// kill it, and tell an exit code from a signal.
//
// Typical uses:
//  - run to the end with both outputs captured: run_process(spec);
//  - a watched child: start_process, then wait_process_for in a loop (it
//    keeps draining the captured outputs), kill_process when it takes too
//    long, then wait_process to reap it;
//  - a child whose output is read as it comes: OutputMode::Pipe, take_pipe,
//    read each pipe on its own thread (or one of them on the caller's),
//    then wait_process.
//
// Children never get a console window of their own (Windows).
//
// Errors are the system's own text ("No such file or directory"); callers
// put the program or file in front of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvx::platform {

enum class InputMode {
    Empty,    // reads end at once (the null device)
    Inherit,  // the caller's own standard input
};

enum class OutputMode {
    Inherit,  // the caller's own stream
    Discard,  // the null device
    Capture,  // collected by the waits below into captured_out / captured_err
    Pipe,     // read by the caller through take_pipe; nobody else reads it
};

enum class Stream { Out, Err };

struct ProcessSpec {
    // A path holding a separator is used as it is; a relative one is taken
    // from the caller's current folder, not from working_dir. A bare name is
    // searched for in PATH.
    std::filesystem::path program;
    // The arguments after the program name, passed exactly as they are
    // (UTF-8 where the system wants text).
    std::vector<std::string> args;
    // Empty: the caller's current folder.
    std::filesystem::path working_dir;
    // Set in the child's environment on top of the caller's, replacing a
    // variable of the same name.
    std::vector<std::pair<std::string, std::string>> env;
    InputMode input = InputMode::Empty;
    OutputMode out = OutputMode::Capture;
    OutputMode err = OutputMode::Capture;
};

// How a child ended: with an exit code, or killed by a signal (which has no
// exit code; a caller that prints a code prints "signal N" instead).
struct ExitStatus {
    bool signaled = false;
    uint32_t code = 0;  // the exit code when !signaled (Windows codes use all 32 bits)
    int signal = 0;     // the signal number when signaled
    bool success() const { return !signaled && code == 0; }
};

// The reading end of a piped output. Move-only; closes on destruction. May
// be handed to another thread: it shares nothing with its Process.
class OutputPipe {
public:
    OutputPipe() = default;
    explicit OutputPipe(intptr_t handle) : handle_(handle) {}
    OutputPipe(OutputPipe&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    OutputPipe& operator=(OutputPipe&& other) noexcept;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    ~OutputPipe() { close(); }

    bool is_open() const { return handle_ != -1; }
    // Blocks until some bytes come; answers their count, 0 at the end of the
    // stream, or nothing with `error` set.
    std::optional<size_t> read(char* buffer, size_t size, std::string& error);
    void close();

private:
    intptr_t handle_ = -1;  // the system's descriptor or handle; -1 when closed
};

// A started child. Move-only. Destroying one that was not waited for
// neither kills nor waits for it: it runs on by itself.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // The reading end of an output started with OutputMode::Pipe; an
    // unopened pipe for any other mode or when taken already.
    OutputPipe take_pipe(Stream stream);
    // What the waits collected so far from an output in OutputMode::Capture.
    const std::string& captured_out() const { return captured_[0]; }
    const std::string& captured_err() const { return captured_[1]; }
    // The status once a wait has seen the end.
    const std::optional<ExitStatus>& status() const { return status_; }

private:
    friend std::optional<Process> start_process(const ProcessSpec&, std::string&);
    friend std::optional<ExitStatus> wait_process_for(Process&, std::optional<std::chrono::milliseconds>,
                                                      std::string&);
    friend bool kill_process(Process&, std::string&);
    void release();

    // System descriptors or handles, -1 when absent.
    intptr_t child_ = -1;          // the process id (a process handle on Windows)
    intptr_t end_signal_ = -1;     // readable once the child ends, where the system offers one
    intptr_t capture_[2] = {-1, -1};  // captured outputs, still open
    intptr_t pipe_[2] = {-1, -1};     // piped outputs, not yet taken
    std::string captured_[2];
    std::optional<ExitStatus> status_;
};

// Starts the program. On failure (no such program, not executable, a
// working folder that does not exist, ...) answers nothing and sets `error`.
std::optional<Process> start_process(const ProcessSpec& spec, std::string& error);

// Waits at most `timeout` (none: without limit; zero: only asks) for the
// child to end, reading the captured outputs meanwhile so that a child
// filling both never blocks. Answers the status once it ended (then the
// captured texts are complete), or nothing: still running (`error` empty)
// or the wait failed (`error` set). Asking again after the end answers the
// same status.
std::optional<ExitStatus> wait_process_for(Process& process, std::optional<std::chrono::milliseconds> timeout,
                                           std::string& error);
inline std::optional<ExitStatus> wait_process(Process& process, std::string& error) {
    return wait_process_for(process, std::nullopt, error);
}

// Ends the child at once (SIGKILL; TerminateProcess on Windows). Waiting
// afterwards still gives its status. Answers false with `error` set when
// the system refuses; killing a child that already ended is not an error.
bool kill_process(Process& process, std::string& error);

// One whole run with both outputs captured (whatever the spec's output
// modes): start, wait, outputs.
struct ProcessRun {
    ExitStatus status;
    std::string out, err;
};
std::optional<ProcessRun> run_process(ProcessSpec spec, std::string& error);

}  // namespace qvx::platform
