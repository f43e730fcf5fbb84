// The compiler-runtime helpers: always served by the host, also where an
// image carries its own copy of one.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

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

// Runs the helper of that name on the soft-float convention: 32-bit
// arguments in r0 and r1, 64-bit ones (integers and doubles) as the pairs
// r0:r1 and r2:r3, low word first; the result in r0 and r1 (r1 = 0 for a
// 32-bit one). False, with nothing changed, for any other name.
bool compiler_rt_call(Cpu& cpu, std::string_view name);

}  // namespace qvx
