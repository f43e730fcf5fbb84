/*
 * Creates guest objects and ties them to state held on the host. An object is a block of guest
 * heap whose first word is its class, and its contents sit in machine.objc.objects under its guest
 * address. Makers allocate first and then store the state under that address. Reading a string
 * tries the table first and then the constant string record in guest memory, which has no table
 * entry.
 */
#include "objc/host_objects.h"

#include <algorithm>

#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/guest_heap.h"
#include "support/utf8.h"

namespace qvx {
namespace {

// Constant string records: isa, flags, characters, length in code units.
constexpr uint32_t kConstFlags = 4;
constexpr uint32_t kConstCharacters = 8;
constexpr uint32_t kConstLength = 12;
constexpr uint8_t kConstUtf16 = 0x10;

std::string constant_string_text(const Machine& machine, ObjcId obj) {
    const uint8_t* mem = machine.mem;
    const uint8_t flags = read_guest_u8(mem, obj + kConstFlags);
    const uint32_t chars = read_guest_u32(mem, obj + kConstCharacters);
    const uint32_t length = read_guest_u32(mem, obj + kConstLength);
    // The flag decides the unit of length: 16-bit units, read 2 bytes apart, or single bytes. A
    // length of 3 thus covers 6 bytes or 3.
    if (flags & kConstUtf16) {
        std::u16string units(length, u'\0');
        for (uint32_t i = 0; i < length; ++i) units[i] = read_guest_u16(mem, chars + 2 * i);
        return utf16_to_utf8(units);
    }
    std::string bytes(length, '\0');
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(read_guest_u8(mem, chars + i));
    return utf8_with_replacements(bytes);
}

}  // namespace

ObjcId allocate_object(Machine& machine, ObjcClass cls) {
    // The minimum of 4 leaves room for the class word written next, even for a class that reports
    // a smaller size.
    const ObjcId obj = heap_alloc(machine, std::max<uint32_t>(class_instance_size(machine, cls), 4));
    write_guest_u32(machine.mem, obj, cls);
    return obj;
}

void store_host_object(Machine& machine, ObjcId obj, HostObject state) {
    // An emplace would keep the state obj already has; this replaces it.
    machine.objc.objects.insert_or_assign(obj, std::move(state));
}

ObjcId make_ns_string(Machine& machine, std::string text) {
    const ObjcId obj = allocate_object(machine, class_by_name(machine, "NSString"));
    store_host_object(machine, obj, HostString{std::move(text)});
    return obj;
}

ObjcId make_ns_array(Machine& machine, std::vector<ObjcId> items) {
    const ObjcId obj = allocate_object(machine, class_by_name(machine, "NSArray"));
    store_host_object(machine, obj, HostArray{std::move(items)});
    return obj;
}

std::optional<std::string> nsstring_to_string(const Machine& machine, ObjcId obj) {
    if (obj == 0) return std::nullopt;
    if (const HostString* s = host_object_as<HostString>(machine, obj)) return s->text;
    const ObjcClass constant = machine.objc.constant_string_class;
    // The test for 0 keeps an object whose class word is 0 from matching while no constant string
    // class is set.
    if (constant != 0 && object_class(machine, obj) == constant) return constant_string_text(machine, obj);
    return std::nullopt;
}

}  // namespace qvx
