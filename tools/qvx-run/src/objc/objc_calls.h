// The Objective-C runtime and Foundation C functions the game imports: the
// first handler asked.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

inline constexpr std::array<std::string_view, 12> OBJC_FUNCTION_NAMES = {
    "objc_msgSend",    "objc_msgSend_stret", "objc_msgSendSuper2", "objc_getProperty",
    "objc_setProperty", "objc_copyStruct",    "objc_sync_enter",    "objc_sync_exit",
    "objc_enumerationMutation", "NSLog",     "NSClassFromString",  "UIApplicationMain",
};

// True when name is one of OBJC_FUNCTION_NAMES and the call has been carried out.
bool objc_call(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
