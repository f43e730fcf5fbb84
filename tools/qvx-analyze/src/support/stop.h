// A broken internal invariant stops the program with one line on standard error.
#pragma once

#include <string_view>

namespace qvx {

// The exit code used by stop_program; qvx-run sets its own at start.
void set_stop_exit_code(int code);

[[noreturn]] void stop_program(std::string_view message);

}  // namespace qvx
