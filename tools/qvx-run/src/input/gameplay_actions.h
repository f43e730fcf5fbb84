// The gameplay actions: which keys and controller buttons stand for each of
// the player's acts, and the pad bits the player hook hands the game. The
// steps themselves (knife_expiry, gameplay_actions, gameplay_wheel) are
// declared in input/input_steps.h.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

// Bits of the game's pressed-buttons and held-buttons words.
inline constexpr uint32_t PAD_LOWER = 0x10;   // put the weapon down
inline constexpr uint32_t PAD_EVENT = 0x20;   // the context action
inline constexpr uint32_t PAD_MIRELA = 0x40;
inline constexpr uint32_t PAD_AIM = 0x80;     // raise the weapon, or shoot while aiming
inline constexpr uint32_t PAD_KNIFE = 0x100;  // draw or swing the knife
inline constexpr uint32_t PAD_WHEEL = 0x200;
inline constexpr uint32_t PAD_MENU = 0x400;
inline constexpr uint32_t PAD_FLICK_F = 0x4000;
inline constexpr uint32_t PAD_FLICK_B = 0x8000;
inline constexpr uint32_t PAD_FLICK_L = 0x10000;
inline constexpr uint32_t PAD_FLICK_R = 0x20000;

enum class ActionId : uint8_t { Aim, Fire, Knife, FlickF, FlickB, FlickL, FlickR, Event, Reload, Menu, Mirela, Controls };

// One act: its name in `active_actions`, its SDL scancodes and controller
// buttons (0 and -1 fill unused places), whether its keys count only with
// a Shift key held, and the pad bit of a plain press (0 for none).
struct ActionRow {
    const char* name;
    std::array<int32_t, 2> keys;
    std::array<int32_t, 2> pads;
    bool keys_need_shift;
    uint32_t bit;
};

// In ActionId order. The mouse buttons and triggers of aim and fire are
// read apart: they are never suppressed.
inline constexpr std::array<ActionRow, 12> ACTION_ROWS = {{
    {"aim", {0, 0}, {-1, -1}, false, PAD_AIM},          // right mouse button, left trigger
    {"fire", {44, 0}, {-1, -1}, false, PAD_AIM},        // Space; the left button, right trigger
    {"knife", {9, 0}, {1, -1}, false, PAD_KNIFE},       // F; B
    {"flick_f", {26, 0}, {11, -1}, true, PAD_FLICK_F},  // Shift + W; D-pad up
    {"flick_b", {22, 0}, {12, -1}, true, PAD_FLICK_B},  // Shift + S; D-pad down
    {"flick_l", {4, 0}, {13, -1}, true, PAD_FLICK_L},   // Shift + A; D-pad left
    {"flick_r", {7, 0}, {14, -1}, true, PAD_FLICK_R},   // Shift + D; D-pad right
    {"event", {8, 0}, {0, -1}, false, PAD_EVENT},       // E; A
    {"reload", {21, 0}, {2, -1}, false, 0},             // R; X
    {"menu", {43, 41}, {3, 6}, false, PAD_MENU},        // Tab, Escape; Y, Start
    {"mirela", {20, 0}, {9, -1}, false, PAD_MIRELA},    // Q; left shoulder
    {"controls", {58, 0}, {4, -1}, false, 0},           // F1; Back
}};

}  // namespace qvx
