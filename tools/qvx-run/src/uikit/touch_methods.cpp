// Host methods of the touch objects: UITouch, UIEvent, the sets of touches,
// enumerators, and the enumeration of sets and arrays.
#include <algorithm>
#include <bit>
#include <cstring>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc/method_matchers.h"
#include "uikit/shared_instances.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

// Fills the is_meta column of kRows: false marks a selector sent to an object rather than to its
// class.
constexpr bool kInstance = false;

// Finds the slot by the guest address of its UITouch. The pointer points into m.touch_slots, so it
// must not be kept across a resize of that vector. Null for a UITouch that no slot owns, which the
// callers turn into zeros.
const TouchSlot* slot_of_touch(const Machine& m, ObjcId touch) {
    for (const TouchSlot& s : m.touch_slots)
        if (s.touch == touch) return &s;
    return nullptr;
}

// A CGPoint result: in r0 and r1, or at the address in r0 of a structure send.
uint32_t point_result(Machine& m, Cpu& cpu, const MsgArgs& a, float x, float y) {
    // Guest floats travel in integer registers here, so the bit patterns are moved, not the
    // converted values.
    const uint32_t bx = std::bit_cast<uint32_t>(x), by = std::bit_cast<uint32_t>(y);
    // In a structure send the result address takes r0 and pushes receiver and selector to r1 and
    // r2, so the first argument sits in r3.
    if (a.first_arg == 3) {
        write_guest_u32(m.mem, cpu.r[0], bx);
        write_guest_u32(m.mem, cpu.r[0] + 4, by);
        return 0;
    }
    cpu.r[1] = by;
    return bx;
}

// The low word is returned for r0 and the high word goes straight to r1. For 1.0 the bits are
// 0x3FF0000000000000, so the result is 0 and r1 holds 0x3FF00000.
uint32_t double_result(Cpu& cpu, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    cpu.r[1] = static_cast<uint32_t>(bits >> 32);
    return static_cast<uint32_t>(bits);
}

// Both location methods end here. A touch at (100, 200) asked for in a view whose absolute origin
// is (20, 50) gives (80, 150).
uint32_t location(Machine& m, Cpu& cpu, const MsgArgs& a, bool previous) {
    const TouchSlot* s = slot_of_touch(m, a.receiver);
    if (s == nullptr) return point_result(m, cpu, a, 0, 0);
    const float* p = previous ? s->previous_point : s->point;
    float x = p[0], y = p[1];
    // Read before point_result, which overwrites r1 or writes through r0.
    const ObjcId view = msg_arg(m, cpu, a, 0);
    // Nil and the key window both mean window coordinates, so the stored point is returned
    // unshifted.
    if (view != 0 && view != touch_key_window(m)) {
        const TouchPoint origin = view_absolute_origin(m, view);
        x -= origin.x;
        y -= origin.y;
    }
    return point_result(m, cpu, a, x, y);
}

uint32_t touch_location(Machine& m, Cpu& cpu, const MsgArgs& a) { return location(m, cpu, a, false); }
uint32_t touch_previous_location(Machine& m, Cpu& cpu, const MsgArgs& a) { return location(m, cpu, a, true); }

// A touch without a slot reads as phase 0, the same value as a touch that has just begun.
uint32_t touch_phase(Machine& m, Cpu&, const MsgArgs& a) {
    const TouchSlot* s = slot_of_touch(m, a.receiver);
    return s ? s->phase : 0;
}
uint32_t touch_tap_count(Machine& m, Cpu&, const MsgArgs& a) {
    const TouchSlot* s = slot_of_touch(m, a.receiver);
    return s ? s->tap_count : 0;
}
// The time of the last accepted event of this finger, which can be older than the event's own
// timestamp when another finger moved since.
uint32_t touch_timestamp(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const TouchSlot* s = slot_of_touch(m, a.receiver);
    return double_result(cpu, s ? s->timestamp : 0);
}
// The responder stored when the touch began; it stays the same while the finger moves over other
// views.
uint32_t touch_view(Machine& m, Cpu&, const MsgArgs& a) {
    const TouchSlot* s = slot_of_touch(m, a.receiver);
    return s ? s->view : 0;
}
uint32_t touch_window(Machine& m, Cpu&, const MsgArgs&) { return touch_key_window(m); }

uint32_t event_timestamp(Machine& m, Cpu& cpu, const MsgArgs&) { return double_result(cpu, m.touch_event_time); }
// Answers three selectors with the set that dispatch_touches built for the latest event; no
// argument is read.
uint32_t event_touches(Machine& m, Cpu&, const MsgArgs&) { return m.touch_event_touches; }

uint32_t set_count(Machine& m, Cpu&, const MsgArgs& a) {
    return static_cast<uint32_t>(host_list_items(m, a.receiver).size());
}
// The first item in list order. For the event's touches that is the lowest slot: with fingers in
// slots 1 and 4, the touch of slot 1.
uint32_t set_any_object(Machine& m, Cpu&, const MsgArgs& a) {
    const std::vector<ObjcId> items = host_list_items(m, a.receiver);
    return items.empty() ? 0 : items.front();
}
uint32_t set_all_objects(Machine& m, Cpu&, const MsgArgs& a) {
    return make_ns_array(m, host_list_items(m, a.receiver));
}
// Compares object addresses; no isEqual: is sent to the guest.
uint32_t set_member(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const ObjcId object = msg_arg(m, cpu, a, 0);
    const std::vector<ObjcId> items = host_list_items(m, a.receiver);
    return std::find(items.begin(), items.end(), object) != items.end() ? object : 0;
}
// The enumerator gets its own copy of the items, so nextObject can use them up without changing
// the set or array.
uint32_t object_enumerator(Machine& m, Cpu&, const MsgArgs& a) {
    return new_host_object(m, "NSEnumerator", HostArray{host_list_items(m, a.receiver)});
}
// Takes the items off the front of the enumerator's own list: with A and B it answers A, then B,
// then nil, which ends the game's loop.
uint32_t enumerator_next(Machine& m, Cpu&, const MsgArgs& a) {
    HostArray* list = host_object_as<HostArray>(m, a.receiver);
    if (list == nullptr || list->items.empty()) return 0;
    const ObjcId first = list->items.front();
    list->items.erase(list->items.begin());
    return first;
}

// The state record: +0 state, +4 items pointer, +8 mutations pointer, +12
// five extra words. The mutations pointer points at the record's own extra
// words, which nothing writes, so the game's mutation check never fires.
uint32_t fast_enumeration(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const uint32_t state = msg_arg(m, cpu, a, 0);
    const uint32_t buffer = msg_arg(m, cpu, a, 1);
    const uint32_t len = msg_arg(m, cpu, a, 2);
    const std::vector<ObjcId> items = host_list_items(m, a.receiver);
    // The state word is the index of the next item; the caller must zero it before the first call.
    const uint32_t index = read_guest_u32(m.mem, state);
    // Also keeps the subtraction below from wrapping.
    if (index >= items.size()) return 0;
    // With 20 items and a buffer of 16, the calls return 16, then 4, then 0.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(items.size()) - index, len);
    // The items live in host memory, so they are copied to the guest's buffer, where the game can
    // read them.
    for (uint32_t i = 0; i < n; ++i) write_guest_u32(m.mem, buffer + 4 * i, items[index + i]);
    write_guest_u32(m.mem, state, index + n);
    write_guest_u32(m.mem, state + 4, buffer);
    write_guest_u32(m.mem, state + 8, state + 12);
    return n;
}

constexpr MethodRow kRows[] = {
    {"UITouch", kInstance, "locationInView:", touch_location},
    {"UITouch", kInstance, "previousLocationInView:", touch_previous_location},
    {"UITouch", kInstance, "phase", touch_phase},
    {"UITouch", kInstance, "tapCount", touch_tap_count},
    {"UITouch", kInstance, "timestamp", touch_timestamp},
    {"UITouch", kInstance, "view", touch_view},
    {"UITouch", kInstance, "window", touch_window},
    {"UIEvent", kInstance, "timestamp", event_timestamp},
    {"UIEvent", kInstance, "allTouches", event_touches},
    {"UIEvent", kInstance, "touchesForView:", event_touches},
    {"UIEvent", kInstance, "touchesForWindow:", event_touches},
    {"UIEvent", kInstance, "type", method_return_zero},
    {"NSSet", kInstance, "count", set_count},
    {"NSSet", kInstance, "anyObject", set_any_object},
    {"NSSet", kInstance, "allObjects", set_all_objects},
    {"NSSet", kInstance, "member:", set_member},
    {"NSSet", kInstance, "containsObject:", set_member},
    {"NSSet", kInstance, "objectEnumerator", object_enumerator},
    {"NSArray", kInstance, "objectEnumerator", object_enumerator},
    {"NSEnumerator", kInstance, "nextObject", enumerator_next},
    {"NSSet", kInstance, "countByEnumeratingWithState:objects:count:", fast_enumeration},
    {"NSArray", kInstance, "countByEnumeratingWithState:objects:count:", fast_enumeration},
    {"NSEnumerator", kInstance, "countByEnumeratingWithState:objects:count:", fast_enumeration},
};

}  // namespace

// Returns by value so that set_all_objects and object_enumerator hold no reference into one host
// object while they create another.
std::vector<ObjcId> host_list_items(const Machine& m, ObjcId object) {
    if (const HostArray* list = host_object_as<HostArray>(m, object)) return list->items;
    return {};
}

// The table has instance rows only, so a class-method lookup ends at once. A class row added to
// kRows would stay unreachable until this test goes.
NativeMethod touch_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    if (is_meta) return nullptr;
    return match_method_rows(kRows, class_name, is_meta, selector);
}

}  // namespace qvx
