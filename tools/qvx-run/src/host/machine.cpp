/*
 * Fills a new Machine from the run's settings and holds the process-wide pointer for callbacks
 * that get no Machine argument. Only the address is published, so the machine must already be in
 * its final place and stay there from then on.
 */
#include "host/machine.h"

#include <atomic>

#include "host/os_dispatch.h"
#include "support/stop.h"

namespace qvx {
namespace {

std::atomic<Machine*> g_machine{nullptr};

}  // namespace

Machine machine_new(uint8_t* mem, MachineSettings settings) {
    Machine m;
    m.objc = objc_runtime_new();
    m.app = app_state_new();
    m.fs = guest_fs_new();
    m.app.frame_limit = settings.frame_limit;
    m.app.shot_frames = std::move(settings.shot_frames);
    m.app.screenshot_path = std::move(settings.screenshot_path);
    m.app.movies_off = settings.movies_off;
    m.audio.mute = settings.mute;
    m.strict = settings.strict;
    m.scripted_touches = std::move(settings.scripted_touches);
    m.os_handlers = default_os_handlers();
    m.mem = mem;
    return m;
}

// The release store pairs with the acquire load in machine_pointer: whoever sees the pointer sees
// the fields written before it.
void publish_machine(Machine* machine) { g_machine.store(machine, std::memory_order_release); }

Machine* machine_pointer() { return g_machine.load(std::memory_order_acquire); }

Machine& published_machine() {
    Machine* machine = machine_pointer();
    if (!machine) stop_program("a game library callback before the machine state exists");
    return *machine;
}

}  // namespace qvx
