// Results of the guest's file functions: a value, or the Darwin errno value
// (never 0) that the game is told instead.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

namespace qvx {

// Darwin's numbers, which the guest's C library uses; the host's <cerrno>
// macros may differ.
namespace darwin {
inline constexpr uint32_t kENOENT = 2;
inline constexpr uint32_t kEIO = 5;
inline constexpr uint32_t kEBADF = 9;
inline constexpr uint32_t kEACCES = 13;
inline constexpr uint32_t kEEXIST = 17;
inline constexpr uint32_t kEISDIR = 21;
inline constexpr uint32_t kEINVAL = 22;
inline constexpr uint32_t kENOTSUP = 45;
}  // namespace darwin

struct Errno {
    uint32_t value;
};

template <class T>
class [[nodiscard]] OrErrno {
public:
    OrErrno(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    OrErrno(Errno error) : v_(std::in_place_index<1>, error.value) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }

    uint32_t error() const { return std::get<1>(v_); }

private:
    std::variant<T, uint32_t> v_;
};

}  // namespace qvx
