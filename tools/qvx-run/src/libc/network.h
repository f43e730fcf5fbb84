// Offline answers for sockets, network reachability and CoreFoundation
// arrays: the fifth handler asked.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

inline constexpr std::array<std::string_view, 16> NET_FUNCTION_NAMES = {
    "SCNetworkReachabilityCreateWithName",     "SCNetworkReachabilityCreateWithAddress",
    "SCNetworkReachabilityGetFlags",           "SCNetworkReachabilitySetCallback",
    "SCNetworkReachabilityScheduleWithRunLoop", "SCNetworkReachabilityUnscheduleFromRunLoop",
    "CFArrayCreateMutable",                    "CFArrayGetCount",
    "CFArrayGetValueAtIndex",                  "CFArrayRemoveAllValues",
    "CFArrayAppendValue",                      "select",
    "socket",                                  "connect",
    "inet_pton",                               "inet_aton",
};

// True when name is one of NET_FUNCTION_NAMES and the call has been carried out.
bool net_os_function(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
