// Ending the process from any thread (the watchdog's end, a stop inside a
// callback): what was printed is never lost.
#pragma once

namespace qvx {

// Flushes standard output and standard error, then ends the process at once
// with the code: no exit handlers or destructors run, since other threads
// may still be using what they would tear down.
[[noreturn]] void end_process(int code);

}  // namespace qvx
