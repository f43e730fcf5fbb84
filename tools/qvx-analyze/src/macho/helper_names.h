// The compiler-runtime helpers. An image may carry its own copy of one, but
// the host serves every call of them: qvx-run binds and routes them to its
// own versions, and recompile leaves an image's copies untranslated so that
// even a direct branch to one goes out to the host.
#pragma once

#include <array>
#include <string_view>

namespace qvx {

inline constexpr std::array<std::string_view, 56> COMPILER_RT_FUNCTION_NAMES = {
    "__udivsi3",    "__divsi3",     "__umodsi3",    "__modsi3",     "__aeabi_uidiv", "__aeabi_idiv",
    "__adddf3",     "__subdf3",     "__muldf3",     "__divdf3",     "__negdf2",      "__floatsidf",
    "__floatunsidf", "__floatdidf", "__floatundidf", "__extendsfdf2", "__truncdfsf2", "__fixdfsi",
    "__fixunsdfsi", "__eqdf2",      "__nedf2",      "__gedf2",      "__gtdf2",       "__ledf2",
    "__ltdf2",      "__unorddf2",   "__addsf3",     "__subsf3",     "__mulsf3",      "__divsf3",
    "__negsf2",     "__floatsisf",  "__floatunsisf", "__floatdisf", "__floatundisf", "__fixsfsi",
    "__fixunssfsi", "__eqsf2",      "__nesf2",      "__gesf2",      "__gtsf2",       "__lesf2",
    "__ltsf2",      "__unordsf2",   "__addvsi3",    "__subvsi3",    "__mulvsi3",     "__negvsi2",
    "__addvdi3",    "__subvdi3",    "__mulvdi3",    "__negvdi2",    "__udivdi3",     "__divdi3",
    "__umoddi3",    "__moddi3",
};

// True when the symbol's name, without the one leading underscore that
// Mach-O gives C names, is a helper's ("___udivsi3" is, "__udivsi3" not).
constexpr bool is_helper_symbol(std::string_view symbol_name) {
    if (symbol_name.starts_with('_')) symbol_name.remove_prefix(1);
    for (std::string_view name : COMPILER_RT_FUNCTION_NAMES)
        if (name == symbol_name) return true;
    return false;
}

}  // namespace qvx
