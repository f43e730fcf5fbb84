/*
 * Makes class records and selector names in guest memory and reads them back. Everything made here
 * comes from objc_area_alloc, which only moves forward, and is then filed in the maps of
 * ObjcRuntime, so a second request for a name finds the first result. The class readers go through
 * class_ro and rely on one record layout, shared by the game's classes and those class_by_name
 * writes. Updates of class_info and log take report_lock because the report may read them from
 * another thread; the class and selector maps are used here without it.
 */
#include "objc/objc_runtime.h"

#include <cstring>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "objc/known_classes.h"
#include "support/stop.h"

namespace qvx {

ObjcRuntime objc_runtime_new() { return ObjcRuntime{}; }

uint32_t objc_area_alloc(Machine& machine, uint32_t n) {
    ObjcRuntime& rt = machine.objc;
    const uint32_t p = rt.area_next;
    const uint32_t end = p + n + 7;  // guest arithmetic: wraps like the guest's
    // A wrapped sum lies below p and can never fit.
    if (end >= OBJC_AREA_END || end < p) stop_program("ObjC runtime area full");
    // Rounds up to the next multiple of 8: from 0xD0000000, 20 bytes give an end of 0xD000001B,
    // and the next block starts at 0xD0000018.
    rt.area_next = end & ~7u;
    return p;
}

// Calls itself for the superclass and for NSObject until it meets a known name or a Root one.
// NSObject must therefore be Root in the table or already registered, or the recursion would not
// end.
ObjcClass class_by_name(Machine& machine, std::string_view name) {
    {
        const ObjcRuntime& rt = machine.objc;
        if (auto it = rt.classes.find(std::string(name)); it != rt.classes.end()) return it->second;
    }
    // Superclasses first, so their records lie lower in the area.
    const KnownSuperclass known = superclass_name_of(name);
    ObjcClass superclass = 0;
    if (known.kind == KnownSuperclass::Named)
        superclass = class_by_name(machine, known.name);
    else if (known.kind == KnownSuperclass::Absent)
        superclass = class_by_name(machine, "NSObject");
    const bool root = known.kind == KnownSuperclass::Root;
    // The first word of NSObject is its metaclass, which serves as the isa of every metaclass made
    // here except a root's own.
    const ObjcClass root_metaclass = root ? 0 : read_guest_u32(machine.mem, class_by_name(machine, "NSObject"));

    const uint32_t size = static_cast<uint32_t>(name.size());
    // Class, metaclass, their two read-only records and the name, which both share. Words not
    // written below, such as the method list and the ivars, keep the area's zeros.
    const uint32_t c = objc_area_alloc(machine, 20);
    const uint32_t m = objc_area_alloc(machine, 20);
    const uint32_t r = objc_area_alloc(machine, 40);
    const uint32_t mr = objc_area_alloc(machine, 40);
    const uint32_t n = objc_area_alloc(machine, size + 1);
    uint8_t* mem = machine.mem;
    std::memcpy(guest_bytes(mem, n), name.data(), name.size());
    write_guest_u8(mem, n + size, 0);

    write_guest_u32(mem, c + 0, m);
    write_guest_u32(mem, c + CLASS_SUPERCLASS, superclass);
    write_guest_u32(mem, c + CLASS_DATA, r);
    // The root metaclass is its own isa and has the root class above it, as
    // on iOS, so class methods fall back to the root's instance methods.
    write_guest_u32(mem, m + 0, root ? m : root_metaclass);
    // The metaclass chain runs parallel to the class chain: the first word of the superclass is
    // its metaclass, so a class method missing here is looked up there.
    write_guest_u32(mem, m + CLASS_SUPERCLASS, root ? c : read_guest_u32(mem, superclass));
    write_guest_u32(mem, m + CLASS_DATA, mr);
    write_guest_u32(mem, r + RO_FLAGS, 0);
    write_guest_u32(mem, r + 4, 4);
    write_guest_u32(mem, r + RO_INSTANCE_SIZE, 16);
    write_guest_u32(mem, r + RO_NAME, n);
    write_guest_u32(mem, mr + RO_FLAGS, RO_FLAG_META);
    write_guest_u32(mem, mr + 4, 20);
    // A class object is the instance of its metaclass, and a class record takes 20 bytes.
    write_guest_u32(mem, mr + RO_INSTANCE_SIZE, 20);
    write_guest_u32(mem, mr + RO_NAME, n);

    ObjcRuntime& rt = machine.objc;
    {
        // Both entries go in under one hold of the lock, so a report that obtains it counts whole
        // pairs.
        std::lock_guard lock(*rt.report_lock.mutex);
        rt.class_info[c] = ClassInfo{std::string(name), false};
        rt.class_info[m] = ClassInfo{std::string(name), true};
    }
    rt.classes.emplace(std::string(name), c);
    return c;
}

ObjcSel sel_register_name(Machine& machine, std::string_view name) {
    ObjcRuntime& rt = machine.objc;
    if (auto it = rt.sel_by_name.find(std::string(name)); it != rt.sel_by_name.end()) return it->second;
    const uint32_t size = static_cast<uint32_t>(name.size());
    const ObjcSel sel = objc_area_alloc(machine, size + 1);
    std::memcpy(guest_bytes(machine.mem, sel), name.data(), name.size());
    write_guest_u8(machine.mem, sel + size, 0);
    rt.sel_by_name.emplace(std::string(name), sel);
    rt.name_by_sel.emplace(sel, std::string(name));
    return sel;
}

// The first address seen for a name becomes its selector. With "init" at 0x1000 and again at
// 0x2000, the second call returns 0x1000, so selectors can be compared by address. The guest
// string must stay in place unchanged.
ObjcSel intern_guest_selector(Machine& machine, uint32_t name_addr) {
    ObjcRuntime& rt = machine.objc;
    std::string name = guest_cstr(machine, name_addr);
    if (auto it = rt.sel_by_name.find(name); it != rt.sel_by_name.end()) return it->second;
    // This map takes its copy first, because the next line moves the name away.
    rt.name_by_sel.emplace(name_addr, name);
    rt.sel_by_name.emplace(std::move(name), name_addr);
    return name_addr;
}

std::string selector_name(const Machine& machine, ObjcSel sel) {
    if (auto it = machine.objc.name_by_sel.find(sel); it != machine.objc.name_by_sel.end()) return it->second;
    return guest_cstr(machine, sel);
}

// The low two bits are no part of the address; left in, every offset added to it would read from
// the wrong place.
uint32_t class_ro(const Machine& machine, ObjcClass cls) {
    return read_guest_u32(machine.mem, cls + CLASS_DATA) & ~3u;
}

bool class_is_meta(const Machine& machine, ObjcClass cls) {
    return (read_guest_u32(machine.mem, class_ro(machine, cls) + RO_FLAGS) & RO_FLAG_META) != 0;
}

uint32_t class_instance_size(const Machine& machine, ObjcClass cls) {
    return read_guest_u32(machine.mem, class_ro(machine, cls) + RO_INSTANCE_SIZE);
}

// A metaclass made by class_by_name gives the same name as its class; class_is_meta tells them
// apart.
std::string class_name(const Machine& machine, ObjcClass cls) {
    return guest_cstr(machine, read_guest_u32(machine.mem, class_ro(machine, cls) + RO_NAME));
}

ObjcClass class_superclass(const Machine& machine, ObjcClass cls) {
    return read_guest_u32(machine.mem, cls + CLASS_SUPERCLASS);
}

// For a class this is its metaclass. Nil is not checked for here.
ObjcClass object_class(const Machine& machine, ObjcId obj) { return read_guest_u32(machine.mem, obj); }

// The mutex is not recursive, so a caller must not already hold report_lock.
void append_objc_log(Machine& machine, std::string line) {
    ObjcRuntime& rt = machine.objc;
    std::lock_guard lock(*rt.report_lock.mutex);
    rt.log.push_back(std::move(line));
}

}  // namespace qvx
