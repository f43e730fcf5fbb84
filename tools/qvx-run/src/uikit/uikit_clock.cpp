/*
 * Reads the host's steady clock for UIKit time and its system clock for calendar time, and sleeps
 * on request.
 */
#include "uikit/uikit_clock.h"

#include <thread>

#include "uikit/app_state.h"

namespace qvx {

double MonotonicClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MonotonicClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::shared_ptr<UikitClock> monotonic_clock(std::chrono::steady_clock::time_point start) {
    return std::make_shared<MonotonicClock>(start);
}

int64_t SystemWallClock::nanoseconds_since_1970() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Without an installed clock, a temporary one with the same start is read, so the time still
// counts from clock_start.
double uikit_now(const AppState& app) {
    if (app.uikit_clock) return app.uikit_clock->now();
    return MonotonicClock(app.clock_start).now();
}

}  // namespace qvx
