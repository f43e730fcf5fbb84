// Movement as the game's on-screen stick: the movement keys, the left stick
// and, while the player aims with the mouse, its smoothed motion, turned
// into a finger on touch slot 2 around the stick's centre.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "host/machine.h"
#include "input/input_state.h"
#include "input/input_steps.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

constexpr uint64_t kStickSlot = 2;
constexpr float kCentreX = 73, kCentreY = 247;
constexpr float kRadius = 45;
constexpr float kDeadZone = 0.25f;
constexpr double kMouseSmoothing = 0.06;  // seconds
constexpr float kMouseToStick = 0.1388889f;  // 1 / 7.2
constexpr float kMouseThreshold = 0.05f;

struct Direction {
    float x = 0, y = 0;
    bool zero() const { return x == 0 && y == 0; }
};

// The player states in which the game aims; the others move freely.
bool aim_state(uint32_t state) { return state == 1 || state == 2 || state == 4 || state == 6; }

// The letterboxed viewport's height in window units; 0 without a window.
float viewport_height(const Machine& m) {
    int w = 0, h = 0;
    if (m.gfx && m.gfx->window_state.window) SDL_GetWindowSize(m.gfx->window_state.window, &w, &h);
    // Compared without dividing, so a window of no height never divides.
    return static_cast<float>(w) > static_cast<float>(h) * 1.5f ? static_cast<float>(h) : static_cast<float>(w) / 1.5f;
}

Direction key_direction(const std::set<int32_t>& held, bool aim) {
    auto down = [&](int32_t code) { return held.contains(code) ? 1 : 0; };
    // With Shift the letters are flicks; the arrows still move.
    const bool shift = down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
    const int right = (!shift && down(SDL_SCANCODE_D)) || down(SDL_SCANCODE_RIGHT);
    const int left = (!shift && down(SDL_SCANCODE_A)) || down(SDL_SCANCODE_LEFT);
    const int below = (!shift && down(SDL_SCANCODE_S)) || down(SDL_SCANCODE_DOWN);
    const int above = (!shift && down(SDL_SCANCODE_W)) || down(SDL_SCANCODE_UP);
    const float kx = static_cast<float>(right - left), ky = static_cast<float>(below - above);
    if ((kx == 0 && ky == 0) || aim) return {kx, ky};
    const float length = std::sqrt(kx * kx + ky * ky);
    return {kx / length, ky / length};
}

// Past 0.3 the aim rises to just under 0.85 by 0.75, then jumps to full.
float aim_curve(float v) {
    const float a = std::fabs(v);
    const float c = a < 0.3f ? 0.0f : a < 0.75f ? (a - 0.3f) * 0.85f / 0.45f : 1.0f;
    return std::copysign(c, v);
}

Direction left_stick(float sx, float sy, bool aim) {
    const float r = std::sqrt(sx * sx + sy * sy);
    if (r < kDeadZone) return {};
    const float scale = std::min(r, 1.0f) / r;
    Direction s{sx * scale, sy * scale};
    if (aim) return {aim_curve(s.x), aim_curve(s.y)};
    const float rs = std::sqrt(s.x * s.x + s.y * s.y);
    const float f = std::clamp((rs - kDeadZone) * 2, 0.0f, 1.0f) / rs;
    return {s.x * f, s.y * f};
}

bool stick_down(const Machine& m) { return m.touch_slots.size() > kStickSlot && m.touch_slots[kStickSlot].active; }

}  // namespace

void mouse_aim(Machine& machine, InputState& state, double now, bool gameplay) {
    const bool on = gameplay && (state.knife_drawn || state.right_button);
    const float scale = 320.0f / std::max(viewport_height(machine), 1.0f);
    const CanvasPoint m = state.mouse_motion;
    state.mouse_motion = {};
    const double dt = now - state.last_time;
    state.last_time = now;
    if (!on) {
        state.aim_velocity = {};
        return;
    }
    const float decay = static_cast<float>(std::exp(std::max(dt, 0.0) / -kMouseSmoothing));
    state.aim_velocity = {decay * state.aim_velocity.x + scale * m.x, decay * state.aim_velocity.y + scale * m.y};
}

void virtual_stick(Machine& machine, Cpu& cpu, InputState& state) {
    const bool aim = aim_state(player_state.load(std::memory_order_relaxed));
    Direction d = key_direction(state.keys_held, aim);
    if (d.zero()) {
        const float mx = state.aim_velocity.x * kMouseToStick, my = state.aim_velocity.y * kMouseToStick;
        const bool mouse_still = std::fabs(mx) <= kMouseThreshold && std::fabs(my) <= kMouseThreshold;
        if (!aim || !(state.right_button || state.knife_drawn) || mouse_still)
            d = left_stick(state.stick_x, state.stick_y, aim);
        else
            d = {std::clamp(mx, -1.0f, 1.0f), std::clamp(my, -1.0f, 1.0f)};
    }

    if (d.zero()) {
        if (stick_down(machine)) {
            const TouchSlot& s = machine.touch_slots[kStickSlot];
            dispatch_touches(machine, cpu, kStickSlot, 3, s.point[0], s.point[1]);
        }
        return;
    }
    const float tx = kCentreX + kRadius * d.x, ty = kCentreY + kRadius * d.y;
    if (!stick_down(machine)) {
        // The game's stick takes a finger that goes down on its centre and
        // slides; one that would not go down there is tried at the target.
        touch_at_canvas_point(machine, cpu, kStickSlot, 0, kCentreX, kCentreY);
        if (cpu.halt != 0) return;
        if (!stick_down(machine)) {
            touch_at_canvas_point(machine, cpu, kStickSlot, 0, tx, ty);
            return;
        }
    }
    touch_at_canvas_point(machine, cpu, kStickSlot, 1, tx, ty);
}

}  // namespace qvx
