// Machine: everything of a qvx-run run that lives as long as the game, handed
// by reference to every OS-function handler, host method and hook; and the
// process-wide pointer through which the game library's callbacks and the
// watchdog reach it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/scripted_input.h"
#include "libc/guest_fs.h"
#include "libc/guest_heap.h"
#include "objc/objc_runtime.h"
#include "rc_cpu.h"
#include "render/window.h"
#include "uikit/app_state.h"
#include "uikit/audio_state.h"
#include "uikit/touches.h"

namespace qvx {

// The OS function with id n is bound as OS_FUNCTION_BASE + 4 * n.
inline constexpr uint32_t OS_FUNCTION_BASE = 0xFFF00000u;
// The data symbol with id n is the 256-byte block at DATA_SYMBOL_BASE + 256 * n.
inline constexpr uint32_t DATA_SYMBOL_BASE = 0xE0000000u;
inline constexpr uint32_t DATA_SYMBOL_SIZE = 256;
// Every run_guest starts with this stack pointer.
inline constexpr uint32_t GUEST_STACK_TOP = 0xF07FFF00u;

// Where an import stub leads: an OS function (value is its id) or another
// image's export (value is its guest address, bit 0 set for Thumb code).
struct StubTarget {
    bool native = false;
    uint32_t value = 0;
};

struct OsCallStat {
    uint64_t count = 0;
    uint32_t first_use_order = 0;  // entries the statistics held when the first call began
    uint32_t first_caller = 0;     // lr of the first call
    bool native = false;           // a handler answered the first call
};

struct UnknownTargetStat {
    uint32_t first_seen_order = 0;
    uint64_t count = 0;
};

struct Machine;

// One OS-function handler: true when it knows the name (stripped of its
// leading underscore) and has carried out the call on the Cpu.
using OsHandler = bool (*)(Machine& machine, Cpu& cpu, std::string_view name);

struct Machine {
    // UIKit and media
    AppState app;
    AudioState audio;
    std::vector<TouchSlot> touch_slots;
    uint32_t touch_event = 0;          // the one guest UIEvent, made at the first touch
    uint32_t touch_event_touches = 0;  // NSSet of the touches of the last event
    double touch_event_time = 0;
    std::vector<std::string> touch_log;  // at most 100 lines

    // Input
    std::vector<ScriptedTouch> scripted_touches;

    // Rendering
    std::optional<Gfx> gfx;  // absent until the game creates its EAGL context
    bool gl_warning_flag = false;

    // Objective-C runtime and Foundation
    ObjcRuntime objc;
    std::filesystem::path game_package_path;  // UIApplicationMain reads Info.plist through it

    // C library and file system
    GuestHeap heap;
    std::vector<AtexitPair> atexit_pairs;
    std::vector<uint32_t> pthread_keys;
    uint32_t sjlj_context_chain = 0;
    GuestFs fs;

    // Game host: the names that binding interns (an id is an index), the
    // binding maps, the call statistics and the handlers asked in turn.
    std::vector<std::string> os_function_names;
    std::unordered_map<std::string, uint32_t> os_function_ids;
    std::vector<std::string> data_symbol_names;
    std::unordered_map<std::string, uint32_t> data_symbol_ids;
    std::unordered_map<uint32_t, StubTarget> stub_map;   // import stub address -> target
    std::unordered_map<uint32_t, uint32_t> helper_map;   // own helper copy (bit 0 clear) -> id
    std::unordered_map<std::string, OsCallStat> os_call_stats;
    std::unordered_map<uint32_t, UnknownTargetStat> unknown_target_stats;  // bit 0 clear
    std::vector<OsHandler> os_handlers;
    uint8_t* mem = nullptr;  // host address of guest address 0
    bool strict = false;     // --strict
};

// What main puts into a new machine besides the subsystems' empty states.
struct MachineSettings {
    std::optional<uint64_t> frame_limit;
    std::vector<uint64_t> shot_frames;
    std::optional<std::string> screenshot_path;
    bool movies_off = false;
    bool mute = false;
    bool strict = false;
    std::vector<ScriptedTouch> scripted_touches;
};

// Builds the machine over guest memory at mem: the runtime, the UIKit state
// and the file system made in that order, the six handlers of the dispatcher,
// everything else empty.
Machine machine_new(uint8_t* mem, MachineSettings settings);

// The process-wide machine pointer: published once by main, after the
// watchdog starts and before the first guest instruction runs; never cleared.
void publish_machine(Machine* machine);
Machine* machine_pointer();
// The published machine; a callback before publication is a broken invariant.
Machine& published_machine();

}  // namespace qvx
