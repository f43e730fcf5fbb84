/*
 * Decides what happens when a flagged guest function is entered. on_trace first gives the address
 * to run_hook, which acts on the registers and guest memory or forwards to g_services, and may
 * make the function return at once; after that it considers a trace line. The extra-pass flag
 * steers several hooks: ordinary passes record state, and extra passes reuse it or skip work. The
 * accessors at the end hand the recorded values to the rest of the host.
 */
#include "host/hooks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/machine.h"
#include "host/run_options.h"
#include "host/settings.h"
#include "input/layout_hooks.h"
#include "libc/guest_range.h"
#include "input/player_hook.h"
#include "render/game_font.h"
#include "render/interpolation.h"

namespace qvx {
namespace {

// Process-wide values of the hooks. All but the draw call are written and
// read on the guest thread only.
bool g_extra_pass = false;
uint8_t g_saved_patch_byte = 0xFF;
ReloadObject g_reload_object;
// Guards the three words of g_render_call together, so a reader never gets r0 of one call with r1
// of another.
std::mutex g_render_call_lock;
RenderCall g_render_call;
std::atomic<uint32_t> g_trace_lines{0};

// fetch_add returns the count before the addition, so the calls that get 0 to 1999 print and later
// ones do not.
constexpr uint32_t kMaxTraceLines = 2000;

HookServices g_services{font_hook,          interp_hook,        layout_draw_hook,
                        rehide_recorded_pane, walk_layout_replay, player_hook};

// Its bytes wrap at 2^32 as guest addresses do, so a register near the top
// never reads past guest memory.
float guest_float(const uint8_t* mem, uint32_t addr) { return std::bit_cast<float>(read_guest_word(mem, addr)); }

// The environment is read at the first call and the value kept, so a later change of the variable
// has no effect. An unset or malformed value gives 0, which lets tracing start at the first frame.
uint64_t trace_from_frame() {
    static const uint64_t from = parse_frame_variable(std::getenv("QVX_TRACE_FROM")).value_or(0);
    return from;
}

bool is_interpolation_hook(uint32_t addr) {
    return std::find(INTERPOLATION_HOOKS.begin(), INTERPOLATION_HOOKS.end(), addr) != INTERPOLATION_HOOKS.end();
}

// The host's action at the entry of a hooked function; true when the
// function must return at once, without a trace line.
bool run_hook(Machine& machine, Cpu& cpu, uint32_t addr) {
    const uint32_t r0 = cpu.r[0];
    uint8_t* mem = machine.mem;
    switch (addr) {
    case HOOK_FONT_PARSE:
    case HOOK_FONT_QUEUE:
        g_services.font_hook(addr, r0);
        return false;
    // An extra pass returns from the function before its body runs; an ordinary pass lets it run.
    case HOOK_EXTRA_SKIP:
        return g_extra_pass;
    // An ordinary entry saves the byte, and an extra pass writes that saved value back before the
    // function body runs, so the body sees the same byte in both.
    case HOOK_PATCH_BYTE:
        if (g_extra_pass)
            write_guest_u8(mem, r0 + PATCH_BYTE_OFFSET, g_saved_patch_byte);
        else
            g_saved_patch_byte = read_guest_u8(mem, r0 + PATCH_BYTE_OFFSET);
        return false;
    case HOOK_RELOAD:
        // A null r0 is recorded with table 0 instead of reading a word from guest address 0.
        g_reload_object = ReloadObject{r0, r0 != 0 ? read_guest_word(mem, r0) : 0};
        return false;
    case HOOK_SET_BYTE:
        write_guest_u8(mem, r0 + SET_BYTE_OFFSET, 1);
        return false;
    case HOOK_DRAW_ROUTINE:
        // Extra passes are left out, so the recorded arguments stay those of the last ordinary
        // draw.
        if (!g_extra_pass) {
            std::lock_guard lock(g_render_call_lock);
            g_render_call = RenderCall{r0, cpu.r[1], cpu.r[2]};
        }
        return false;
    case HOOK_PANE_DRAW:
        // In an extra pass the replay walk starts, at depth 0, only when rehide_recorded_pane
        // returns false.
        if (!g_extra_pass)
            g_services.layout_draw_hook(machine, r0);
        else if (!g_services.rehide_recorded_pane(machine, r0))
            g_services.walk_layout_replay(machine, r0, 0);
        return false;
    case HOOK_PLAYER_A:
    case HOOK_PLAYER_B:
        g_services.player_hook(machine, current_frame(machine), addr, {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]});
        return false;
    default:
        // The interpolation addresses are kept in an array, not as case labels, so they are
        // matched here after the fixed hooks.
        if (is_interpolation_hook(addr)) g_services.interp_hook(machine, cpu, addr);
        return false;
    }
}

void print_trace(const Machine& machine, const Cpu& cpu, uint32_t addr, uint64_t frame) {
    const uint8_t* mem = machine.mem;
    std::string text = fmt::format("trace f{} {:#x}(r0={:#x}, r1={:#x}, r2={:#x}, r3={:#x}) lr={:#x}\n", frame, addr,
                                   cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[14]);
    if (std::getenv("QVX_TRACE_VEC")) {
        text += "     ";
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t p = cpu.r[i];
            // Skips a register that cannot be an aligned pointer in the accepted range: 0x1002 is
            // not a multiple of 4, and 0xFFC is too low. The other registers are still shown.
            if (p % 4 != 0 || p < 0x1000u || p > 0xF0FFFFFFu) continue;
            text += fmt::format(" *r{}=({:.2f}, {:.2f}, {:.2f})", i, guest_float(mem, p), guest_float(mem, p + 4),
                                guest_float(mem, p + 8));
        }
        text += '\n';
    }
    if (const char* mtx = std::getenv("QVX_TRACE_MTX")) {
        if (std::optional<uint64_t> v = parse_u64(mtx)) {
            // The index is clamped to 3, so a large number in the variable cannot select a
            // register beyond the four arguments.
            const uint32_t base = cpu.r[std::min<uint64_t>(*v, 3)];
            std::string values;
            for (uint32_t i = 0; i < 16; ++i) {
                if (i != 0) values += ", ";
                values += fmt::format("{:.2f}", guest_float(mem, base + 4 * i));
            }
            text += fmt::format("      mtx r{}: [{}]\n", *v, values);
        }
    }
    fmt::print("{}", text);
}

}  // namespace

uint32_t on_trace(Cpu* cpu, uint32_t addr) {
    Machine& machine = published_machine();
    // The hook comes before the trace set is consulted, so hooks work with tracing off.
    if (run_hook(machine, *cpu, addr)) return 1;

    const std::unordered_set<uint32_t>& traced = trace_set();
    if (traced.empty() || !traced.contains(addr)) return 0;
    const uint64_t frame = current_frame(machine);
    // Tested before the line counter is raised, so calls in earlier frames do not use up the cap.
    if (frame < trace_from_frame()) return 0;
    // The counter keeps counting past the cap.
    if (g_trace_lines.fetch_add(1, std::memory_order_relaxed) >= kMaxTraceLines) return 0;
    print_trace(machine, *cpu, addr, frame);
    return 0;
}

void parse_trace_fn_list(std::string_view text, std::unordered_set<uint32_t>& set) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find gives npos and the end of the text is used instead. start
        // then becomes size + 1, which ends the loop after the last piece.
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string_view piece = text.substr(start, comma - start);
        start = comma + 1;

        const size_t first = piece.find_first_not_of(kSpace);
        if (first == std::string_view::npos) continue;
        piece = piece.substr(first, piece.find_last_not_of(kSpace) - first + 1);
        while (piece.starts_with("0x")) piece.remove_prefix(2);
        // Comes after the "0x" removal, so "0x+10" is read as 0x10, while in "+0x10" the "x"
        // remains and the piece is rejected.
        if (piece.starts_with('+')) piece.remove_prefix(1);
        if (piece.empty()) continue;
        uint64_t value = 0;
        bool valid = true;
        for (char ch : piece) {
            uint32_t digit = 0;
            if (ch >= '0' && ch <= '9') digit = static_cast<uint32_t>(ch - '0');
            else if (ch >= 'a' && ch <= 'f') digit = static_cast<uint32_t>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F') digit = static_cast<uint32_t>(ch - 'A' + 10);
            else valid = false;
            // The range is checked after each digit, so value is at most 0xFFFFFFFF before the
            // multiplication and the 64-bit sum cannot overflow. "100000000" is rejected at its
            // ninth digit.
            value = value * 16 + digit;
            if (!valid || value > 0xFFFFFFFFull) {
                valid = false;
                break;
            }
        }
        if (valid) set.insert(static_cast<uint32_t>(value));
    }
}

bool extra_pass() { return g_extra_pass; }
void set_extra_pass(bool on) { g_extra_pass = on; }

RenderCall recorded_render_call() {
    std::lock_guard lock(g_render_call_lock);
    return g_render_call;
}

uint8_t saved_patch_byte() { return g_saved_patch_byte; }
ReloadObject reload_object() { return g_reload_object; }

// Without a window the frame stays 0, so a trace start above 0 then prints nothing.
uint64_t current_frame(const Machine& machine) { return machine.gfx ? machine.gfx->frames_presented : 0; }

std::optional<uint64_t> parse_frame_variable(const char* value) {
    if (!value) return std::nullopt;
    return parse_u64(value);
}

HookServices& hook_services() { return g_services; }

}  // namespace qvx
