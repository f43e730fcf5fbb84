/*
 * Flushes the C++ streams before the C ones, since _Exit may drop buffered output.
 */
#include "host/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qvx {

void end_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace qvx
