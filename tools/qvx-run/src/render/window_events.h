// The window's SDL event queue, emptied once per pass of the run loop: quit,
// the full-screen switch and controllers coming and going are handled here;
// keyboard, mouse and controller input comes back as InputEvents.
#pragma once

#include <vector>

#include "input/input_event.h"
#include "render/window.h"

namespace qvx {

// Every pending SDL event, in order, followed by a ControllerEvent for each
// controller opened in this pass.
std::vector<InputEvent> pump_window_events(WindowState& window_state);

// Relative mouse motion on or off; turning it off puts the pointer at the
// centre of the window.
void set_mouse_capture(WindowState& window_state, bool on);

}  // namespace qvx
