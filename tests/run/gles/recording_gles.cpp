/*
 * Defines the operations of a recording table by expanding GLES_CALLS once, so each body is the
 * same three steps: append the name and typed arguments to calls, offer the raw arguments to fill,
 * return result_of. Queries are answered from maps and a queue that the test fills beforehand, and
 * the call is recorded whether or not an answer exists. Helper macros turn the list's types into
 * named parameters and argument lists by counting them.
 */
#include "recording_gles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qvx::testing {

namespace {

// The alternative chosen matters as much as the value: variants compare their index first, so I(1)
// and U(1) are unequal.
template <class T>
GlArg to_arg(T value) {
    // The floating-point test must come before the signed one, because is_signed_v is also true
    // for float.
    if constexpr (std::is_pointer_v<T>) return static_cast<const void*>(value);
    else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(value);
    else if constexpr (std::is_signed_v<T>) return static_cast<int64_t>(value);
    else return static_cast<uint64_t>(value);
}

// The letters are those of the I, U, F and P helpers, so a printed call reads like an expectation.
std::string arg_text(const GlArg& arg) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int64_t>) return fmt::format("I({})", v);
            else if constexpr (std::is_same_v<T, uint64_t>) return fmt::format("U({:#x})", v);
            else if constexpr (std::is_same_v<T, double>) return fmt::format("F({})", v);
            else return fmt::format("P({})", v);
        },
        arg);
}

// Copies the whole stored vector with no bound, so params must have room for it. A name without
// values leaves params untouched.
template <class T>
void answer(const std::map<GLenum, std::vector<T>>& values, GLenum pname, T* params) {
    auto found = values.find(pname);
    if (found == values.end() || params == nullptr) return;
    std::copy(found->second.begin(), found->second.end(), params);
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup; glEnable of GL_BLEND prints as
// glEnable(U(0xbe2)).
void PrintTo(const GlCall& call, std::ostream* out) {
    *out << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", " : "") << arg_text(call.args[i]);
    *out << ")";
}

// The prefix test also drops glGetError, while glGen* calls stay.
std::vector<GlCall> RecordingGles::operations() const {
    std::vector<GlCall> done;
    for (const GlCall& call : calls)
        if (!call.name.starts_with("glGet")) done.push_back(call);
    return done;
}

std::vector<GlCall> RecordingGles::named(std::string_view name) const {
    std::vector<GlCall> found;
    for (const GlCall& call : calls)
        if (call.name == name) found.push_back(call);
    return found;
}

// Every operation records itself. Parameter names are made from the
// argument count of the call list: a0, a1, ...
#define QVX_COUNT(...) QVX_COUNT_(__VA_OPT__(__VA_ARGS__, ) 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// The arguments push the descending numbers to the right: with two, 9 to 3 fill the remaining
// slots and N is 2.
#define QVX_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, N, ...) N
// The extra step expands QVX_COUNT before ## pastes its result.
#define QVX_CAT(a, b) QVX_CAT_(a, b)
#define QVX_CAT_(a, b) a##b
#define QVX_NAMED_0(...)
#define QVX_NAMED_1(T0) T0 a0
#define QVX_NAMED_2(T0, T1) T0 a0, T1 a1
#define QVX_NAMED_3(T0, T1, T2) T0 a0, T1 a1, T2 a2
#define QVX_NAMED_4(T0, T1, T2, T3) T0 a0, T1 a1, T2 a2, T3 a3
#define QVX_NAMED_5(T0, T1, T2, T3, T4) T0 a0, T1 a1, T2 a2, T3 a3, T4 a4
#define QVX_NAMED_6(T0, T1, T2, T3, T4, T5) T0 a0, T1 a1, T2 a2, T3 a3, T4 a4, T5 a5
#define QVX_NAMED_7(T0, T1, T2, T3, T4, T5, T6) T0 a0, T1 a1, T2 a2, T3 a3, T4 a4, T5 a5, T6 a6
#define QVX_NAMED_8(T0, T1, T2, T3, T4, T5, T6, T7) T0 a0, T1 a1, T2 a2, T3 a3, T4 a4, T5 a5, T6 a6, T7 a7
// Nine parameters is the limit of the counting and naming macros alike.
#define QVX_NAMED_9(T0, T1, T2, T3, T4, T5, T6, T7, T8) \
    T0 a0, T1 a1, T2 a2, T3 a3, T4 a4, T5 a5, T6 a6, T7 a7, T8 a8
#define QVX_ARGS_0
#define QVX_ARGS_1 to_arg(a0)
#define QVX_ARGS_2 QVX_ARGS_1, to_arg(a1)
#define QVX_ARGS_3 QVX_ARGS_2, to_arg(a2)
#define QVX_ARGS_4 QVX_ARGS_3, to_arg(a3)
#define QVX_ARGS_5 QVX_ARGS_4, to_arg(a4)
#define QVX_ARGS_6 QVX_ARGS_5, to_arg(a5)
#define QVX_ARGS_7 QVX_ARGS_6, to_arg(a6)
#define QVX_ARGS_8 QVX_ARGS_7, to_arg(a7)
#define QVX_ARGS_9 QVX_ARGS_8, to_arg(a8)
#define QVX_PARAMS(params, args) QVX_CAT(QVX_NAMED_, QVX_COUNT args) params
#define QVX_ARG_LIST(args) QVX_CAT(QVX_ARGS_, QVX_COUNT args)

#define QVX_PLAIN_0
// The leading comma lets the list follow #name in the fill call, and vanish with it when there are
// no arguments.
#define QVX_PLAIN_1 , a0
#define QVX_PLAIN_2 QVX_PLAIN_1, a1
#define QVX_PLAIN_3 QVX_PLAIN_2, a2
#define QVX_PLAIN_4 QVX_PLAIN_3, a3
#define QVX_PLAIN_5 QVX_PLAIN_4, a4
#define QVX_PLAIN_6 QVX_PLAIN_5, a5
#define QVX_PLAIN_7 QVX_PLAIN_6, a6
#define QVX_PLAIN_8 QVX_PLAIN_7, a7
#define QVX_PLAIN_9 QVX_PLAIN_8, a8
#define QVX_PLAIN_LIST(args) QVX_CAT(QVX_PLAIN_, QVX_COUNT args)

// Passing the raw arguments lets overload resolution pick the fill that answers; other signatures
// land in the empty template. Pointers are recorded as addresses, without the data behind them.
#define QVX_RECORDING_DEFINE(kind, result, name, params, args)  \
    result RecordingGles::name(QVX_PARAMS(params, args)) {      \
        calls.push_back(GlCall{#name, {QVX_ARG_LIST(args)}});   \
        fill(#name QVX_PLAIN_LIST(args));                       \
        return result_of<result>(#name);                        \
    }
GLES_CALLS(QVX_RECORDING_DEFINE)
#undef QVX_RECORDING_DEFINE

void RecordingGles::fill(std::string_view name, GLenum pname, GLint* out) {
    // The name is checked because other operations can share these argument types.
    if (name == "glGetIntegerv") answer(integers, pname, out);
}

void RecordingGles::fill(std::string_view name, GLenum pname, GLfloat* out) {
    if (name == "glGetFloatv") answer(floats, pname, out);
}

void RecordingGles::fill(std::string_view name, GLenum pname, GLboolean* out) {
    if (name == "glGetBooleanv") answer(booleans, pname, out);
}

// Writes one value; glGetTexEnviv has the same argument types and stays unanswered.
void RecordingGles::fill(std::string_view name, GLenum, GLenum pname, GLint* out) {
    if (name != "glGetRenderbufferParameterivOES" || out == nullptr) return;
    if (auto found = renderbuffer_parameters.find(pname); found != renderbuffer_parameters.end()) *out = found->second;
}

// Taking an error removes it from the front, so each queued one is reported once, oldest first.
GLenum RecordingGles::enum_result(std::string_view name) {
    if (name == "glCheckFramebufferStatusOES") return framebuffer_status;
    if (name == "glGetError" && !errors.empty()) {
        const GLenum error = errors.front();
        errors.erase(errors.begin());
        return error;
    }
    return 0;
}

}  // namespace qvx::testing
