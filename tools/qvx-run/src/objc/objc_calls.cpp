// The Objective-C runtime and Foundation C functions the game imports, and
// the runtime's part of the end-of-run report.
#include "objc/objc_calls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/application_main.h"
#include "objc/dispatch.h"
#include "objc/formatter.h"
#include "objc/host_objects.h"
#include "objc/known_classes.h"
#include "objc/objc_runtime.h"

namespace qvx {
namespace {

// How long the report waits for an update on the main thread to finish.
constexpr auto kReportWait = std::chrono::seconds(1);

// Written by length, so a NUL byte inside the text does not cut it short. The flush sends each
// text on at once; without it, text still in the buffer would be lost if the process ended
// abruptly.
void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Copies len bytes, the ranges wrapping at the top of guest memory as guest
// addresses do; overlapping ranges copy as memmove does.
void copy_guest_bytes(uint8_t* mem, uint32_t dst, uint32_t src, uint32_t len) {
    constexpr uint64_t kTop = uint64_t{1} << 32;
    // The sums are taken in 64 bits so that they cannot wrap themselves. A range ending exactly at
    // kTop still takes the fast path; dst 0xFFFFFFF0 with len 0x20 ends at 0x100000010 and goes
    // byte by byte.
    if (uint64_t{dst} + len <= kTop && uint64_t{src} + len <= kTop) {
        std::memmove(mem + dst, mem + src, len);
        return;
    }
    // All of the source is read before the first byte is written, so an overlap cannot spoil bytes
    // still to be copied. The casts to uint32_t do the wrapping.
    std::vector<uint8_t> bytes(len);
    for (uint32_t i = 0; i < len; ++i) bytes[i] = mem[uint32_t(src + i)];
    for (uint32_t i = 0; i < len; ++i) mem[uint32_t(dst + i)] = bytes[i];
}

// Register 0 holds the format, so the variable arguments start at index 1. A format that does not
// read as a string logs an empty line after the prefix.
void ns_log(Machine& machine, Cpu& cpu) {
    const std::string format = nsstring_to_string(machine, cpu.r[0]).value_or(std::string());
    write_stdout("NSLog: " + format_ns_string(machine, cpu.r, format, 1) + "\n");
}

// Arguments five and six of the call lie on the guest stack; the copy flag is the sixth, hence sp
// + 4. What is stored is the copy's address when one is made, otherwise the value as passed.
void set_property(Machine& machine, Cpu& cpu) {
    uint32_t value = cpu.r[3];
    const bool should_copy = read_guest_u8(machine.mem, cpu.r[13] + 4) != 0;
    // Read before send_message, which is handed the same cpu and may leave other values in the
    // registers.
    const uint32_t self = cpu.r[0], offset = cpu.r[2];
    if (value != 0 && should_copy) value = send_message(machine, cpu, value, "copy");
    write_guest_u32(machine.mem, self + offset, value);
}

uint32_t class_from_string(Machine& machine, ObjcId name_object) {
    const std::string name = nsstring_to_string(machine, name_object).value_or(std::string());
    if (auto it = machine.objc.classes.find(name); it != machine.objc.classes.end()) return it->second;
    // class_by_name makes a class for whatever name it is given, so a name known neither to the
    // game nor to the table of Apple classes has to be stopped here to give nil.
    if (superclass_name_of(name).kind != KnownSuperclass::Absent) return class_by_name(machine, name);
    return 0;
}

}  // namespace

// Arguments come from the guest's registers and results go back into r0. False leaves the
// registers untouched, so that the caller can offer the name elsewhere.
bool objc_call(Machine& machine, Cpu& cpu, std::string_view name) {
    if (name == "objc_msgSend") {
        msg_send(machine, cpu, SendMode::Plain);
    } else if (name == "objc_msgSend_stret") {
        msg_send(machine, cpu, SendMode::Stret);
    } else if (name == "objc_msgSendSuper2") {
        msg_send(machine, cpu, SendMode::Super);
    } else if (name == "NSLog") {
        ns_log(machine, cpu);
    } else if (name == "objc_sync_enter" || name == "objc_sync_exit") {
        // 0 is OBJC_SYNC_SUCCESS; no lock is taken for the object.
        cpu.r[0] = 0;
    } else if (name == "objc_copyStruct") {
        copy_guest_bytes(machine.mem, cpu.r[0], cpu.r[1], cpu.r[2]);
    } else if (name == "objc_getProperty") {
        cpu.r[0] = read_guest_u32(machine.mem, cpu.r[0] + cpu.r[2]);
    } else if (name == "objc_setProperty") {
        set_property(machine, cpu);
    } else if (name == "NSClassFromString") {
        cpu.r[0] = class_from_string(machine, cpu.r[0]);
    } else if (name == "UIApplicationMain") {
        ui_application_main(machine, cpu);
        cpu.r[0] = 0;
    } else if (name == "objc_enumerationMutation") {
        // The event is only logged, and the guest carries on after the call.
        append_objc_log(machine,
                        fmt::format("objc_enumerationMutation on {:#x} (collection changed while enumerating)", cpu.r[0]));
    } else {
        return false;
    }
    return true;
}

std::string objc_report_text(const Machine& machine) {
    const ObjcRuntime& rt = machine.objc;
    // The mutex sits behind a unique_ptr, which is why it can be locked through a const Machine.
    // Locking is deferred so that the wait below can have a limit.
    std::unique_lock lock(*rt.report_lock.mutex, std::defer_lock);
    // The watchdog's thread may find the main thread inside an update; the
    // counts are single words and read whole either way.
    const bool whole = lock.try_lock_for(kReportWait);
    // Each class made natively has two entries in class_info, itself and its metaclass, hence the
    // division by two.
    std::string text = fmt::format("\nObjective-C: {} game classes, {} Apple classes made natively\n",
                                   rt.game_class_count, rt.class_info.size() / 2);
    if (!whole)
        return text + fmt::format("Methods with no native version yet: {} (the list was busy and could not be read)\n",
                                  rt.missing.size());
    for (const std::string& line : rt.log) text += fmt::format("  {}\n", line);
    std::vector<std::pair<const std::string*, const MissingMethod*>> missing;
    missing.reserve(rt.missing.size());
    // Only pointers into the map are collected. They stay valid because the lock is held until the
    // function returns.
    for (const auto& [key, entry] : rt.missing) missing.emplace_back(&key, &entry);
    // The map has no useful order of its own; order is the number of entries present when each was
    // added, so sorting by it restores first use.
    std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    text += fmt::format("Methods with no native version yet: {} (first-use order):\n", missing.size());
    for (const auto& [key, entry] : missing)
        text += fmt::format("  {:>3} {:>8} calls  first from {:#x}  {}  (receiver {})\n", entry->order, entry->count,
                            entry->first_caller, *key, entry->receiver_class);
    return text;
}

// The text is complete and the lock released before anything is written, so a slow standard output
// does not hold up updates on the main thread.
void print_objc_report(const Machine& machine) { write_stdout(objc_report_text(machine)); }

}  // namespace qvx
