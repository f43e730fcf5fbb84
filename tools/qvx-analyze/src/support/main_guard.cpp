/*
 * Turns an exception that escapes a program's body into one line on standard error and the exit
 * code 1. run_guarded catches it, and report_exception sorts it by type.
 */
#include "support/main_guard.h"

#include <cstdio>
#include <exception>
#include <new>

namespace qvx {

namespace {

void fail(const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

int report_exception(std::string_view doing) noexcept {
    try {
        // Rethrows the exception being handled; outside a catch block this would end in
        // std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        // Printed without allocating: memory is what ran out.
        std::fflush(stdout);
        std::fprintf(stderr, "error: out of memory while %.*s\n", static_cast<int>(doing.size()),
                     doing.data());
        std::fflush(stderr);
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unexpected failure");
    }
    return 1;
}

int run_guarded(std::string_view doing, const std::function<int()>& body) {
    try {
        return body();
    } catch (...) {
        return report_exception(doing);
    }
}

}  // namespace qvx
