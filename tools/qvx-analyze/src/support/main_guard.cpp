#include "support/main_guard.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace qvx {

namespace {

int fail(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", line.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

int run_guarded(std::string_view doing, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // Built without allocating where possible: memory is what ran out.
        std::fflush(stdout);
        std::fprintf(stderr, "error: out of memory while %.*s\n", static_cast<int>(doing.size()),
                     doing.data());
        std::fflush(stderr);
        return 1;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}

}  // namespace qvx
