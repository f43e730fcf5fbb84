// Offline answers for sockets, network reachability and CoreFoundation
// arrays: the fifth handler asked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "objc/objc_runtime.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

inline constexpr std::array<std::string_view, 16> NET_FUNCTION_NAMES = {
    "select",
    "socket",
    "connect",
    "inet_pton",
    "inet_aton",
    "CFArrayCreateMutable",
    "CFArrayAppendValue",
    "CFArrayGetCount",
    "CFArrayGetValueAtIndex",
    "CFArrayRemoveAllValues",
    "SCNetworkReachabilityCreateWithName",
    "SCNetworkReachabilityCreateWithAddress",
    "SCNetworkReachabilityGetFlags",
    "SCNetworkReachabilitySetCallback",
    "SCNetworkReachabilityScheduleWithRunLoop",
    "SCNetworkReachabilityUnscheduleFromRunLoop",
};

// True when name is one of NET_FUNCTION_NAMES and the call has been carried out.
// Arguments are r0 to r3; the result is r0.
bool net_os_function(Machine& machine, Cpu& cpu, std::string_view name);

// The array payload of the object at obj, whichever function or method made
// it; null when it has none. The pointer lasts until the side table grows.
HostArray* cf_array_entry(Machine& machine, uint32_t obj);

// Four decimal numbers of one to three digits, 0 to 255, without leading
// zeros, joined by dots, and nothing else: the address bytes, first number
// first.
std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text);

}  // namespace qvx
