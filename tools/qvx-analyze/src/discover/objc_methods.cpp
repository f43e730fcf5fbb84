/*
 * Follows the pointers from the Objective-C class list to names, selectors and implementation
 * addresses. find_objc_methods passes each readable class, then its metaclass, to
 * collect_class_methods, which appends to one shared list that is sorted at the end. A failed read
 * skips the class or ends its method list, and methods already appended are kept.
 */
#include "discover/objc_methods.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace qvx {
namespace {

// name, types, imp: an entry shorter than that is a corrupt list.
constexpr uint32_t kMinMethodEntrySize = 12;

// Where the bytes that hold addr end: its section, else its segment. The
// entry size and count of a method list are untrusted, so its entries are
// not read past this.
std::optional<uint64_t> end_of_container(const MachoImage& image, uint32_t addr) {
    for (const Section& s : image.sections) {
        // The sum is made in 64 bits so that a section reaching the top of the address space does
        // not wrap to a small end.
        if (addr >= s.addr && uint64_t{addr} < uint64_t{s.addr} + s.size) return image_section_range(image, s).end;
    }
    for (const Segment& g : image.segments) {
        if (addr >= g.vmaddr && uint64_t{addr} < uint64_t{g.vmaddr} + g.vmsize) {
            // The end uses filesize, not vmsize: an address in the zero-filled tail gets a limit
            // at or below itself, so no entry is read there.
            return uint64_t{g.vmaddr} + g.filesize;
        }
    }
    return std::nullopt;
}

}  // namespace

void collect_class_methods(const MachoImage& image, uint32_t class_addr, char sign,
                           std::vector<ObjcMethodRecord>& list) {
    std::optional<uint32_t> data = image_try_read_u32(image, class_addr + 16);
    if (!data) return;
    uint32_t ro = *data & ~uint32_t{3};  // the low bits are runtime flags
    std::optional<uint32_t> name_ptr = image_try_read_u32(image, ro + 16);
    if (!name_ptr) return;
    std::optional<std::string> class_name = image_read_cstr(image, *name_ptr);
    if (!class_name) return;
    std::optional<uint32_t> ml = image_try_read_u32(image, ro + 20);
    // A null list pointer means the class has no methods of this sort.
    if (!ml || *ml == 0) return;
    std::optional<uint32_t> flags = image_try_read_u32(image, *ml);
    std::optional<uint32_t> count = image_try_read_u32(image, *ml + 4);
    if (!flags || !count) return;
    const uint32_t entry_size = *flags & ~uint32_t{3};
    if (entry_size < kMinMethodEntrySize) return;
    std::optional<uint64_t> limit = end_of_container(image, *ml);
    if (!limit) return;

    for (uint32_t i = 0; i < *count; ++i) {
        // Entries follow the 8-byte header: with the list at 0x3000 and size 12, entry 2 is at
        // 0x3020. A 32-bit product could wrap and slip past the limit.
        const uint64_t entry = uint64_t{*ml} + 8 + uint64_t{i} * entry_size;
        // Later entries lie higher still, so this also cuts short an inflated count.
        if (entry + kMinMethodEntrySize > *limit) break;
        const uint32_t at = static_cast<uint32_t>(entry);
        std::optional<uint32_t> sel_ptr = image_try_read_u32(image, at);
        if (!sel_ptr) break;
        std::optional<std::string> selector = image_read_cstr(image, *sel_ptr);
        if (!selector) break;
        std::optional<uint32_t> imp = image_try_read_u32(image, at + 8);
        if (!imp) break;
        // Bit 0 of imp marks Thumb code and is not part of the address.
        list.push_back({fmt::format("{}[{} {}]", sign, *class_name, *selector), *imp & ~uint32_t{1},
                        (*imp & 1) != 0});
    }
}

ObjcMethodList find_objc_methods(const MachoImage& image) {
    ObjcMethodList result;
    const Section* classlist = image_find_section(image, "__DATA", "__objc_classlist");
    if (!classlist) return result;
    const AddressRange range = image_section_range(image, *classlist);
    for (uint64_t at = range.begin; at + 4 <= range.end; at += 4) {
        std::optional<uint32_t> cls = image_try_read_u32(image, static_cast<uint32_t>(at));
        if (!cls) continue;
        // Counted once the entry itself is readable, even if no method can be collected from the
        // class.
        ++result.classes;
        collect_class_methods(image, *cls, '-', result.methods);
        // The first word of a class object is its isa pointer, which leads to the metaclass
        // holding the class methods.
        if (std::optional<uint32_t> meta = image_try_read_u32(image, *cls)) {
            collect_class_methods(image, *meta, '+', result.methods);
        }
    }
    // Methods sharing an implementation keep the order in which they were collected.
    std::stable_sort(result.methods.begin(), result.methods.end(),
                     [](const ObjcMethodRecord& a, const ObjcMethodRecord& b) { return a.imp < b.imp; });
    return result;
}

}  // namespace qvx
