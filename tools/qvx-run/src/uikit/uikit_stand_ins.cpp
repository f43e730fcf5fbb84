// Stand-ins until UIKit and audio are built: an empty UIKit state, a run
// loop that ends at once, and no audio function is served.
#include "host/machine.h"
#include "uikit/app_state.h"
#include "uikit/audio_calls.h"
#include "uikit/run_loop.h"

namespace qvx {

AppState app_state_new() {
    AppState app;
    app.clock_start = std::chrono::steady_clock::now();
    app.uikit_clock = monotonic_clock(app.clock_start);
    return app;
}

void run_loop(Machine&, Cpu&) {}

bool audio_os_function(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
