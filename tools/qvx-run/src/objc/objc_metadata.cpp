// The game's own Objective-C metadata, registered once at start-up: every
// selector reference made the one selector of its name, every class by
// name, every method of its classes and categories by class and selector.
#include <mutex>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "macho/macho_image.h"
#include "objc/objc_runtime.h"

namespace qvx {
namespace {

constexpr uint32_t kCategoryClass = 4;
constexpr uint32_t kCategoryInstanceMethods = 8;
constexpr uint32_t kCategoryClassMethods = 12;

// Each walk covers the words of its section that the file holds (a section's
// stated size is the file's word, not a bound).
void intern_selector_references(Machine& machine, AddressRange refs) {
    for (uint64_t at = refs.begin; at + 4 <= refs.end; at += 4) {
        const uint32_t slot = uint32_t(at);
        write_guest_u32(machine.mem, slot, intern_guest_selector(machine, read_guest_u32(machine.mem, slot)));
    }
}

void register_classes(Machine& machine, AddressRange list) {
    uint8_t* mem = machine.mem;
    for (uint64_t at = list.begin; at + 4 <= list.end; at += 4) {
        const ObjcClass cls = read_guest_u32(mem, uint32_t(at));
        {
            std::lock_guard lock(*machine.objc.report_lock.mutex);
            ++machine.objc.game_class_count;
        }
        // A zero entry is counted but names nothing: class_by_name must never
        // find 0 under any name.
        if (cls == 0) continue;
        machine.objc.classes[class_name(machine, cls)] = cls;
        add_category_methods(machine, cls, read_guest_u32(mem, class_ro(machine, cls) + RO_BASE_METHODS));
        const ObjcClass meta = read_guest_u32(mem, cls);
        if (meta != 0)
            add_category_methods(machine, meta, read_guest_u32(mem, class_ro(machine, meta) + RO_BASE_METHODS));
    }
}

void register_categories(Machine& machine, AddressRange list) {
    uint8_t* mem = machine.mem;
    for (uint64_t at = list.begin; at + 4 <= list.end; at += 4) {
        const uint32_t category = read_guest_u32(mem, uint32_t(at));
        const ObjcClass cls = read_guest_u32(mem, category + kCategoryClass);
        if (cls == 0) continue;
        add_category_methods(machine, cls, read_guest_u32(mem, category + kCategoryInstanceMethods));
        add_category_methods(machine, read_guest_u32(mem, cls), read_guest_u32(mem, category + kCategoryClassMethods));
    }
}

}  // namespace

void add_category_methods(Machine& machine, ObjcClass cls, uint32_t list) {
    if (cls == 0 || list == 0) return;
    uint8_t* mem = machine.mem;
    const uint32_t count = read_guest_u32(mem, list + 4);
    if (count == 0) return;
    const uint32_t entry_size = read_guest_u32(mem, list) & ~3u;  // the low two bits are flags
    auto& table = machine.objc.methods[cls];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = list + 8 + i * entry_size;
        const ObjcSel sel = intern_guest_selector(machine, read_guest_u32(mem, entry));
        table[sel] = read_guest_u32(mem, entry + 8);  // the Thumb bit stays
    }
}

void load_objc_metadata(Machine& machine, const MachoImage& game) {
    if (const Section* refs = image_find_section(game, "__DATA", "__objc_selrefs"))
        intern_selector_references(machine, image_section_range(game, *refs));
    if (const Section* classes = image_find_section(game, "__DATA", "__objc_classlist"))
        register_classes(machine, image_section_range(game, *classes));
    if (const Section* categories = image_find_section(game, "__DATA", "__objc_catlist"))
        register_categories(machine, image_section_range(game, *categories));
}

}  // namespace qvx
