// The game step: a firing of the timer whose selector is "onTick". The timer
// step calls these around that message; the run loop keeps the step's
// statistics and the in-between frames in them.
#pragma once

namespace qvx {

struct Machine;

// Before the step's message: lateness is how late the step starts beyond
// its due time, interval the step timer's interval.
void game_step_begin(Machine& machine, double pass_time, double lateness, double interval);
// After the step's message and the render diff.
void game_step_end(Machine& machine, double pass_time, double interval);

}  // namespace qvx
