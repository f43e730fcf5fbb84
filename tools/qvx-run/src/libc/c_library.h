// The C library, heap, thread, C++ runtime and time functions the game
// imports, and the compiler-runtime helpers: the last handler asked.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Names as imported, less one leading underscore.
inline constexpr std::array<std::string_view, 66> LIBC_FUNCTION_NAMES = {
    "memcpy", "memmove", "memset", "bzero", "memcmp", "strlen", "wcslen", "wmemcpy", "strcmp",
    "strncmp", "strcpy", "strncpy", "strcat", "strchr", "strrchr", "strstr", "malloc", "_Znwm",
    "_Znam", "calloc", "free", "_ZdlPv", "_ZdaPv", "realloc", "__cxa_atexit",
    "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort", "_Unwind_SjLj_Register",
    "_Unwind_SjLj_Unregister", "pthread_once", "pthread_key_create", "pthread_getspecific",
    "pthread_setspecific", "pthread_mutex_init", "pthread_mutex_destroy", "pthread_mutex_lock",
    "pthread_mutex_unlock", "pthread_mutex_trylock", "pthread_cond_init", "pthread_cond_destroy",
    "pthread_cond_signal", "pthread_cond_broadcast", "pthread_mutexattr_init",
    "pthread_mutexattr_settype", "pthread_mutexattr_destroy", "btowc", "wctob", "pthread_self",
    "atoi", "mach_timebase_info", "mach_absolute_time", "time", "getpid", "getenv",
    "gettimeofday", "localtime_r", "gmtime_r", "qsort", "memchr", "__tolower", "__toupper",
    "getuid", "geteuid", "CFRelease", "CFRetain",
};

// True when name is one of LIBC_FUNCTION_NAMES or COMPILER_RT_FUNCTION_NAMES
// and the call has been carried out (arguments from r0 to r3 and the guest
// stack, result in r0, or r0 and r1).
bool os_call(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
