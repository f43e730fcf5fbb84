// The Foundation classes the host implements beyond strings and arrays:
// their rows come with those classes.
#include <span>

#include "objc/method_matchers.h"

namespace qvx {
namespace {

constexpr std::span<const MethodRow> kRows{};

}  // namespace

NativeMethod foundation_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    return match_method_rows(kRows, class_name, is_meta, selector);
}

}  // namespace qvx
