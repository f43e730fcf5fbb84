/*
 * Takes one finger event from canvas or touch space to a responder message on the guest CPU.
 * touch_at_canvas_point converts the point and calls dispatch_touches, which checks the event
 * against its slot, updates the slot, builds the touch sets and sends the message. The UITouch and
 * UIEvent methods read the slots, event time and touch set from the Machine while that message
 * runs, so all of them are written before msg_send. The responder found at the start stays in the
 * slot and receives the finger's later events.
 */
#include "uikit/touches.h"

#include <fmt/format.h>

#include <cmath>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc/objc_runtime.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

constexpr size_t kTouchLogLines = 100;
constexpr double kDoubleTapSeconds = 0.35;

const char* phase_selector(uint32_t phase) {
    switch (phase) {
        case 0: return "touchesBegan:withEvent:";
        case 1: return "touchesMoved:withEvent:";
        case 2: return "touchesCancelled:withEvent:";
        default: return "touchesEnded:withEvent:";
    }
}

const char* phase_name(uint32_t phase) {
    switch (phase) {
        case 0: return "began";
        case 1: return "moved";
        case 2: return "";
        default: return "ended";
    }
}

ObjcId new_plain_object(Machine& m, std::string_view class_name) {
    return allocate_object(m, class_by_name(m, class_name));
}

// The first word of a guest object is its class; a zero there is logged as nil, like a zero view.
std::string view_class_name(const Machine& m, uint32_t view) {
    if (view == 0 || read_guest_u32(m.mem, view) == 0) return "nil";
    return class_name(m, read_guest_u32(m.mem, view));
}

}  // namespace

// Scales the canvas to -1..1 with y up, rotates about the centre, then scales to 320 x 480 with y
// down. Canvas (120, 80) at 90 degrees becomes (-0.5, 0.5) and ends at (240, 120).
TouchPoint canvas_to_touch(float x, float y, float rotation) {
    const float nx = 2 * x / 480 - 1;
    const float ny = 1 - 2 * y / 320;
    const float theta = rotation * 0.017453292f;
    const float c = std::cos(theta), s = std::sin(theta);
    return {(c * nx + s * ny + 1) * 0.5f * 320, (1 - (c * ny - s * nx + 1) * 0.5f) * 480};
}

void touch_at_canvas_point(Machine& m, Cpu& cpu, uint64_t slot, uint32_t phase, float x, float y) {
    if (!m.gfx) return;
    const TouchPoint p = canvas_to_touch(x, y, m.gfx->rotation);
    dispatch_touches(m, cpu, slot, phase, p.x, p.y);
}

void dispatch_touches(Machine& m, Cpu& cpu, uint64_t slot, uint32_t phase, float x, float y) {
    if (slot >= TOUCH_SLOT_COUNT) return;
    if (m.touch_slots.size() < TOUCH_SLOT_COUNT) m.touch_slots.resize(TOUCH_SLOT_COUNT);
    const double now = uikit_now(m.app);
    {
        const TouchSlot& s = m.touch_slots[slot];
        if (phase == 0 && s.active) return;
        if ((phase == 1 || phase == 3) && !s.active) return;
        // A move to the very same point sends nothing and leaves the previous point and timestamp
        // as they were.
        if (phase == 1 && s.point[0] == x && s.point[1] == y) return;
    }
    if (m.touch_slots[slot].touch == 0) m.touch_slots[slot].touch = new_plain_object(m, "UITouch");
    if (m.touch_event == 0) m.touch_event = new_plain_object(m, "UIEvent");

    if (phase != 0) {
        TouchSlot& s = m.touch_slots[slot];
        s.previous_point[0] = s.point[0];
        s.previous_point[1] = s.point[1];
        if (phase == 3) {
            s.active = false;
            s.ended_at = now;
        }
    } else {
        // The responder is chosen before the slot changes: the game's views
        // may be looked at, but the slot is this call's own.
        const uint32_t responder = touch_began_responder(m, x, y);
        TouchSlot& s = m.touch_slots[slot];
        // Only time counts, not distance: after a lift at 2.0 s, a touch at 2.3 s raises the count
        // and one at 2.5 s restarts it at 1.
        s.tap_count = now - s.ended_at < kDoubleTapSeconds ? s.tap_count + 1 : 1;
        s.view = responder;
        s.active = true;
        s.previous_point[0] = x;
        s.previous_point[1] = y;
    }
    {
        TouchSlot& s = m.touch_slots[slot];
        s.point[0] = x;
        s.point[1] = y;
        s.phase = phase;
        s.timestamp = now;
    }
    m.touch_event_time = now;

    std::vector<ObjcId> all;
    // The current slot is named separately because a finger that has just ended is already
    // inactive but still belongs to its event.
    for (size_t i = 0; i < m.touch_slots.size(); ++i)
        if (m.touch_slots[i].active || i == slot) all.push_back(m.touch_slots[i].touch);
    m.touch_event_touches = new_host_object(m, "NSSet", HostArray{std::move(all)});
    const ObjcId touches = new_host_object(m, "NSSet", HostArray{{m.touch_slots[slot].touch}});

    const uint32_t view = m.touch_slots[slot].view;
    if (m.touch_log.size() < kTouchLogLines)
        m.touch_log.push_back(fmt::format("touch {} finger {} at ({:.0f}, {:.0f}) -> {}", phase_name(phase), slot, x,
                                          y, view_class_name(m, view)));
    if (view == 0) return;
    // The message is a call made in the middle of other guest code, so the registers a callee may
    // change under the ARM calling convention are put back afterwards.
    const uint32_t saved[4] = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
    const uint32_t r12 = cpu.r[12], lr = cpu.r[14];
    cpu.r[0] = view;
    cpu.r[1] = sel_register_name(m, phase_selector(phase));
    cpu.r[2] = touches;
    cpu.r[3] = m.touch_event;
    msg_send(m, cpu, SendMode::Plain);
    for (int i = 0; i < 4; ++i) cpu.r[i] = saved[i];
    cpu.r[12] = r12;
    cpu.r[14] = lr;
}

}  // namespace qvx
