// The fixed answers of the device, the screen and the application: an
// iPhone with a 320 x 480-point screen at scale 1 running iPhone OS 4.2.1.
#pragma once

#include <cstdint>
#include <filesystem>

#include "objc/objc_runtime.h"

namespace qvx {

// The game's Info.plist orientation as 1 to 4 (portrait, upside down,
// landscape right, landscape left), read anew on each call from the bundle
// source; it comes with the EAGL context and fixes the window rotation.
uint32_t interface_orientation(const std::filesystem::path& bundle_source);

// UIDevice instance methods: a new string on every call.
uint32_t device_name(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t device_system_name(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t device_system_version(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t device_unique_identifier(Machine& machine, Cpu& cpu, const MsgArgs& args);
// UIDevice orientation and UIApplication statusBarOrientation.
uint32_t device_orientation(Machine& machine, Cpu& cpu, const MsgArgs& args);

// UIScreen: bounds and applicationFrame as a structure result at r0.
uint32_t screen_bounds(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t screen_scale(Machine& machine, Cpu& cpu, const MsgArgs& args);

// UIApplication.
uint32_t application_key_window(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t application_windows(Machine& machine, Cpu& cpu, const MsgArgs& args);

// -[NSRunLoop getCFRunLoop].
uint32_t run_loop_get_cf_run_loop(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
