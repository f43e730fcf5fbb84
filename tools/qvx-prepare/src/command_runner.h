// Running the setup's child programs (qvx-analyze, the C compiler): each run
// is logged with its command and both outputs, and a failure becomes a
// message naming the command, how it ended and the last lines of its
// standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "support/result.h"

namespace qvx {

struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path folder;  // the working folder
};

// The text between double quotes, with backslashes doubled, double quotes
// escaped, \n \r \t for those controls, \u{..} for other control
// characters and \x.. for each byte that is not part of valid UTF-8.
std::string quoted_literal(std::string_view text);

// The program and each argument as quoted literals, separated by spaces
// (the working folder is not part of it).
std::string command_text(const Command& command);

// "exit code: 3", "exit code: 0xc0000005" (highest bit set), "signal 9".
std::string exit_status_text(const platform::ExitStatus& status);

// The last `count` lines of the text (split at line feeds, a carriage
// return before one dropped), joined with " | ".
std::string last_lines(std::string_view text, size_t count);

// Runs the command in `folder` with an empty standard input and both outputs
// captured, to its end; logs "> " and the command text, then the standard
// output and the standard error as one entry each. Fails with "TEXT: cause"
// when it cannot start and "TEXT failed (STATUS): LINES" when it does not
// end with code 0.
Status run_logged(Command command, const std::filesystem::path& folder);

// run_logged of the program with these arguments.
Status run_analyzer(const std::filesystem::path& program, std::vector<std::string> args,
                    const std::filesystem::path& folder);

}  // namespace qvx
