// Stand-ins until the Objective-C runtime is built: classes are made in the
// runtime area as the runtime makes them, but every class other than NSObject
// sits directly under NSObject (the known iOS hierarchy is not here yet); the
// game's metadata, the data symbols and the runtime functions are not served.
#include <cstring>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/objc_calls.h"
#include "objc/objc_runtime.h"
#include "support/stop.h"

namespace qvx {
namespace {

uint32_t take_area_block(ObjcRuntime& rt, uint32_t size) {
    const uint32_t p = rt.area_next;
    const uint32_t end = p + size + 7;
    if (end >= OBJC_AREA_END || end < p) stop_program("ObjC runtime area full");
    rt.area_next = end & ~7u;
    return p;
}

}  // namespace

ObjcRuntime objc_runtime_new() { return ObjcRuntime{}; }

ObjcClass class_by_name(Machine& machine, std::string_view name) {
    ObjcRuntime& rt = machine.objc;
    if (auto it = rt.classes.find(std::string(name)); it != rt.classes.end()) return it->second;
    const bool root = name == "NSObject";
    const ObjcClass superclass = root ? 0 : class_by_name(machine, "NSObject");

    const uint32_t c = take_area_block(rt, 20);
    const uint32_t m = take_area_block(rt, 20);
    const uint32_t r = take_area_block(rt, 40);
    const uint32_t mr = take_area_block(rt, 40);
    const uint32_t n = take_area_block(rt, static_cast<uint32_t>(name.size()) + 1);
    uint8_t* mem = machine.mem;
    std::memcpy(guest_bytes(mem, n), name.data(), name.size());
    write_guest_u8(mem, n + static_cast<uint32_t>(name.size()), 0);

    write_guest_u32(mem, c + 0, m);
    write_guest_u32(mem, c + 4, superclass);
    write_guest_u32(mem, c + 16, r);
    write_guest_u32(mem, m + 0, root ? m : read_guest_u32(mem, superclass));  // the root metaclass
    write_guest_u32(mem, m + 4, root ? c : read_guest_u32(mem, superclass));
    write_guest_u32(mem, m + 16, mr);
    write_guest_u32(mem, r + 0, 0);
    write_guest_u32(mem, r + 4, 4);
    write_guest_u32(mem, r + 8, 16);
    write_guest_u32(mem, r + 16, n);
    write_guest_u32(mem, mr + 0, 1);
    write_guest_u32(mem, mr + 4, 20);
    write_guest_u32(mem, mr + 8, 20);
    write_guest_u32(mem, mr + 16, n);

    rt.class_info[c] = ClassInfo{std::string(name), false};
    rt.class_info[m] = ClassInfo{std::string(name), true};
    rt.classes.emplace(std::string(name), c);
    return c;
}

void load_objc_metadata(Machine&, const MachoImage&) {}

void bind_data_symbols(Machine&) {}

void print_objc_report(const Machine&) {}

bool objc_call(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
