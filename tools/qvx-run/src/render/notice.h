// On-screen notices: a short text in the top-left corner that fades in and
// out over three seconds, and a small picture of the active control scheme
// (a keyboard or a game controller) in the top-right corner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/overlay_command.h"

namespace qvx {

struct Machine;
struct WindowState;

enum class ControlScheme { Keyboard, Controller };

// "Keyboard" or "Controller".
const char* control_scheme_name(ControlScheme scheme);

// Times are seconds on the run clock (since the run's start instant).

// For every input event, with the scheme it implies: a change of scheme
// posts "Control scheme changed." and prints "control scheme: {}" (so does
// the first call); the first call also starts the panel's countdown.
void set_control_scheme(ControlScheme scheme, double now);

// Replaces the notice; it shows for three seconds from now.
void post_notice(const std::string& text, double now);

// A controller was removed: posts "Control disconnected" and, when none is
// attached any more and the scheme is Controller, switches to Keyboard
// without another notice or line. One step under the lock.
void post_controller_removed(double now, bool controller_remains);

// The scheme of the last input event; none before the first.
std::optional<ControlScheme> control_scheme();

// This frame's notice and panel commands at the given time. With no scheme
// yet, the panel shows the controller when one is attached.
std::vector<OverlayCommand> build_notice_overlay(double now, bool controller_attached);
// The same on the machine's run clock, asking the window's controllers.
std::vector<OverlayCommand> build_notice_overlay(const Machine& machine);

// Seconds since the run's start instant.
double run_clock_seconds(const Machine& machine);
// Whether any controller the window holds reports itself attached.
bool any_controller_attached(const WindowState& window_state);

// Back to nothing posted, built or set (tests start from nothing).
void reset_notices();

}  // namespace qvx
