// The top of every program: no exception leaves main unhandled.
#pragma once

#include <functional>
#include <string_view>

namespace qvx {

// Runs a program's body and answers its exit code. Should an exception
// escape it, one line goes to standard error instead of an abort: "error: out
// of memory while {doing}" for a failed allocation, "error: " and the
// exception's text otherwise; the exit code is then 1.
int run_guarded(std::string_view doing, const std::function<int()>& body);

// Inside a catch block: prints the line run_guarded prints for the exception
// being handled, and answers the exit code 1. For code that must not let an
// exception travel on (a callback of the game library) and ends the process
// itself.
int report_exception(std::string_view doing) noexcept;

}  // namespace qvx
