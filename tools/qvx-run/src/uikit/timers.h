// NSTimer: a timer object is only a handle; its interval, target, selector
// and state live in its TimerRecord in AppState::timers. The run loop fires
// the due ones once per pass.
#pragma once

#include <cstdint>

#include "objc/objc_runtime.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

// The timer step of a run-loop pass at pass_time (on the UIKit clock):
// sends the message of every scheduled, valid timer that is due, each at
// most once, including timers made by those messages; lowers wake to the
// next fire time of every timer still valid; drops the invalid records.
// Stops early when the guest halts or the run is to quit. True when a timer
// fired.
bool fire_due_timers(Machine& machine, Cpu& cpu, double pass_time, double& wake);

// Host methods.
// +scheduledTimerWithTimeInterval:target:selector:userInfo:repeats: and
// +timerWithTimeInterval:...: the interval is a double in the first two
// argument words; only the first kind is scheduled at once.
uint32_t new_timer(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t timer_invalidate(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t timer_is_valid(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t timer_user_info(Machine& machine, Cpu& cpu, const MsgArgs& args);
// The interval: low word in r0, high word in r1.
uint32_t timer_time_interval(Machine& machine, Cpu& cpu, const MsgArgs& args);
// -[NSRunLoop addTimer:forMode:]: schedules the timer; the mode is ignored.
uint32_t run_loop_add_timer(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
