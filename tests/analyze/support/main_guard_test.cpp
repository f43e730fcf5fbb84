// The top of every program: an exception that escapes its body becomes one
// line on standard error and exit code 1.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "support/main_guard.h"

namespace {

// The rows feed small bodies to qvx::run_guarded and compare both its return value and the whole
// of the captured standard error, so an extra line or a missing newline fails too.
TEST(RunGuarded, EscapingExceptionsBecomeOneLine) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"a normal end", [] { return 7; }, 7, ""},
        {"out of memory", []() -> int { throw std::bad_alloc(); }, 1,
         "error: out of memory while mapping game.ipa\n"},
        {"another exception", []() -> int { throw std::runtime_error("cannot write to file"); }, 1,
         "error: cannot write to file\n"},
        {"something thrown that is no exception", []() -> int { throw 3; }, 1, "error: unexpected failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // The first argument says what the program was doing and appears only in the out-of-memory
        // text. A runtime_error prints its own what(), and a thrown int, which has no text, gets a
        // fixed one. A normal return passes through as it is: 7 stays 7.
        const int code = qvx::run_guarded("mapping game.ipa", c.body);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace
