#include "discover/class_names.h"

#include <optional>

#include "discover/demangle.h"

namespace qvx {
namespace {

// Removes "<prefix>" and then a "{<word>(" ... ")}" wrapper; the wrapper is
// looked at once at least its opening remains and removed once both ends fit.
std::string strip_class_name(std::string_view rest, std::string_view prefix, std::string_view open) {
    if (rest.size() >= prefix.size() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    constexpr std::string_view close = ")}";
    if (rest.size() >= open.size() && rest.starts_with(open) &&
        rest.size() >= open.size() + close.size() && rest.ends_with(close)) {
        rest = rest.substr(open.size(), rest.size() - open.size() - close.size());
    }
    return std::string(rest);
}

}  // namespace

std::string class_name_from_demangled(std::string_view text) {
    return strip_class_name(text, "typeinfo for ", "{typeinfo(");
}

std::string vtable_class_name_from_demangled(std::string_view text) {
    return strip_class_name(text, "vtable for ", "{vtable(");
}

std::string class_name_of(std::string_view symbol_name) {
    std::optional<std::string> text = demangle_name(symbol_name);
    return text ? class_name_from_demangled(*text) : std::string(symbol_name);
}

std::string vtable_class_name_of(std::string_view symbol_name) {
    std::optional<std::string> text = demangle_name(symbol_name);
    return text ? vtable_class_name_from_demangled(*text) : std::string(symbol_name);
}

}  // namespace qvx
