/*
 * Ends the process with one line on standard error and the exit code held in a file-wide variable,
 * 1 until set.
 */
#include "support/stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvx {

namespace {
int g_stop_exit_code = 1;
}

void set_stop_exit_code(int code) { g_stop_exit_code = code; }

void stop_program(std::string_view message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(g_stop_exit_code);
}

}  // namespace qvx
