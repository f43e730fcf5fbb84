/*
 * Turns a failed argument check into the end of the run: both check functions format a message and
 * pass it to gles_stop, which tries the installed handler first.
 */
#include "gles/gles_stop.h"

#include <fmt/format.h>

#include "support/stop.h"

namespace qvx {

namespace {
GlesStopHandler g_stop_handler = nullptr;
}

void set_gles_stop_handler(GlesStopHandler handler) { g_stop_handler = handler; }

void gles_stop(std::string_view message) {
    // A handler normally leaves by throwing; should it return, stop_program still runs.
    if (g_stop_handler != nullptr) g_stop_handler(message);
    stop_program(message);
}

void gles_check(bool holds, std::string_view condition) {
    if (!holds) gles_stop(fmt::format("assertion failed: {}", condition));
}

void gles_check_equal(long long left, long long right, std::string_view what) {
    if (left != right)
        gles_stop(fmt::format("assertion failed: {} (left: {}, right: {})", what, left, right));
}

}  // namespace qvx
