// The clock of the UIKit side: timer fire times, movie starts and in-between
// due times are all seconds on it. A real run reads the monotonic clock from
// the start of the run; tests set a manual one and move it themselves.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace qvx {

struct UikitClock {
    virtual ~UikitClock() = default;
    // Seconds since the start of the run.
    virtual double now() const = 0;
    // Waits seconds (not below 0).
    virtual void sleep(double seconds) = 0;
};

// Time elapsed since start on the monotonic clock.
struct MonotonicClock final : UikitClock {
    explicit MonotonicClock(std::chrono::steady_clock::time_point start) : start(start) {}
    double now() const override;
    void sleep(double seconds) override;
    std::chrono::steady_clock::time_point start;
};

// Stands still at time until the test moves it.
struct ManualClock final : UikitClock {
    explicit ManualClock(double time = 0) : time(time) {}
    double now() const override { return time; }
    // Moves the clock on by seconds and records the sleep.
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        time += seconds;
    }
    double time;
    std::vector<double> sleeps;
};

std::shared_ptr<UikitClock> monotonic_clock(std::chrono::steady_clock::time_point start);

}  // namespace qvx
