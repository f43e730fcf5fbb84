// The data the game imports from iOS's libraries, each in its 256-byte slot:
// NSString constants (notification names, run-loop modes, keys), the
// identity transform, and the C library's standard streams. Filled once,
// after the game's classes are registered and before any game code runs.
#include <array>
#include <cstring>
#include <string_view>

#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/descriptors.h"
#include "objc/host_objects.h"
#include "objc/objc_runtime.h"

namespace qvx {
namespace {

// An imported symbol's name and the characters its NSString holds, which may differ.
struct StringConstant {
    std::string_view name;
    std::string_view text;
};

// Two symbols may share a text: NSDefaultRunLoopMode and kCFRunLoopDefaultMode both hold
// kCFRunLoopDefaultMode, so isEqualToString: finds them equal although each slot is filled by its
// own make_ns_string call.
constexpr std::array<StringConstant, 16> kStringConstants = {{
    {"NSFileSize", "NSFileSize"},
    {"NSFileType", "NSFileType"},
    {"NSFileModificationDate", "NSFileModificationDate"},
    {"NSGregorianCalendar", "gregorian"},
    {"NSLocaleCountryCode", "kCFLocaleCountryCodeKey"},
    {"NSDefaultRunLoopMode", "kCFRunLoopDefaultMode"},
    {"NSRunLoopCommonModes", "kCFRunLoopCommonModes"},
    {"kCFRunLoopDefaultMode", "kCFRunLoopDefaultMode"},
    {"kCFRunLoopCommonModes", "kCFRunLoopCommonModes"},
    {"kEAGLColorFormatRGBA8", "EAGLColorFormatRGBA8"},
    {"kEAGLColorFormatRGB565", "EAGLColorFormatRGB565"},
    {"kEAGLDrawablePropertyColorFormat", "EAGLDrawablePropertyColorFormat"},
    {"kEAGLDrawablePropertyRetainedBacking", "EAGLDrawablePropertyRetainedBacking"},
    {"kCAMediaTimingFunctionLinear", "linear"},
    {"kCAMediaTimingFunctionEaseIn", "easeIn"},
    {"kCAMediaTimingFunctionEaseOut", "easeOut"},
}};

// 12 and 16 are the lengths of the two endings; such a constant holds its own name as text.
bool is_notification_name(std::string_view name) {
    return (name.size() >= 12 && name.ends_with("Notification")) ||
           (name.size() >= 16 && name.ends_with("NotificationName"));
}

}  // namespace

void bind_data_symbols(Machine& machine) {
    for (size_t id = 0; id < machine.data_symbol_names.size(); ++id) {
        const std::string name = machine.data_symbol_names[id];
        // The index in data_symbol_names fixes the address: with 256-byte slots, symbol 3 starts
        // 768 bytes past the base.
        const uint32_t slot = DATA_SYMBOL_BASE + DATA_SYMBOL_SIZE * static_cast<uint32_t>(id);
        bool done = false;
        for (const StringConstant& constant : kStringConstants)
            if (name == constant.name) {
                // The symbol is a pointer variable, so the slot holds the string's handle, not its
                // characters.
                write_guest_u32(machine.mem, slot, make_ns_string(machine, std::string(constant.text)));
                done = true;
                break;
            }
        // The table goes first; a name that matches nothing below either leaves its slot
        // unwritten.
        if (done) continue;
        if (is_notification_name(name)) {
            write_guest_u32(machine.mem, slot, make_ns_string(machine, name));
        } else if (name == "CGAffineTransformIdentity") {
            // Here the symbol is the struct itself, so the six floats, 24 bytes, go straight into
            // the slot.
            constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
            std::memcpy(machine.mem + slot, kIdentity, sizeof kIdentity);
        } else if (name == "__stdinp" || name == "__stdoutp" || name == "__stderrp") {
            // Standard input, output and error are descriptors 0, 1 and 2; the slot gets what
            // make_guest_file_record returns for one.
            const uint32_t fd = name == "__stdinp" ? 0 : name == "__stdoutp" ? 1 : 2;
            write_guest_u32(machine.mem, slot, make_guest_file_record(machine, fd));
        }
    }
}

}  // namespace qvx
