// Hooks at the entry of flagged game functions, and the trace list of
// QVX_TRACE_FN.
//
// The game library calls on_trace at the entry of every function whose flag
// byte has the hook bit. on_trace runs the host's action for that address
// (the table in hooks.cpp), then prints a trace line when the address is in
// the trace set. The process-wide values the hooks keep for other parts of
// the host (the extra-pass flag, the recorded draw call, the saved patch
// byte, the reload object) are read through the accessors below; all of them
// live on the guest thread except the draw call, which sits behind a lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Guest functions of the supported release that the host hooks.
inline constexpr uint32_t HOOK_DRAW_ROUTINE = 0x1A348;   // the game's frame drawing
inline constexpr uint32_t HOOK_PANE_DRAW = 0x2F184;      // draws one pane of a menu layout
inline constexpr uint32_t HOOK_EXTRA_SKIP = 0x6D728;     // skipped in extra passes
inline constexpr uint32_t HOOK_PATCH_BYTE = 0x9D460;     // keeps the byte at r0 + 74 stable
inline constexpr uint32_t HOOK_RELOAD = 0x12304;         // its r0 is the reload object
inline constexpr uint32_t HOOK_SET_BYTE = 0x966AC;       // sets the byte at r0 + 300
inline constexpr uint32_t HOOK_FONT_PARSE = 0x282B4;     // the menu font, parsed at once
inline constexpr uint32_t HOOK_FONT_QUEUE = 0x2844C;     // the menu font, queued
inline constexpr uint32_t HOOK_PLAYER_A = 0x8FFB4;       // player updates: pad bits go in
inline constexpr uint32_t HOOK_PLAYER_B = 0x89A4C;
inline constexpr uint32_t PATCH_BYTE_OFFSET = 74;
inline constexpr uint32_t SET_BYTE_OFFSET = 300;

// The hooks main sets right after the game library is loaded, in its order.
inline constexpr std::array<uint32_t, 10> START_UP_HOOKS = {
    HOOK_DRAW_ROUTINE, HOOK_PANE_DRAW,  HOOK_EXTRA_SKIP, HOOK_PATCH_BYTE, HOOK_RELOAD,
    HOOK_SET_BYTE,     HOOK_FONT_PARSE, HOOK_FONT_QUEUE, HOOK_PLAYER_A,   HOOK_PLAYER_B};

// The frame-interpolation functions; the run loop hooks those interp_init returns.
inline constexpr std::array<uint32_t, 7> INTERPOLATION_HOOKS = {0x9C9BC,  0x9CA48,  0x14F350, 0x1599AC,
                                                                0x15E2F4, 0x15EB20, 0x172D20};

// The game library's trace callback: 0 lets the function at addr run, 1
// returns from it at once.
uint32_t on_trace(Cpu* cpu, uint32_t addr);

// Adds the addresses of a QVX_TRACE_FN text to the set: comma-separated
// hexadecimal pieces, each trimmed, every leading "0x" removed; pieces that
// are not a u32 are skipped.
void parse_trace_fn_list(std::string_view text, std::unordered_set<uint32_t>& set);

// True while an extra render pass runs: an in-between frame of the run loop
// or the re-run of the render diff. Only those two set it.
bool extra_pass();
void set_extra_pass(bool on);

// The arguments of the latest call of the draw routine made outside an
// extra pass; r0 = 0 until it was first called.
struct RenderCall {
    uint32_t r0 = 0, r1 = 0, r2 = 0;
};
RenderCall recorded_render_call();

// The byte at r0 + 74 saved at the latest ordinary entry of HOOK_PATCH_BYTE;
// 0xFF until the first (0xFF means none).
uint8_t saved_patch_byte();

// r0 of the latest entry of HOOK_RELOAD and the object's first word (its
// virtual table) at that entry; both 0 until the first. The reload action
// calls the object only while that word is unchanged.
struct ReloadObject {
    uint32_t object = 0;
    uint32_t table = 0;
    bool operator==(const ReloadObject&) const = default;
};
ReloadObject reload_object();

// The frame traces and the render diff count in: the presented-frame
// counter of the window, 0 while there is none.
uint64_t current_frame(const Machine& machine);

// A frame number of the environment: decimal digits after at most one "+";
// none for anything else.
std::optional<uint64_t> parse_frame_variable(const char* value);

// The services of later subsystems the hook table calls. They are the real
// entry points unless a test puts its own in; on_trace reads them at every
// hook.
struct HookServices {
    void (*font_hook)(uint32_t pc, uint32_t r0);
    void (*interp_hook)(Machine& machine, Cpu& cpu, uint32_t addr);
    void (*layout_draw_hook)(Machine& machine, uint32_t pane);
    bool (*rehide_recorded_pane)(Machine& machine, uint32_t pane);
    void (*walk_layout_replay)(Machine& machine, uint32_t pane, uint32_t depth);
    void (*player_hook)(Machine& machine, uint64_t frame, uint32_t addr, const std::array<uint32_t, 4>& regs);
};
HookServices& hook_services();

}  // namespace qvx
