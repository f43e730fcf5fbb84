/*
 * Keeps the current notice and control scheme and turns them into overlay commands for each frame.
 * Posting functions store a text or scheme with its time, and build_notice_overlay works out the
 * fades from the time passed in, so nothing has to be ticked or expired. Its first call also fixes
 * the start of the panel's fade-in. The state is one shared object behind a mutex, and times must
 * come from the same clock for the differences to make sense.
 */
#include "render/notice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

#include "host/machine.h"
#include "render/overlay.h"

namespace qvx {

namespace {

// The optional times double as "has not happened yet" flags. The lock is not recursive, so code
// that holds it must use post_locked rather than post_notice.
struct NoticeState {
    std::mutex lock;
    std::optional<std::string> notice;
    double notice_time = 0;
    // Time of the first overlay build, from which the panel fades in.
    std::optional<double> first_build;
    // Time of the first set_control_scheme call, from which the panel fades out; until then it
    // stays up.
    std::optional<double> first_scheme;
    std::optional<ControlScheme> scheme;
};

NoticeState& state() {
    static NoticeState s;
    return s;
}

constexpr OverlayRgb kDarkBrown{0.08f, 0.05f, 0.03f};
constexpr OverlayRgb kAccent{0.98f, 0.72f, 0.44f};
constexpr OverlayRgb kNoticeText{0.93f, 0.93f, 0.89f};
constexpr OverlayRgb kDetail{0.144f, 0.09f, 0.0468f};

OverlayRgba rgba(OverlayRgb c, float a) { return {c.r, c.g, c.b, a}; }

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// The fade of a thing shown at `since`: in over 0.3 s, out from 2.5 s to 3 s.
float fade_in(double t) { return clamp01(t / 0.3); }
// Clamping keeps this at 1 until t = 2.5; it is 0.5 at 2.75 and 0 from 3 on.
float fade_out(double t) { return clamp01(1 - 2 * (t - 2.5)); }

// The caller must hold s.lock. A new text replaces the old one and restarts its fade.
void post_locked(NoticeState& s, const std::string& text, double now) {
    s.notice = text;
    s.notice_time = now;
}

// Appends the base first and the keys after it, since later commands cover earlier ones; c is the
// alpha of the whole picture.
void keyboard_picture(std::vector<OverlayCommand>& out, float c) {
    out.push_back(GradientRoundRect{{438, 10.4353f, 32, 16.1294f}, rgba(kAccent, c), {0.56f, 0.35f, 0.182f, c},
                                    2.15633f});
    constexpr float kSide = 2.09164f, kRadius = 0.345013f;
    constexpr float xs[] = {440.243f, 443.423f, 446.604f, 449.784f, 452.965f, 456.146f, 459.326f, 462.507f, 465.687f};
    auto key = [&](float x, float y, float w) {
        out.push_back(GradientRoundRect{{x, y, w, kSide}, rgba(kDetail, c), rgba(kDetail, c), kRadius});
    };
    // The three full rows land at y of about 12.70, 15.89 and 19.08.
    for (int row = 0; row < 3; ++row)
        for (float x : xs) key(x, 18.5f + 0.0215633f * static_cast<float>(148 * row - 269), kSide);
    // The bottom row keeps two keys at each end, and the bar below fills the five columns between
    // them.
    for (float x : {440.243f, 443.423f, 462.507f, 465.687f}) key(x, 22.252f, kSide);
    key(446.604f, 22.252f, 14.7925f);  // the space bar
}

// Order matters here: the two outlines come first, then the details that lie on top of them.
void controller_picture(std::vector<OverlayCommand>& out, float c) {
    out.push_back(GradientPolygon{{{442.405f, 9.276f}, {443.271f, 8.147f}, {445.153f, 7.394f}, {447.035f, 6.867f},
                                   {448.278f, 6.942f}, {449.784f, 7.771f}, {458.216f, 7.771f}, {459.722f, 6.942f},
                                   {460.965f, 6.867f}, {462.847f, 7.394f}, {464.729f, 8.147f}, {465.595f, 9.276f},
                                   {463.600f, 8.749f}, {461.529f, 8.448f}, {460.024f, 8.825f}, {457.765f, 11.309f},
                                   {456.259f, 11.761f}, {451.741f, 11.761f}, {450.235f, 11.309f}, {447.976f, 8.825f}},
                                  {0.979319f, 0.7194f, 0.439582f, c},
                                  {0.890827f, 0.641442f, 0.385222f, c}});
    out.push_back(GradientPolygon{
        {{441.765f, 10.594f}, {444.212f, 9.728f},  {446.471f, 9.126f},  {447.525f, 9.352f},  {448.428f, 9.954f},
         {449.558f, 11.159f}, {450.536f, 12.138f}, {451.741f, 12.589f}, {456.259f, 12.589f}, {457.464f, 12.138f},
         {458.442f, 11.159f}, {459.572f, 9.954f},  {460.475f, 9.352f},  {461.529f, 9.126f},  {463.788f, 9.728f},
         {466.235f, 10.594f}, {467.478f, 11.836f}, {468.607f, 15.300f}, {469.511f, 19.065f}, {470.000f, 22.829f},
         {469.887f, 26.406f}, {468.984f, 29.154f}, {467.252f, 30.058f}, {465.671f, 29.418f}, {463.600f, 27.046f},
         {461.718f, 24.900f}, {460.400f, 24.335f}, {447.600f, 24.335f}, {446.282f, 24.900f}, {444.400f, 27.046f},
         {442.329f, 29.418f}, {440.748f, 30.058f}, {439.016f, 29.154f}, {438.113f, 26.406f}, {438.000f, 22.829f},
         {438.489f, 19.065f}, {439.393f, 15.300f}, {440.522f, 11.836f}, {441.125f, 11.159f}, {441.464f, 10.820f}},
        {0.938477f, 0.68342f, 0.414493f, c},
        {0.56f, 0.35f, 0.182f, c}});
    const OverlayRgba detail = rgba(kDetail, c);
    auto disc = [&](float x, float y, float r) { out.push_back(Disc{detail, {x, y}, r}); };
    auto bar = [&](float x, float y, float w, float h) {
        out.push_back(GradientRoundRect{{x, y, w, h}, detail, detail, 0.376471f});
    };
    disc(454, 9.72824f, 1.12941f);  // guide button
    // Two bars crossing at about (445.15, 14.74) make a plus, and the next two make another at
    // about (449.78, 19.89).
    bar(442.668f, 13.9071f, 4.96941f, 1.65647f);
    bar(444.325f, 12.2506f, 1.65647f, 4.96941f);
    bar(447.299f, 19.0647f, 4.96941f, 1.65647f);
    bar(448.955f, 17.4082f, 1.65647f, 4.96941f);
    disc(451.478f, 14.7353f, 0.677647f);
    disc(456.447f, 14.7353f, 0.677647f);
    disc(462.772f, 12.4765f, 0.978823f);  // face buttons: top, left, right, bottom
    disc(460.588f, 14.7353f, 0.978823f);
    disc(465.031f, 14.7353f, 0.978823f);
    disc(462.772f, 16.9941f, 0.978823f);
    disc(458.216f, 19.7424f, 2.33412f);  // right stick well and cap
    // Drawn after the larger disc, whose edge stays visible as a ring about 0.56 wide.
    out.push_back(Disc{{0.746515f, 0.514311f, 0.296574f, c}, {458.216f, 19.7424f}, 1.76941f});
}

}  // namespace

const char* control_scheme_name(ControlScheme scheme) {
    return scheme == ControlScheme::Keyboard ? "Keyboard" : "Controller";
}

void set_control_scheme(ControlScheme scheme, double now) {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    // Compared before the scheme is overwritten below. The first call has no earlier scheme, so it
    // prints its line but posts no notice.
    if (s.scheme && *s.scheme != scheme) post_locked(s, "Control scheme changed.", now);
    if (!s.scheme || *s.scheme != scheme) {
        fmt::print("control scheme: {}\n", control_scheme_name(scheme));
        // Flushed so the line appears at once even when stdout is a pipe or a file.
        std::fflush(stdout);
    }
    s.scheme = scheme;
    if (!s.first_scheme) s.first_scheme = now;
}

void post_notice(const std::string& text, double now) {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    post_locked(s, text, now);
}

void post_controller_removed(double now, bool controller_remains) {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    post_locked(s, "Control disconnected", now);
    // Set directly, so a following keyboard event finds no change and does not replace the
    // "Control disconnected" text.
    if (!controller_remains && s.scheme == ControlScheme::Controller) s.scheme = ControlScheme::Keyboard;
}

std::optional<ControlScheme> control_scheme() {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    return s.scheme;
}

std::vector<OverlayCommand> build_notice_overlay(double now, bool controller_attached) {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    if (!s.first_build) s.first_build = now;
    std::vector<OverlayCommand> out;

    float notice_alpha = 0;
    if (s.notice) {
        const double t = now - s.notice_time;
        // The product covers both ends: 0.5 at t = 0.15, 1 in the middle, 0.5 at t = 2.75. An
        // expired notice stays stored but has alpha 0 and is not drawn.
        notice_alpha = fade_in(t) * fade_out(t);
    }
    const bool shown = notice_alpha > 0;
    float panel_alpha = fade_in(now - *s.first_build);
    if (s.first_scheme) panel_alpha *= fade_out(now - *s.first_scheme);

    if (shown) {
        // The text starts at x = 10 in a box that starts at 4, so the extra 12 leaves 6 units on
        // either side.
        const float w = measure_overlay_text(*s.notice, 13) + 12;
        out.push_back(FillRect{{4, 4, w, 15}, rgba(kDarkBrown, 0.5f * notice_alpha)});
        out.push_back(FillRect{{4, 18, w, 1}, rgba(kAccent, notice_alpha)});
        out.push_back(Text{*s.notice, 10, 11.5f, rgba(kNoticeText, notice_alpha), 13});
    }
    // A live notice brings the panel back after its own countdown has ended, as the stronger of
    // the two alphas wins.
    const float b = std::max(shown ? notice_alpha : 0.0f, panel_alpha);
    if (b > 0) {
        // Five pulses in the first two seconds of the panel or of the notice.
        const double since = shown ? std::max(s.notice_time, *s.first_build) : *s.first_build;
        const double e = now - since;
        // The picture's alpha swings between b and a quarter of b: full at e = 0, lowest at e =
        // 0.2, and full again at e = 2, so the switch to the steady value shows no jump. The
        // panel's background and line keep b and do not pulse.
        const float c =
            e < 2 ? b * static_cast<float>(0.625 + 0.375 * std::cos(2 * std::numbers::pi * 2.5 * e)) : b;
        out.push_back(FillRect{{432, 4, 44, 30}, rgba(kDarkBrown, 0.5f * b)});
        out.push_back(FillRect{{432, 33, 44, 1}, rgba(kAccent, b)});
        // An attached controller counts only while no scheme is set; after that the scheme alone
        // decides.
        const bool controller =
            s.scheme == ControlScheme::Controller || (!s.scheme && controller_attached);
        if (controller) controller_picture(out, c);
        else keyboard_picture(out, c);
    }
    return out;
}

double run_clock_seconds(const Machine& machine) {
    // The steady clock does not jump when the system time is changed, which would upset the fades.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - machine.app.clock_start).count();
}

bool any_controller_attached(const WindowState& window_state) {
    return std::any_of(window_state.controllers.begin(), window_state.controllers.end(),
                       [](SDL_GameController* c) { return SDL_GameControllerGetAttached(c) == SDL_TRUE; });
}

std::vector<OverlayCommand> build_notice_overlay(const Machine& machine) {
    // Without graphics state no controller counts as attached. The query runs before the other
    // overload takes the lock.
    const bool attached = machine.gfx && any_controller_attached(machine.gfx->window_state);
    return build_notice_overlay(run_clock_seconds(machine), attached);
}

void reset_notices() {
    NoticeState& s = state();
    std::lock_guard lock(s.lock);
    // Reset member by member, because the mutex makes the state unassignable.
    s.notice.reset();
    s.notice_time = 0;
    s.first_build.reset();
    s.first_scheme.reset();
    s.scheme.reset();
}

}  // namespace qvx
