/*
 * Drives the launched game pass by pass. A pass gathers input, steps the movie, shows at most one
 * due in-between frame, fires the due timers, sleeps if nothing ran and pumps the audio. Timers
 * that step the game call game_step_begin and game_step_end around the message; the latter fills
 * AppState::in_between, which later passes empty frame by frame or drop when the next timer is too
 * near. The wake time goes by reference through the parts of a pass, which can only lower it.
 */
#include "uikit/run_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/game_library.h"
#include "host/guest_call.h"
#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "input/input_frame.h"
#include "input/scripted_input.h"
#include "objc/dispatch.h"
#include "objc/objc_runtime.h"
#include "render/interpolation.h"
#include "render/screenshot.h"
#include "render/window_events.h"
#include "uikit/audio_pump.h"
#include "uikit/game_step.h"
#include "uikit/movies.h"
#include "uikit/notifications.h"
#include "uikit/run_loop_settings.h"
#include "uikit/timers.h"

namespace qvx {
namespace {

constexpr double kMaxSleep = 0.05;
constexpr double kIdleStop = 10.0;
constexpr double kInBetweenSlack = 0.005;
constexpr uint32_t kFlaggedAddressLimit = 0x3FFFFF;

double now(const Machine& m) { return uikit_now(m.app); }

// The earliest next fire time of the timers that can still fire.
double next_timer_fire(const AppState& app) {
    // Infinity stands for no timer: game_step_end then queues nothing, and in_between_step has no
    // deadline to miss.
    double next = std::numeric_limits<double>::infinity();
    for (const TimerRecord& t : app.timers)
        if (t.scheduled && t.valid) next = std::min(next, t.next_fire);
    return next;
}

void send_did_become_active(Machine& m, Cpu& cpu) {
    const uint32_t application = m.objc.shared_application;
    const uint32_t delegate = m.objc.app_delegate;
    if (delegate != 0) {
        const uint32_t selector = sel_register_name(m, "applicationDidBecomeActive:");
        const ResolvedImp imp = lookup_imp(m, read_guest_u32(m.mem, delegate), selector);
        if (imp.kind != ResolvedImp::Missing) {
            // The message goes out through the guest registers, so those changed here or by the
            // call are put back afterwards, leaving the caller's r0 to r3, r12 and lr as they
            // were.
            const uint32_t saved[4] = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
            const uint32_t r12 = cpu.r[12], lr = cpu.r[14];
            cpu.r[0] = delegate;
            cpu.r[1] = selector;
            cpu.r[2] = application;
            msg_send(m, cpu, SendMode::Plain);
            for (int i = 0; i < 4; ++i) cpu.r[i] = saved[i];
            cpu.r[12] = r12;
            cpu.r[14] = lr;
        }
    }
    post_notification(m, cpu, "UIApplicationDidBecomeActiveNotification", application);
}

void add_speed_note(Machine& m) {
    const AppState& app = m.app;
    if (!app.first_tick) return;
    const auto [start, interval] = *app.first_tick;
    const double elapsed = now(m) - start;
    if (elapsed < 1.0) return;
    // Game time stepped over real time: 600 steps of 0.05 s in 40 s are 30 / 40, or 75 %. The cap
    // hides small excesses over full speed.
    const double speed = std::min(static_cast<double>(app.tick_count) * interval / elapsed * 100, 100.0);
    add_run_note(m.app, fmt::format("game speed: {} steps in {:.1f} s ({:.0f} % of full speed; {:.1f} s lost to steps "
                                    "starting late, {:.1f} s to steps longer than {:.0f} ms, as when loading); {} "
                                    "in-between frames skipped to keep up",
                                    app.tick_count, elapsed, speed, app.late_seconds, app.long_step_seconds,
                                    interval * 1000, app.skipped_in_between));
}

// The in-between step of a pass: at most one frame shown. True when one was.
bool in_between_step(Machine& m, Cpu& cpu, double pass_time, double& wake) {
    AppState& app = m.app;
    if (app.in_between.empty()) return false;
    const double t = now(m);
    if (t < app.in_between.front().due) {
        wake = std::min(wake, app.in_between.front().due);
        return false;
    }
    // The frame must be finished by the next timer, give or take the slack. With a timer at 10.050
    // and a cost of 0.012, a frame begun at 10.040 ends at 10.052 and is shown; one begun at
    // 10.045 would end at 10.057, past 10.055, and the whole queue is dropped.
    const double limit = next_timer_fire(app) + kInBetweenSlack;
    if (t + app.in_between_cost > limit) {
        app.skipped_in_between += app.in_between.size();
        app.in_between.clear();
        // The cost is otherwise measured only when a frame is drawn, so without this decay one
        // very slow frame could block all later ones.
        app.in_between_cost *= 0.98;
        return false;
    }
    render_in_between_frame(m, cpu, pass_time, wake);
    return true;
}

std::filesystem::path sibling_shot(const std::string& screenshot_path, const std::string& name_tail) {
    const std::filesystem::path path(screenshot_path);
    std::string stem = path.stem().string();
    if (stem.empty()) stem = "shot";
    // A path of "out/run.bmp" and a tail of "_120_3.bmp" give "out/run_120_3.bmp".
    return path.parent_path() / (stem + name_tail);
}

}  // namespace

std::vector<InBetweenFrame> queue_in_between_frames(double start, double step, uint32_t n) {
    std::vector<InBetweenFrame> frames;
    frames.reserve(n);
    for (uint32_t i = 1; i <= n; ++i) frames.push_back({start + i * step, i, n});
    return frames;
}

void render_in_between_frame(Machine& m, Cpu& cpu, double pass_time, double& wake) {
    AppState& app = m.app;
    // The queue must not be empty here; in_between_step checks that before calling.
    const InBetweenFrame frame = app.in_between.front();
    app.in_between.pop_front();
    interp_set_subframe(frame.position, frame.total);
    const RenderCall call = recorded_render_call();
    if (call.r0 != 0) {
        std::optional<std::filesystem::path> shot;
        const uint64_t number = current_frame(m);
        if (const auto range = extra_shot_range(); range && app.screenshot_path && m.gfx &&
                                                   range->first <= number && number <= range->second)
            shot = sibling_shot(*app.screenshot_path,
                                fmt::format("_{}_{}.bmp", number, m.gfx->in_between_presented % 1000));
        bool capture_before = false;
        if (m.gfx) {
            m.gfx->presenting_in_between = true;
            // A capture already requested for a game frame must not be used up by this one, so the
            // request is set aside and restored after the draw.
            capture_before = m.gfx->capture_requested;
            m.gfx->capture_requested = shot.has_value();
        }
        set_extra_pass(true);
        interp_rerun_camera(m, cpu);
        game_library();  // stops the program when no game code is loaded
        call_guest(cpu, HOOK_DRAW_ROUTINE, {call.r0, call.r1, call.r2});
        set_extra_pass(false);
        if (m.gfx) {
            m.gfx->presenting_in_between = false;
            m.gfx->capture_requested = capture_before;
            if (shot)
                if (Status s = write_screenshot_bmp(*m.gfx, *shot); !s)
                    add_run_note(app, fmt::format("screenshot: {}", s.error()));
        }
    }
    const double d = now(m) - pass_time;
    // The estimate rises at once but falls slowly: from 0.010, a frame of 0.020 makes it 0.020,
    // while one of 0.005 only brings it to 0.009.
    app.in_between_cost = d > app.in_between_cost ? d : 0.8 * app.in_between_cost + 0.2 * d;
    if (!app.in_between.empty()) wake = std::min(wake, app.in_between.front().due);
}

void game_step_begin(Machine& m, double pass_time, double lateness, double interval) {
    AppState& app = m.app;
    app.tick_count += 1;
    // Set once, as the start and step length from which add_speed_note measures the whole run.
    if (!app.first_tick) app.first_tick = {pass_time, interval};
    app.late_seconds += lateness;
    interp_begin_frame();
}

void game_step_end(Machine& m, double pass_time, double interval) {
    AppState& app = m.app;
    // Only the part beyond the interval counts: a step of 0.08 s at an interval of 0.05 s adds
    // 0.03 s.
    app.long_step_seconds += std::max(now(m) - pass_time - interval, 0.0);
    interp_end_frame();
    // Without a window no frame is ever presented, so the limit counts steps.
    if (!m.gfx && app.frame_limit && app.tick_count >= *app.frame_limit) app.quit = true;
    const uint32_t n = extra_render_count();
    if (n == 0 || app.movie) return;
    const double t0 = now(m);
    // A repeating timer has its next_fire moved on before its message is sent, so this already
    // sees the time of the following step.
    const double next = next_timer_fire(app);
    if (std::isinf(next)) return;
    // Dividing by n + 1 leaves the last gap to the game's own frame: with 0.048 s left and n = 2,
    // frames are due after 0.016 and 0.032 s and the timer after 0.048 s. A timer already overdue
    // gives a step of 0.
    const double step = std::max(next - t0, 0.0) / (n + 1);
    const std::vector<InBetweenFrame> frames = queue_in_between_frames(t0, step, n);
    app.in_between.assign(frames.begin(), frames.end());
}

void run_loop(Machine& m, Cpu& cpu) {
    AppState& app = m.app;
    send_did_become_active(m, cpu);
    for (uint32_t addr : interp_init(m))
        if (addr <= kFlaggedAddressLimit) set_hook_flag(addr);

    bool first_pass = true, previous_busy = false;
    double idle_start = 0;
    audio_pump(m, cpu);  // the first pass begins with the sound
    while (cpu.halt == 0 && !app.quit) {
        std::vector<InputEvent> events;
        if (m.gfx) {
            events = pump_window_events(m.gfx->window_state);
            if (m.gfx->window_state.quit_requested) {
                add_run_note(app, "window closed");
                break;
            }
            std::vector<InputEvent> scripted = take_due_key_events(current_frame(m));
            events.insert(events.end(), scripted.begin(), scripted.end());
        }
        // Must come before input_frame, so that input held back during a movie is gone from the
        // list before the game is given it.
        movie_key_step(m, events);
        input_frame(m, cpu, std::move(events));
        movie_playback_step(m);
        // Follows the playback step so that a movie ending in this pass is announced in it. The
        // receivers run guest code, hence the halt check after it.
        post_finished_movies(m, cpu);
        if (cpu.halt != 0) break;

        const double pass_time = now(m);
        double wake = pass_time + 0.25;
        bool busy = in_between_step(m, cpu, pass_time, wake);
        if (fire_due_timers(m, cpu, pass_time, wake)) busy = true;
        movie_wake(m, wake);

        if (!busy) {
            // Idle time counts from the first pass without work after a busy one, or from the
            // start of the run.
            if (previous_busy || first_pass) idle_start = pass_time;
            // A timer still in the list keeps the loop alive even if it was never scheduled;
            // invalidated ones are erased by fire_due_timers.
            if (app.timers.empty() && pass_time - idle_start > kIdleStop) {
                add_run_note(app, "run loop: no timers for 10 s, stopping");
                break;
            }
            // The cap keeps input and sound served during long waits: a wake 0.012 s away sleeps
            // 0.012 s, one 0.25 s away only 0.05 s, and one already past not at all.
            if (cpu.halt == 0 && !app.quit) app.uikit_clock->sleep(std::max(0.0, std::min(wake - now(m), kMaxSleep)));
        }
        previous_busy = busy;
        first_pass = false;
        // The next pass begins with the sound.
        audio_pump(m, cpu);
    }
    add_speed_note(m);
}

std::optional<std::pair<uint64_t, uint64_t>> extra_shot_range_from(const char* value) {
    if (value == nullptr) return std::nullopt;
    auto parse = [](std::string_view text) -> std::optional<uint64_t> {
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        uint64_t v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            // Tested before multiplying, since unsigned arithmetic would wrap silently: v * 10 +
            // digit fits exactly when v is at most (max - digit) / 10.
            if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
            v = v * 10 + digit;
        }
        return v;
    };
    const std::string_view text(value);
    const size_t dash = text.find('-');
    const auto a = parse(text.substr(0, dash));
    // "7" gives {7, 7} and "5-9" gives {5, 9}. "5-", "-5" and "1-2-3" fail, as one side is empty
    // or holds a dash. "9-5" is accepted, but no frame number lies in it.
    const auto b = parse(dash == std::string_view::npos ? text : text.substr(dash + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

std::optional<std::pair<uint64_t, uint64_t>> extra_shot_range() {
    static const auto range = extra_shot_range_from(std::getenv("QVX_EXTRA_SHOTS"));
    return range;
}

}  // namespace qvx
