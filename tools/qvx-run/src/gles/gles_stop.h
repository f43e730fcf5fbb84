// An argument outside what an OpenGL ES operation accepts is a broken
// invariant of the game-to-GL path: the run stops with a message naming the
// failed condition. Every such stop goes through gles_stop, so a test can
// turn it into a value it catches instead of an ended process.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

[[noreturn]] void gles_stop(std::string_view message);

// Replaces what gles_stop does (nullptr restores the default, which ends the
// program through stop_program). A handler must not return; tests throw.
using GlesStopHandler = void (*)(std::string_view message);
void set_gles_stop_handler(GlesStopHandler handler);

// Stops with "assertion failed: {condition}" unless the condition holds.
void gles_check(bool holds, std::string_view condition);

// Stops with an equality-assertion message showing both sides.
void gles_check_equal(long long left, long long right, std::string_view what);

}  // namespace qvx
