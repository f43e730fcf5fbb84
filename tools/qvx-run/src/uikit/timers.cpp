#include "uikit/timers.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "host/hooks.h"
#include "host/machine.h"
#include "host/render_diff.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "uikit/game_step.h"

namespace qvx {
namespace {

// A repeating timer advances at least this far per firing, so a zero or
// negative interval fires once per pass instead of spinning.
constexpr double kMinimumStep = 0.001;

constexpr std::string_view kStepSelector = "onTick";

// "-> -[GameTarget onTick]": what a timer calls, for its run note.
std::string timer_description(const Machine& m, uint32_t target, ObjcSel selector) {
    const std::string cls = target == 0 ? std::string("nil") : class_name(m, object_class(m, target));
    return fmt::format("-> -[{} {}]", cls, selector_name(m, selector));
}

// Each target class and selector is noted once per run, however many
// timers call it.
void note_timer(Machine& m, const TimerRecord& record) {
    const std::string description = timer_description(m, record.target, record.selector);
    for (const std::string& note : m.app.run_notes)
        if (note.starts_with("timer") && note.find(description) != std::string::npos) return;
    add_run_note(m.app,
                 fmt::format("timer every {:.4f} s {} (repeats of this one not logged)", record.interval, description));
}

TimerRecord* first_record_of(Machine& m, uint32_t timer) {
    for (TimerRecord& record : m.app.timers)
        if (record.timer == timer) return &record;
    return nullptr;
}

// Fires the record at index (due at now); the list may grow meanwhile, so
// the record is found again by index after the message.
void fire(Machine& m, Cpu& cpu, size_t index, double now) {
    TimerRecord& record = m.app.timers[index];
    double lateness;
    if (record.repeats) {
        const double t = record.next_fire + std::max(record.interval, kMinimumStep);
        lateness = std::max(now - t, 0.0);
        // A timer that fell behind fires once per pass until it is on time
        // again, never twice in one pass to catch up.
        record.next_fire = std::max(t, now);
    } else {
        lateness = now - record.next_fire;
        record.valid = false;
    }
    const std::string name = selector_name(m, record.selector);
    const double interval = record.interval;
    const uint32_t target = record.target, timer = record.timer;
    const bool step = name == kStepSelector;
    if (step) game_step_begin(m, now, lateness, interval);
    send_selector(m, cpu, target, sel_register_name(m, name), {timer});
    render_diff(m, cpu);
    if (step) game_step_end(m, now, interval);
}

}  // namespace

uint32_t new_timer(Machine& m, Cpu& cpu, const MsgArgs& a) {
    TimerRecord record;
    const uint64_t bits = uint64_t{msg_arg(m, cpu, a, 1)} << 32 | msg_arg(m, cpu, a, 0);
    record.interval = std::bit_cast<double>(bits);
    record.target = msg_arg(m, cpu, a, 2);
    record.selector = msg_arg(m, cpu, a, 3);
    record.user_info = msg_arg(m, cpu, a, 4);
    record.repeats = (msg_arg(m, cpu, a, 5) & 0xFF) != 0;
    const std::string own = selector_name(m, a.selector);
    record.scheduled = own.size() >= 9 && own.starts_with("scheduled");
    record.timer = allocate_object(m, class_by_name(m, "NSTimer"));
    record.valid = true;
    const double now = uikit_now(m.app);
    record.next_fire = now + record.interval;
    if (std::getenv("QVX_TIMER_LOG")) {
        fmt::print("timer t={:.4f} interval={:.4f} frame={}\n", now, record.interval, current_frame(m));
        std::fflush(stdout);
    }
    {
        std::lock_guard lock(*m.app.lists_lock);
        m.app.timers.push_back(record);
    }
    note_timer(m, record);
    return record.timer;
}

uint32_t timer_invalidate(Machine& m, Cpu&, const MsgArgs& a) {
    for (TimerRecord& record : m.app.timers)
        if (record.timer == a.receiver) record.valid = false;
    return 0;
}

uint32_t timer_is_valid(Machine& m, Cpu&, const MsgArgs& a) {
    for (const TimerRecord& record : m.app.timers)
        if (record.timer == a.receiver && record.valid) return 1;
    return 0;
}

uint32_t timer_user_info(Machine& m, Cpu&, const MsgArgs& a) {
    const TimerRecord* record = first_record_of(m, a.receiver);
    return record ? record->user_info : 0;
}

uint32_t timer_time_interval(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const TimerRecord* record = first_record_of(m, a.receiver);
    const uint64_t bits = record ? std::bit_cast<uint64_t>(record->interval) : 0;
    cpu.r[1] = static_cast<uint32_t>(bits >> 32);
    return static_cast<uint32_t>(bits);
}

uint32_t run_loop_add_timer(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const uint32_t timer = msg_arg(m, cpu, a, 0);
    for (TimerRecord& record : m.app.timers)
        if (record.timer == timer) record.scheduled = true;
    return 0;
}

bool fire_due_timers(Machine& m, Cpu& cpu, double pass_time, double& wake) {
    bool busy = false;
    std::vector<TimerRecord>& timers = m.app.timers;
    // The length is read again before each record: timers made by a message
    // are visited later in the same pass.
    for (size_t i = 0; cpu.halt == 0 && i < timers.size() && !m.app.quit;) {
        size_t j = i;
        while (j < timers.size() && !(timers[j].valid && timers[j].scheduled)) ++j;
        if (j == timers.size()) break;
        if (pass_time >= timers[j].next_fire) {
            fire(m, cpu, j, pass_time);
            busy = true;
        }
        if (timers[j].valid) wake = std::min(wake, timers[j].next_fire);
        i = j + 1;
    }
    std::lock_guard lock(*m.app.lists_lock);
    std::erase_if(timers, [](const TimerRecord& record) { return !record.valid; });
    return busy;
}

}  // namespace qvx
