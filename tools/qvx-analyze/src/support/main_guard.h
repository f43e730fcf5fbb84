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

}  // namespace qvx
