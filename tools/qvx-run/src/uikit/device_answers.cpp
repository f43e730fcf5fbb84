/*
 * Answers guest queries about the device, the screen, the application and the run loop. Strings
 * and the window list are built as new guest objects on each call, while the key window and the
 * shared run loop are looked up in the app state. Orientation is passed on to
 * interface_orientation with the game's package path.
 */
#include "uikit/device_answers.h"

#include <algorithm>
#include <bit>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/host_objects.h"

namespace qvx {

uint32_t device_name(Machine& machine, Cpu&, const MsgArgs&) { return make_ns_string(machine, "iPhone"); }

uint32_t device_system_name(Machine& machine, Cpu&, const MsgArgs&) { return make_ns_string(machine, "iPhone OS"); }

uint32_t device_system_version(Machine& machine, Cpu&, const MsgArgs&) { return make_ns_string(machine, "4.2.1"); }

uint32_t device_unique_identifier(Machine& machine, Cpu&, const MsgArgs&) {
    return make_ns_string(machine, std::string(40, '0'));
}

uint32_t device_orientation(Machine& machine, Cpu&, const MsgArgs&) {
    return interface_orientation(machine.game_package_path);
}

uint32_t screen_bounds(Machine& machine, Cpu& cpu, const MsgArgs&) {
    const float rect[4] = {0.0f, 0.0f, 320.0f, 480.0f};
    // r0 holds the address of the caller's rectangle. The floats go there as raw bits in the order
    // x, y, width, height, so 320 lands at offset 8 and 480 at offset 12.
    for (uint32_t i = 0; i < 4; ++i) write_guest_u32(machine.mem, cpu.r[0] + 4 * i, std::bit_cast<uint32_t>(rect[i]));
    return 0;
}

uint32_t screen_scale(Machine&, Cpu&, const MsgArgs&) { return std::bit_cast<uint32_t>(1.0f); }

uint32_t application_key_window(Machine& machine, Cpu&, const MsgArgs&) { return machine.app.key_window; }

uint32_t application_windows(Machine& machine, Cpu&, const MsgArgs&) {
    // Without a key window the guest gets an empty array, not nil.
    std::vector<ObjcId> windows;
    if (machine.app.key_window != 0) windows.push_back(machine.app.key_window);
    return make_ns_array(machine, std::move(windows));
}

// The receiver is normally the shared run loop itself; of the two the
// greater address answers.
uint32_t run_loop_get_cf_run_loop(Machine& machine, Cpu&, const MsgArgs& args) {
    const auto it = machine.app.singletons.find("NSRunLoop");
    if (it == machine.app.singletons.end()) return args.receiver;
    return std::max(args.receiver, it->second);
}

}  // namespace qvx
