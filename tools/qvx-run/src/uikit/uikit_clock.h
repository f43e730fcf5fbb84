// The clock of the UIKit side: timer fire times, movie starts and in-between
// due times are all seconds on it. A real run reads the monotonic clock from
// the start of the run; tests set a manual one and move it themselves.
#pragma once

#include <chrono>
#include <cstdint>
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

// The calendar clock that NSDate reads: nanoseconds since 1970-01-01
// 00:00:00 UTC, negative before then. A real run reads the system clock;
// tests fix it.
struct WallClock {
    virtual ~WallClock() = default;
    virtual int64_t nanoseconds_since_1970() const = 0;
};

struct SystemWallClock final : WallClock {
    int64_t nanoseconds_since_1970() const override;
};

struct FixedWallClock final : WallClock {
    explicit FixedWallClock(int64_t nanoseconds = 0) : nanoseconds(nanoseconds) {}
    int64_t nanoseconds_since_1970() const override { return nanoseconds; }
    int64_t nanoseconds;
};

}  // namespace qvx
