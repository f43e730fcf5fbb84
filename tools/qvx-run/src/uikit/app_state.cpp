/*
 * Starts the run's state, with the UIKit clock built from a start time set just before it, and
 * appends run notes under the lists lock.
 */
#include "uikit/app_state.h"

namespace qvx {

void add_run_note(AppState& app, std::string note) {
    std::lock_guard lock(*app.lists_lock);
    app.run_notes.push_back(std::move(note));
}

AppState app_state_new() {
    AppState app;
    app.clock_start = std::chrono::steady_clock::now();
    app.uikit_clock = monotonic_clock(app.clock_start);
    app.wall_clock = std::make_shared<SystemWallClock>();
    return app;
}

}  // namespace qvx
