// The UIKit part of the machine state: the options that concern frames and
// screenshots, the shared objects, the NSTimer and observer lists, the run
// notes and the clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "uikit/movie_state.h"
#include "uikit/uikit_clock.h"

namespace qvx {

// One NSTimer, in the creation order of AppState::timers.
struct TimerRecord {
    double interval = 0;   // seconds
    double next_fire = 0;  // on the AppState clock
    uint32_t timer = 0;    // the NSTimer guest object
    uint32_t target = 0;
    uint32_t selector = 0;
    uint32_t user_info = 0;
    bool repeats = false;
    bool scheduled = false;
    bool valid = false;
};

// One notification observer, in the registration order of AppState::observers.
struct ObserverRecord {
    std::optional<std::string> name;  // none: every name
    uint32_t observer = 0;
    uint32_t selector = 0;  // as the game passed it
    uint32_t object = 0;    // 0: every sender
};

// One in-between frame of the current game step.
struct InBetweenFrame {
    double due = 0;         // on the UIKit clock
    uint32_t position = 0;  // 1..total within the step
    uint32_t total = 0;
    bool operator==(const InBetweenFrame&) const = default;
};

// One view of the game's view tree; only the frame is kept (bounds and
// centre follow from it).
struct ViewRecord {
    std::vector<uint32_t> subviews;  // insertion order; the last is the front-most
    float frame[4] = {0, 0, 0, 0};   // x, y, width, height; origin in the superview
    uint32_t layer = 0;              // made together with the record
    uint32_t superview = 0;
    bool hidden = false;
};

struct LayerRecord {
    uint32_t owner_view = 0;           // also the layer's delegate
    uint32_t drawable_properties = 0;  // the object last given to setDrawableProperties:
    bool opaque = false;
};

// Controllers and their loaded views in the order the controllers were first
// entered: the touch fallback takes the first, which must not change as the
// table grows or as addresses differ from run to run.
struct ViewControllerTable {
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // controller -> its view (0 included)

    using iterator = std::vector<std::pair<uint32_t, uint32_t>>::iterator;
    using const_iterator = std::vector<std::pair<uint32_t, uint32_t>>::const_iterator;
    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    iterator find(uint32_t controller) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == controller; });
    }
    const_iterator find(uint32_t controller) const {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == controller; });
    }
    bool contains(uint32_t controller) const { return find(controller) != end(); }
    // The controller's entry, made at the end when it has none.
    uint32_t& operator[](uint32_t controller) {
        if (auto it = find(controller); it != end()) return it->second;
        return entries.emplace_back(controller, 0).second;
    }
};

struct AppState {
    std::optional<uint64_t> frame_limit;         // --frames=
    // The one object of each class name that shared_instance made; also
    // "Info.plist", the bundle's Info.plist dictionary (0 when there is none).
    std::unordered_map<std::string, uint32_t> singletons;
    uint32_t key_window = 0;  // the window last sent makeKeyAndVisible or makeKeyWindow; 0 before
    std::vector<TimerRecord> timers;
    std::vector<ObserverRecord> observers;
    std::vector<uint64_t> shot_frames;           // --shots=
    std::vector<std::string> run_notes;          // printed by the end-of-run report
    std::optional<std::string> screenshot_path;  // --screenshot=
    std::chrono::steady_clock::time_point clock_start;
    std::shared_ptr<UikitClock> uikit_clock;  // app_state_new: monotonic from clock_start
    std::shared_ptr<WallClock> wall_clock;    // app_state_new: the system clock
    std::optional<std::pair<double, double>> first_tick;  // time of the first game step, its interval
    std::deque<InBetweenFrame> in_between;  // ascending due time
    uint64_t tick_count = 0;                // game steps so far
    double late_seconds = 0;                // lateness of steps beyond one interval, summed
    double long_step_seconds = 0;           // time of steps beyond one interval, summed
    uint64_t skipped_in_between = 0;        // in-between frames dropped to keep up
    double in_between_cost = 0;             // smoothed time one in-between frame takes
    std::optional<MovieState> movie;        // the playing movie
    std::vector<uint32_t> finished_players;  // movie players waiting for their finish notification
    std::unordered_map<uint32_t, uint32_t> movie_view_controllers;  // MPMoviePlayerViewController -> its player
    std::unordered_map<uint32_t, std::string> movie_paths;          // MPMoviePlayerController -> the game's path
    bool quit = false;
    // The view model: records by guest handle, never removed.
    std::unordered_map<uint32_t, ViewRecord> views;
    std::unordered_map<uint32_t, LayerRecord> layers;
    ViewControllerTable view_controllers;
    uint32_t current_context = 0;  // the EAGLContext last made current
    bool movies_off = false;  // --no-movies
    // Held by the main thread for every change of run_notes or timers that
    // adds or removes entries, so that the watchdog's thread can copy them
    // whole; the watchdog waits for it a bounded time only.
    std::unique_ptr<std::timed_mutex> lists_lock = std::make_unique<std::timed_mutex>();
};

// Appends a run note under lists_lock.
void add_run_note(AppState& app, std::string note);

// Empty lists, no options, the clock started now.
AppState app_state_new();

// Now on the UIKit clock: seconds since the start of the run (or the
// manual clock's time in tests).
double uikit_now(const AppState& app);

}  // namespace qvx
