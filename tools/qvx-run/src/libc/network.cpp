// The port runs offline: sockets fail at once, select finds nothing ready,
// reachability reports no flags; IPv4 texts are parsed for real, and the
// CoreFoundation arrays work on the same host arrays as NSArray.
#include "libc/network.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/descriptors.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace qvx {

// Null when the object is not a host array; the array functions below then answer 0 and change
// nothing.
HostArray* cf_array_entry(Machine& machine, uint32_t obj) { return host_object_as<HostArray>(machine, obj); }

// Accepts exactly four decimal parts from 0 to 255 with single dots between them, and nothing
// before or after. The bytes come out in text order, which is network order.
std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text) {
    if (text.size() > 15) return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        // Stopping after three digits keeps value at 999 or less. A fourth digit is left unread
        // and fails the next dot test, or the end test after the last part: "1234.0.0.1" stops at
        // the 4.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + unsigned(text[at++] - '0');
        const size_t digits = at - start;
        // A lone "0" passes, but "01" does not, so no part can be taken for octal. An empty part,
        // as in "1..2.3", has no digits and fails too.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        bytes[part] = uint8_t(value);
    }
    if (at != text.size()) return std::nullopt;
    return bytes;
}

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;
constexpr uint32_t kEACCES = 13;
constexpr uint32_t kECONNREFUSED = 61;  // Darwin's number
constexpr uint32_t kAF_INET = 2;
constexpr uint32_t kReachabilityObjectSize = 16;
constexpr uint32_t kMaxSelectDescriptors = 1024;

using Fn = void (*)(Machine&, Cpu&);

void f_select(Machine& m, Cpu& c) {
    // The count is limited before 7 is added, so a huge r0 cannot wrap the sum, and at most 128
    // bytes of each set are cleared. Ten descriptors round up to 2 bytes.
    const uint32_t bytes = (std::min(c.r[0], kMaxSelectDescriptors) + 7) / 8;
    for (int set = 1; set <= 3; ++set)
        if (c.r[set] != 0) fill_guest_range(m.mem, c.r[set], 0, bytes);
    // Answers 0 ready descriptors at once, without reading the timeout or waiting for it.
    c.r[0] = 0;
}

void f_socket(Machine& m, Cpu& c) {
    set_errno(m, kEACCES);
    c.r[0] = kFailed;
}

void f_connect(Machine& m, Cpu& c) {
    set_errno(m, kECONNREFUSED);
    c.r[0] = kFailed;
}

// 1 and the four bytes at dest when the text is an address, 0 and nothing
// written when not.
uint32_t parse_into(Machine& m, uint32_t text, uint32_t dest) {
    const std::optional<std::array<uint8_t, 4>> address = parse_ipv4(guest_cstr(m, text));
    if (!address) return 0;
    // A null dest still gets the answer 1, so a text can be checked without storing the address.
    if (dest != 0) write_guest_range(m.mem, dest, address->data(), address->size());
    return 1;
}

// Any family but kAF_INET answers -1, and its text is not looked at; for kAF_INET the answer is 1
// or 0 from parse_into.
void f_inet_pton(Machine& m, Cpu& c) { c.r[0] = c.r[0] == kAF_INET ? parse_into(m, c.r[1], c.r[2]) : kFailed; }

void f_inet_aton(Machine& m, Cpu& c) { c.r[0] = parse_into(m, c.r[0], c.r[1]); }

// The guest's arguments are not read, so a capacity or callbacks passed in have no effect on the
// array.
void f_array_create(Machine& m, Cpu& c) { c.r[0] = new_host_object(m, "NSMutableArray", HostArray{}); }

void f_array_append(Machine& m, Cpu& c) {
    // The array is looked up before r0 is overwritten with the answer, as r0 carries both. The
    // item is stored as the plain 32-bit value from r1.
    if (HostArray* array = cf_array_entry(m, c.r[0])) array->items.push_back(c.r[1]);
    c.r[0] = 0;
}

void f_array_count(Machine& m, Cpu& c) {
    const HostArray* array = cf_array_entry(m, c.r[0]);
    c.r[0] = array == nullptr ? 0 : uint32_t(array->items.size());
}

void f_array_value(Machine& m, Cpu& c) {
    const HostArray* array = cf_array_entry(m, c.r[0]);
    // The index is compared unsigned, so a negative one counts as too large and gets 0 like any
    // other index past the end.
    c.r[0] = array != nullptr && c.r[1] < array->items.size() ? array->items[c.r[1]] : 0;
}

void f_array_remove_all(Machine& m, Cpu& c) {
    if (HostArray* array = cf_array_entry(m, c.r[0])) array->items.clear();
    c.r[0] = 0;
}

// Both create functions share this. They ignore the name or address and return a fresh zero-filled
// block, never 0, because heap_alloc stops the program when it cannot serve the request.
void f_reachability_create(Machine& m, Cpu& c) { c.r[0] = heap_alloc(m, kReachabilityObjectSize); }

// Clears the flags word and also answers 0, meaning failure, so a caller that looks at either one
// finds no network.
void f_reachability_flags(Machine& m, Cpu& c) {
    if (c.r[1] != 0) write_guest_word(m.mem, c.r[1], 0);
    c.r[0] = 0;
}

// Used for the calls that set a callback or a run loop: nothing is recorded, so nothing here can
// call back later.
void answer_0(Machine&, Cpu& c) { c.r[0] = 0; }

struct Row {
    std::string_view name;
    Fn fn;
};

constexpr Row kRows[] = {
    {"select", f_select},
    {"socket", f_socket},
    {"connect", f_connect},
    {"inet_pton", f_inet_pton},
    {"inet_aton", f_inet_aton},
    {"CFArrayCreateMutable", f_array_create},
    {"CFArrayAppendValue", f_array_append},
    {"CFArrayGetCount", f_array_count},
    {"CFArrayGetValueAtIndex", f_array_value},
    {"CFArrayRemoveAllValues", f_array_remove_all},
    {"SCNetworkReachabilityCreateWithName", f_reachability_create},
    {"SCNetworkReachabilityCreateWithAddress", f_reachability_create},
    {"SCNetworkReachabilityGetFlags", f_reachability_flags},
    {"SCNetworkReachabilitySetCallback", answer_0},
    {"SCNetworkReachabilityScheduleWithRunLoop", answer_0},
    {"SCNetworkReachabilityUnscheduleFromRunLoop", answer_0},
};

// Runs at compile time, so a row that is missing, renamed or out of order fails the build. A new
// function needs its name in NET_FUNCTION_NAMES and its row here at the same position.
constexpr bool rows_follow_the_name_list() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].name != NET_FUNCTION_NAMES[i]) return false;
    return std::size(kRows) == NET_FUNCTION_NAMES.size();
}
static_assert(rows_follow_the_name_list(), "one row per name of NET_FUNCTION_NAMES, in its order");

}  // namespace

// Runs the named function on the guest's registers and returns true; for an unknown name it
// returns false with the registers untouched. The map is built once, on the first call, and its
// keys can be views because the row names are string literals.
bool net_os_function(Machine& machine, Cpu& cpu, std::string_view name) {
    static const std::unordered_map<std::string_view, Fn> by_name = [] {
        std::unordered_map<std::string_view, Fn> map;
        for (const Row& row : kRows) map.emplace(row.name, row.fn);
        return map;
    }();
    const auto it = by_name.find(name);
    if (it == by_name.end()) return false;
    it->second(machine, cpu);
    return true;
}

}  // namespace qvx
