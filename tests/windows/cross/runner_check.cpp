// Built for Windows only: the setup's runner and the process service on the
// real system. "child" modes are the program run as its own child; with no
// argument it runs them and prints what it saw, for the test on the Linux
// side to compare.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_runner.h"
#include "platform.h"
#include "prepare_log.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

// Arguments the Windows quoting rules must carry through unchanged.
const std::vector<std::string> kHardArguments = {
    "", "plain", "two words", "tab\there", "quote\"inside", "\"", "trailing\\", "trailing space\\",
    "back\\\\slashes\\\\\"", "\\\\server\\share", "caf\xc3\xa9 \xe2\x82\xac", "a&b|c>d^e%PATH%"};

// Writes 1 MiB of bytes that are not UTF-8 to each output, alternating, so a
// parent that reads only one of them blocks the child for ever; then a last
// error line and exit code 3.
int flood_child() {
    std::string chunk(4096, '\xff');
    for (size_t i = 0; i < chunk.size(); i += 64) chunk[i] = '\n';
    for (int i = 0; i < 256; ++i) {
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        std::fwrite(chunk.data(), 1, chunk.size(), stderr);
    }
    std::fflush(stdout);
    std::fputs("\nlast line \xfe\xff of the child\n", stderr);
    return 3;
}

std::string hex(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Bytes as they are: no line feed grows a carriage return.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const std::vector<std::string> args = qvx::platform::program_arguments(argc, argv);
    const std::string self = qvx::platform::executable_path();
    if (args.size() >= 2 && args[1] == "flood") return flood_child();
    if (args.size() >= 2 && args[1] == "echo") {
        for (size_t i = 2; i < args.size(); ++i) std::printf("%s\n", hex(args[i]).c_str());
        return 0;
    }

    // Quoting: every argument comes back byte for byte.
    std::vector<std::string> echo_args = {"echo"};
    echo_args.insert(echo_args.end(), kHardArguments.begin(), kHardArguments.end());
    std::string error;
    auto spec = [&](std::vector<std::string> args, fs::path working_dir = {}) {
        qvx::platform::ProcessSpec s;
        s.program = self;
        s.args = std::move(args);
        s.working_dir = std::move(working_dir);
        return s;
    };
    auto echoed = qvx::platform::run_process(spec(echo_args), error);
    std::string expected;
    for (const std::string& a : kHardArguments) expected += hex(a) + "\n";
    std::printf("arguments: %s\n", !echoed ? error.c_str() : echoed->out == expected ? "same" : "different");

    // Both outputs full of bytes that are not UTF-8, under the setup's runner.
    const fs::path folder = fs::temp_directory_path();
    qvx::install_log(folder / "qvx-runner-check.log");
    qvx::Status flood = qvx::run_logged({self, {"flood"}, folder}, folder);
    const std::string message = flood ? std::string("succeeded") : flood.error();
    // The message names the command, how it ended and the child's last
    // lines, the bytes that are not UTF-8 replaced.
    const size_t cut = message.find(" failed (");
    const std::string ending = cut == std::string::npos ? message : message.substr(cut + 1);
    std::printf("flood: %s\n", ending.substr(0, ending.find(':')).c_str());
    const std::string last = "last line \xef\xbf\xbd\xef\xbf\xbd of the child";
    std::printf("flood last line: %s\n",
                message.size() >= last.size() && message.compare(message.size() - last.size(), last.size(), last) == 0
                    ? "kept" : message.substr(message.size() > 60 ? message.size() - 60 : 0).c_str());
    auto run = qvx::platform::run_process(spec({"flood"}), error);
    std::printf("flood sizes: %zu %zu\n", run ? run->out.size() : 0, run ? run->err.size() : 0);
    std::error_code ec;
    std::printf("log bytes: %s\n", fs::file_size(folder / "qvx-runner-check.log", ec) > 2 * (1u << 20) ? "all" : "short");
    fs::remove(folder / "qvx-runner-check.log", ec);

    // A program that is not there, and a working folder that is not there.
    qvx::platform::ProcessSpec missing_spec;
    missing_spec.program = folder / "no-such-program.exe";
    auto missing = qvx::platform::run_process(missing_spec, error);
    std::printf("missing program: %s\n", missing ? "ran" : "refused");
    auto no_folder = qvx::platform::run_process(spec({"echo"}, folder / "no-such-folder"), error);
    std::printf("missing folder: %s\n", no_folder ? "ran" : "refused");
    return 0;
}
