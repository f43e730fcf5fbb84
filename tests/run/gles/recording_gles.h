// An OpenGL ES operation table that records every call with its typed
// arguments and answers queries from fields the test fills in, so a caller
// of the table (the GL dispatcher, the texture hooks) is checked exactly,
// without a driver.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "gles/gles.h"
#include "gles_calls.h"

namespace qvx::testing {

// One argument as the operation declared it: signed integers, unsigned
// integers (enumerations, booleans), floats, pointers.
using GlArg = std::variant<int64_t, uint64_t, double, const void*>;

inline GlArg I(int64_t v) { return v; }
inline GlArg U(uint64_t v) { return v; }
inline GlArg F(double v) { return v; }
inline GlArg P(const void* v) { return v; }
// A buffer offset passed in place of a pointer.
inline GlArg Offset(uintptr_t v) { return reinterpret_cast<const void*>(v); }

struct GlCall {
    std::string name;
    std::vector<GlArg> args;
    bool operator==(const GlCall&) const = default;
};
void PrintTo(const GlCall& call, std::ostream* out);

class RecordingGles : public GLES {
public:
    std::vector<GlCall> calls;

    // Answers: glGetIntegerv, glGetFloatv and glGetBooleanv write the values
    // stored under the name (nothing for a name without any); glGetError
    // returns the queued errors in turn, then 0.
    std::map<GLenum, std::vector<GLint>> integers;
    std::map<GLenum, std::vector<GLfloat>> floats;
    std::map<GLenum, std::vector<GLboolean>> booleans;
    std::vector<GLenum> errors;
    GLenum framebuffer_status = 0;
    std::map<GLenum, GLint> renderbuffer_parameters;

    // The calls that are not state queries (glGet*, glGetError): what the
    // caller asked the table to do.
    std::vector<GlCall> operations() const;
    std::vector<GlCall> named(std::string_view name) const;

    std::string description() override { return "recording"; }

#define QVX_RECORDING_DECLARE(kind, result, name, params, args) result name params override;
    GLES_CALLS(QVX_RECORDING_DECLARE)
#undef QVX_RECORDING_DECLARE

private:
    // The answers of the queries, by the operation's name and argument types.
    void fill(std::string_view name, GLenum pname, GLint* out);
    void fill(std::string_view name, GLenum pname, GLfloat* out);
    void fill(std::string_view name, GLenum pname, GLboolean* out);
    void fill(std::string_view name, GLenum target, GLenum pname, GLint* out);
    template <class... Args>
    void fill(std::string_view, Args...) {}
    GLenum enum_result(std::string_view name);
    template <class Result>
    Result result_of(std::string_view name) {
        if constexpr (std::is_void_v<Result>) return;
        else if constexpr (std::is_same_v<Result, GLenum>) return enum_result(name);
        else return Result{};
    }
};

}  // namespace qvx::testing
