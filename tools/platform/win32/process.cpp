/*
 * Starts child processes with their standard streams inherited, discarded, piped or captured, then
 * waits for them or ends them. start_process prepares the stream handles, command line and
 * environment and returns a Process that owns what the parent keeps. A captured output is drained
 * by a background thread into a CaptureReader; wait_process_for moves that text into the Process
 * and records the exit status. A piped output is handed to the caller through take_pipe. Handles
 * and reader slots are kept as integers, with -1 for none.
 */
#include "process.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "wide.h"

namespace qvx::platform {

namespace {

// INVALID_HANDLE_VALUE is -1 as well, so the empty mark means the same on both sides of the
// conversion.
HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t as_int(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

// Resetting to -1 makes a second call harmless.
void close_handle(intptr_t& h) {
    if (h != -1) CloseHandle(as_handle(h));
    h = -1;
}

// One captured output, read to its end on a thread of its own: anonymous
// pipes cannot be polled, and a child that fills both outputs must never
// block. Shared by the thread and the Process, so either may finish first.
struct CaptureReader {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::mutex lock;
    std::condition_variable done_signal;
    std::string text;
    bool done = false;

    // Runs when the last shared reference goes. The thread holds one while it runs, so the pipe is
    // not closed under a pending ReadFile.
    ~CaptureReader() {
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }
    void run() {
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            // Blocks without the lock. ReadFile fails once the last writing end is closed, which
            // is the normal way out of the loop.
            if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
            // Held just for the append, so a wait with a timeout can take the text while the child
            // is still writing.
            std::lock_guard<std::mutex> guard(lock);
            text.append(buffer, n);
        }
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a waiter cannot miss the change between testing done and going to
        // sleep.
        done = true;
        done_signal.notify_all();
    }
};

// The capture_ slots of a Process hold a pointer to a heap-held reference to
// the reader; -1 when there is none.
using ReaderRef = std::shared_ptr<CaptureReader>;
ReaderRef* reader_of(intptr_t slot) { return slot == -1 ? nullptr : reinterpret_cast<ReaderRef*>(slot); }

// Deletes the heap-held reference, not necessarily the reader: while the thread still has its own,
// the reader lives on.
void drop_reader(intptr_t& slot) {
    delete reader_of(slot);
    slot = -1;
}

// Quotes one argument so that the child's command-line parser gives it back
// exactly: backslashes count only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An argument without blanks or quotes goes in unchanged. An empty one needs the quotes, or it
    // would vanish from the child's argument list.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // Has no end condition because backslashes at the very end still need handling; the loop
    // leaves through the break below.
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Doubled, plus one to escape the quote itself: one backslash before a quote turns
            // into three.
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += arg[i];
        }
    }
    line += L'"';
}

// The child's environment block: the caller's, with the additions replacing
// variables of the same name (names compare without case on Windows).
std::wstring child_environment(const ProcessSpec& spec) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings, closed by an empty one.
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) entries.emplace_back(e);
        FreeEnvironmentStringsW(block);
    }
    // An added entry is itself open to replacement, so the last of several additions with the same
    // name wins.
    for (const auto& [name, value] : spec.env) {
        const std::wstring wide_name = to_wide(name);
        std::erase_if(entries, [&](const std::wstring& entry) {
            // For "=C:=C:\work" the search from index 1 gives the name "=C:"; starting at 0 would
            // give an empty name.
            const size_t eq = entry.find(L'=', 1);  // "=C:" style entries start with '='
            const std::wstring entry_name = entry.substr(0, eq);
            return CompareStringOrdinal(entry_name.c_str(), -1, wide_name.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        entries.push_back(wide_name + L"=" + to_wide(value));
    }
    std::wstring out;
    for (const std::wstring& entry : entries) {
        out += entry;
        out += L'\0';
    }
    // Each entry has its own null; this further one ends the block.
    out += L'\0';
    return out;
}

// The program file: a path with a separator as it is (a relative one from
// the caller's folder), a bare name searched for in PATH with ".exe" added
// when it has no extension.
std::optional<std::wstring> program_file(const std::filesystem::path& program, std::string& error) {
    const std::wstring text = program.wstring();
    if (text.empty()) {
        error = system_message(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    // The colon counts too, so "C:tool.exe" is taken as a path. Whether the file exists is not
    // checked here; a missing one shows up when CreateProcessW fails.
    if (text.find_first_of(L"/\\:") != std::wstring::npos) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(program, ec);
        if (ec) {
            error = ec.message();
            return std::nullopt;
        }
        return absolute.wstring();
    }
    std::vector<wchar_t> found(MAX_PATH);
    for (;;) {
        const DWORD n = SearchPathW(nullptr, text.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(),
                                    nullptr);
        if (n == 0) {
            error = system_message(GetLastError());
            return std::nullopt;
        }
        // On success n is the length without the null; when the buffer is too small it is the size
        // needed. With 260 characters and n = 300, the buffer grows to 301 and the search runs
        // again.
        if (n < found.size()) return std::wstring(found.data(), n);
        found.resize(n + 1);
    }
}

// Meant for a process that has ended: for a running one the system reports STILL_ACTIVE (259) as
// the code.
ExitStatus status_of(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    ExitStatus status;
    status.code = code;
    return status;
}

}  // namespace

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// Zero means the end of the output: a broken pipe says that the writing ends are closed and is not
// treated as an error.
std::optional<size_t> OutputPipe::read(char* buffer, size_t size, std::string& error) {
    if (handle_ == -1) {
        error = system_message(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    DWORD n = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB; a larger size_t would be cut
    // off by the cast.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (ReadFile(as_handle(handle_), buffer, want, &n, nullptr)) return static_cast<size_t>(n);
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return size_t{0};
    error = system_message(code);
    return std::nullopt;
}

void OutputPipe::close() { close_handle(handle_); }

// The assignment calls release() first, so the handle and capture fields must already hold -1 at
// this point.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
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

// Lets go of the handles without ending the child, which keeps running if it has not finished.
void Process::release() {
    for (int i = 0; i < 2; ++i) {
        drop_reader(capture_[i]);  // a reader still running finishes by itself
        close_handle(pipe_[i]);
    }
    close_handle(end_signal_);
    close_handle(child_);
}

// Ownership passes to the caller. A second call, or one for a stream not opened as Pipe, gives an
// OutputPipe holding -1, whose read reports an invalid handle.
OutputPipe Process::take_pipe(Stream stream) {
    return OutputPipe(std::exchange(pipe_[stream == Stream::Out ? 0 : 1], -1));
}

std::optional<Process> start_process(const ProcessSpec& spec, std::string& error) {
    std::optional<std::wstring> program = program_file(spec.program, error);
    if (!program) return std::nullopt;

    // Every handle the child gets is made inheritable here and named in the
    // attribute list, so children started at the same time by other threads
    // never hold these pipes open.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_ends[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HANDLE read_ends[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    // Closes what is still open on an early return; handles already passed on were replaced by
    // INVALID_HANDLE_VALUE and are skipped.
    auto cleanup = [&] {
        for (HANDLE& h : child_ends)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
        for (HANDLE& h : read_ends)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
    };
    auto failed = [&](DWORD code) -> std::optional<Process> {
        error = system_message(code);
        cleanup();
        return std::nullopt;
    };
    auto null_device = [&](DWORD access) {
        return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                           nullptr);
    };
    // The child gets an inheritable duplicate, because the parent's own handle may not be
    // inheritable and must stay open when child_ends are closed. Without a usable handle the
    // result stays invalid.
    auto inherited = [&](DWORD which) {
        HANDLE own = GetStdHandle(which), copy = INVALID_HANDLE_VALUE;
        if (own && own != INVALID_HANDLE_VALUE)
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
        return copy;
    };

    child_ends[0] = spec.input == InputMode::Empty ? null_device(GENERIC_READ) : inherited(STD_INPUT_HANDLE);
    const OutputMode modes[2] = {spec.out, spec.err};
    const DWORD std_ids[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i) {
        switch (modes[i]) {
        case OutputMode::Inherit: child_ends[i + 1] = inherited(std_ids[i]); break;
        case OutputMode::Discard: child_ends[i + 1] = null_device(GENERIC_WRITE); break;
        case OutputMode::Capture:
        case OutputMode::Pipe:
            if (!CreatePipe(&read_ends[i], &child_ends[i + 1], &inheritable, 0)) return failed(GetLastError());
            // CreatePipe made both ends inheritable. The reading end belongs to the parent alone;
            // a copy in a child would keep the pipe alive after the parent closes its end.
            SetHandleInformation(read_ends[i], HANDLE_FLAG_INHERIT, 0);
            break;
        }
    }

    // The attribute list stores a pointer to this array, not a copy, so it has to live until
    // CreateProcessW has returned.
    std::vector<HANDLE> handle_list;
    for (HANDLE h : child_ends)
        if (h != INVALID_HANDLE_VALUE && std::find(handle_list.begin(), handle_list.end(), h) == handle_list.end())
            handle_list.push_back(h);
    SIZE_T attr_size = 0;
    // This first call is expected to fail; it only reports the size of the storage needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<char> attr_storage(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return failed(GetLastError());
    const bool has_list = !handle_list.empty();
    if (has_list && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle_list.data(),
                                               handle_list.size() * sizeof(HANDLE), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        return failed(GetLastError());
    }

    STARTUPINFOEXW startup{};
    // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_ends[0];
    startup.StartupInfo.hStdOutput = child_ends[1];
    startup.StartupInfo.hStdError = child_ends[2];
    startup.lpAttributeList = attrs;

    std::wstring command_line;
    // The child sees the program name as the caller wrote it as its first argument, while the
    // resolved file is passed separately to CreateProcessW.
    append_quoted(command_line, spec.program.wstring());
    for (const std::string& arg : spec.args) append_quoted(command_line, to_wide(arg));
    std::wstring environment = child_environment(spec);
    const std::wstring folder = spec.working_dir.wstring();

    PROCESS_INFORMATION info{};
    // Inheritance must be TRUE for the handle list to work. The command line goes in as a writable
    // buffer because CreateProcessW may modify it.
    const BOOL started = CreateProcessW(
        program->c_str(), command_line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
    // Saved at once, before the next call can overwrite it.
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (!started) return failed(start_error);
    CloseHandle(info.hThread);
    // The parent's copies of the writing ends must go now, or reading the pipes would never reach
    // an end after the child exits.
    for (HANDLE& h : child_ends)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));

    Process process;
    process.child_ = as_int(info.hProcess);
    for (int i = 0; i < 2; ++i) {
        if (read_ends[i] == INVALID_HANDLE_VALUE) continue;
        if (modes[i] == OutputMode::Capture) {
            auto reader = std::make_shared<CaptureReader>();
            reader->pipe = std::exchange(read_ends[i], INVALID_HANDLE_VALUE);
            // The lambda copies the reference before the next line moves it into the slot. Nobody
            // joins the thread; its copy keeps the reader alive until run() returns.
            std::thread([reader] { reader->run(); }).detach();
            process.capture_[i] = reinterpret_cast<intptr_t>(new ReaderRef(std::move(reader)));
        } else {
            process.pipe_[i] = as_int(std::exchange(read_ends[i], INVALID_HANDLE_VALUE));
        }
    }
    return process;
}

std::optional<ExitStatus> wait_process_for(Process& p, std::optional<std::chrono::milliseconds> timeout,
                                           std::string& error) {
    // No value with an empty error means the timeout passed; with a text it means the wait failed.
    error.clear();
    if (p.status_) return p.status_;
    if (p.child_ == -1) {
        error = system_message(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    // What the readers hold so far is what a wait has collected.
    auto collect = [&](bool to_end) {
        for (int i = 0; i < 2; ++i) {
            ReaderRef* ref = reader_of(p.capture_[i]);
            if (!ref) continue;
            CaptureReader& reader = **ref;
            std::unique_lock<std::mutex> guard(reader.lock);
            // The child has ended; its pipe ends once every copy of the
            // writing end is closed. A grandchild that keeps it open gets a
            // short grace, as a system that reads what is there would.
            if (to_end) reader.done_signal.wait_for(guard, std::chrono::seconds(2), [&] { return reader.done; });
            p.captured_[i] += reader.text;
            reader.text.clear();
            const bool done = reader.done;
            // Unlocked first, because dropping the reference may destroy the reader and its mutex.
            guard.unlock();
            if (done || to_end) drop_reader(p.capture_[i]);
        }
    };
    DWORD wait_ms = INFINITE;
    // Negative timeouts become 0, and the upper limit stays one below INFINITE, which would mean
    // waiting without end.
    if (timeout) wait_ms = static_cast<DWORD>(std::clamp<long long>(timeout->count(), 0, INFINITE - 1));
    const DWORD r = WaitForSingleObject(as_handle(p.child_), wait_ms);
    if (r == WAIT_TIMEOUT) {
        collect(false);
        return std::nullopt;
    }
    if (r != WAIT_OBJECT_0) {
        error = system_message(GetLastError());
        return std::nullopt;
    }
    // Output is gathered before the status is stored, since later calls return early on a stored
    // status and collect nothing more.
    collect(true);
    p.status_ = status_of(as_handle(p.child_));
    return p.status_;
}

// Only asks for the end, with exit code 1. The status is not recorded here; that takes a wait
// afterwards.
bool kill_process(Process& p, std::string& error) {
    if (p.status_) return true;
    if (p.child_ == -1) {
        error = system_message(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!TerminateProcess(as_handle(p.child_), 1)) {
        const DWORD code = GetLastError();
        // A child that already ended refuses with access denied.
        if (WaitForSingleObject(as_handle(p.child_), 0) == WAIT_OBJECT_0) return true;
        error = system_message(code);
        return false;
    }
    return true;
}

// Both outputs are captured whatever the caller chose, so neither can fill up and block the child;
// the input mode stays the caller's.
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
