// Frame interpolation: the state, its hooks and the step cycle.
#include "render/interpolation.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "host/float_text.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "host/run_options.h"
#include "libc/guest_heap.h"
#include "uikit/run_loop_settings.h"

namespace qvx {
namespace {

// Model draws made from these return addresses of the draw callers are
// never blended: {first address, number of byte addresses}.
constexpr std::array<std::array<uint32_t, 2>, 4> kExcludedCallers = {
    {{0x966AC, 120}, {0xBE1A8, 80}, {0xCA14C, 180}, {0xCACFC, 200}}};

// Return addresses from which each animation hook takes its value, and the
// register that holds the object.
struct AnimHook {
    uint32_t addr, caller, object_reg;
};
constexpr std::array<AnimHook, 3> kAnimHooks = {
    {{INTERP_ANIM_A, 0x9C6A0, 0}, {INTERP_ANIM_B, 0x9CD34, 5}, {INTERP_ANIM_C, 0x9C6DC, 0}}};

// An animation value that grew by more than this between steps is a jump,
// not a frame advance.
constexpr float kAnimStepLimit = 2.0f;
// Bytes at and above sp, 1 MiB, that count as the guest stack in on_stack.
constexpr uint32_t kStackWindow = 0x100000;
// Must agree with INTERP_SCRATCH_BYTES, which holds this many ring slots plus slot 0 for the
// camera.
constexpr uint32_t kRingSlots = 4096;

// The cur_ members collect the running step and the prev_ members hold the reference that draws
// are blended from; interp_begin_frame moves one to the other. Access needs g_lock.
struct InterpState {
    // A list per figure key, since a step may draw the same key more than once.
    std::unordered_map<uint32_t, std::vector<Matrix>> prev_models, cur_models;
    std::unordered_map<uint64_t, float> prev_anim, cur_anim;  // (hook address << 32) | object
    uint64_t cuts = 0;
    uint64_t blended_camera_frames = 0;
    uint64_t blended_draws = 0, unblended_draws = 0;
    uint64_t blended_anim = 0;
    float alpha = 1.0f;
    uint32_t scratch_base = 0;
    uint32_t scratch_index = 0;
    // Return address seen by the last draw-caller hook; model_hook reads it for the draws that
    // follow.
    uint32_t draw_caller = 0;
    std::optional<Matrix> prev_camera, cur_camera;
    std::optional<std::array<uint32_t, 2>> camera_regs;
    uint8_t mode = INTERP_DELAY;
    // Gates recording of models and animation values, so that re-run draws are blended but not
    // recorded a second time.
    bool in_step = false;
};

std::mutex g_lock;
std::optional<InterpState> g_state;

bool excluded_caller(uint32_t caller) {
    // Unsigned subtraction tests both ends at once: {0x966AC, 120} covers 0x966AC to 0x96723, and
    // a caller below the first address wraps to a huge number and fails.
    for (const auto& [first, count] : kExcludedCallers)
        if (caller - first < count) return true;
    return false;
}

// The sum is taken in 64 bits because in 32 bits an sp near the top of the address space would
// wrap and nothing would match.
bool on_stack(uint32_t sp, uint32_t addr) { return addr >= sp && uint64_t{addr} < uint64_t{sp} + kStackWindow; }

std::optional<FrameRange> draws_range() {
    // The variable is read on the first call and kept, so later changes to the environment have no
    // effect.
    static const std::optional<FrameRange> range = parse_frame_range(std::getenv("QVX_INTERP_DRAWS"));
    return range;
}

std::string float_list(std::initializer_list<float> values) {
    std::string text;
    for (float v : values) {
        if (!text.empty()) text += ", ";
        text += shortest_float(v);
    }
    return text;
}

// Prints one line for a model draw. The out and axis0 parts show the blend even for a pair that
// blend_allowed refuses, so they need not be what is drawn.
void print_draw_line(const Machine& machine, const InterpState& s, uint32_t key, const Matrix& m,
                     const Matrix* prev, bool excluded) {
    std::string prev_text = "None", out_text = "None", axis_text = "None";
    if (prev) {
        const MatrixSimilarity sim = matrix_similarity(*prev, m);
        prev_text = fmt::format("Some(({}, ({})))", float_list({(*prev)[12], (*prev)[13], (*prev)[14]}),
                                float_list({sim.cos, sim.move}));
        if (!excluded) {
            const Matrix b = interp_blend_matrix(*prev, m, s.alpha);
            out_text = fmt::format("Some(({}))", float_list({b[12], b[13], b[14]}));
            axis_text = fmt::format("Some([{}])", float_list({b[0], b[1], b[2]}));
        }
    }
    fmt::print("draw f{} a={:.2f} step={} caller={:#x} fig={:#x} m=({:.2f},{:.2f},{:.2f}) prev={} out={} axis0={}\n",
               current_frame(machine), s.alpha, s.in_step, s.draw_caller, key, m[12], m[13], m[14], prev_text,
               out_text, axis_text);
}

void anim_hook(InterpState& s, Cpu& cpu, const AnimHook& hook) {
    if (cpu.r[14] != hook.caller) return;
    const uint64_t key = (uint64_t{hook.addr} << 32) | cpu.r[hook.object_reg];
    const float v = std::bit_cast<float>(cpu.r[1]);
    // The game's own value is stored, not the blend, so the next step compares real values.
    if (s.in_step) s.cur_anim[key] = v;
    const auto prev = s.prev_anim.find(key);
    if (prev == s.prev_anim.end()) return;
    const float p = prev->second;
    // Small forward moves alone are blended: from 3 to 4 at alpha 0.25 gives 3.25. A restart from
    // 20 to 1 or a leap from 3 to 6 passes through unchanged.
    if (v > p && v - p <= kAnimStepLimit) {
        cpu.r[1] = std::bit_cast<uint32_t>(p + (v - p) * s.alpha);
        ++s.blended_anim;
    }
}

void camera_hook(InterpState& s, Machine& machine, Cpu& cpu) {
    // The extra-pass test keeps the already blended matrix that interp_rerun_camera passes in from
    // being recorded as the step's camera or blended again.
    if (cpu.r[2] == 0 || cpu.r[14] != INTERP_CAMERA_CALLER || extra_pass()) return;
    const Matrix m = read_guest_matrix(machine.mem, cpu.r[2]);
    s.cur_camera = m;
    // r2 is not kept because the re-run passes the scratch block in its place.
    s.camera_regs = std::array<uint32_t, 2>{cpu.r[0], cpu.r[1]};
    if (!s.prev_camera || s.alpha == 1.0f || !blend_allowed(matrix_similarity(*s.prev_camera, m))) return;
    // The blend goes to slot 0 and r2 is pointed there, which leaves the game's own camera matrix
    // untouched.
    write_guest_matrix(machine.mem, s.scratch_base, interp_blend_matrix(*s.prev_camera, m, s.alpha));
    cpu.r[2] = s.scratch_base;
    ++s.blended_camera_frames;
}

void model_hook(InterpState& s, Machine& machine, Cpu& cpu) {
    const uint32_t at = cpu.r[2];
    if (at == 0) return;
    const uint32_t key = cpu.r[1];
    const Matrix m = read_guest_matrix(machine.mem, at);
    if (s.in_step) s.cur_models[key].push_back(m);

    const Matrix* prev = nullptr;
    // Draws sharing a key are paired by position: the previous matrix with the smallest move to
    // this one is taken, whatever the drawing order.
    if (const auto found = s.prev_models.find(key); found != s.prev_models.end() && !found->second.empty())
        prev = &nearest_matrix(found->second, m);
    const bool excluded = excluded_caller(s.draw_caller);

    if (const std::optional<FrameRange> range = draws_range()) {
        const uint64_t frame = current_frame(machine);
        if (frame >= range->first && frame <= range->last) print_draw_line(machine, s, key, m, prev, excluded);
    }

    // The null test must come first, as the similarity test dereferences prev.
    if (!prev || excluded || !blend_allowed(matrix_similarity(*prev, m))) {
        ++s.unblended_draws;
        return;
    }
    const Matrix blended = interp_blend_matrix(*prev, m, s.alpha);
    // Overwriting in place is harmless to the record, since m was copied out and stored above.
    if (on_stack(cpu.r[13], at)) {
        write_guest_matrix(machine.mem, at, blended);
    } else {
        // The game's own matrix stays; the draw reads the blend from the ring.
        const uint32_t i = s.scratch_index + 1;
        // Index 0 gives i = 1 and the slot at base + 64; index 4095 gives i = 4096, the last slot,
        // and the index returns to 0. Slot 0 is never reached, so the camera blend survives.
        const uint32_t slot = s.scratch_base + 64 * i;
        s.scratch_index = i % kRingSlots;
        write_guest_matrix(machine.mem, slot, blended);
        cpu.r[2] = slot;
    }
    ++s.blended_draws;
}

std::string matrix_text(const Matrix& m) {
    std::string text = "[";
    for (size_t i = 0; i < m.size(); ++i) text += fmt::format("{}{:.3f}", i ? ", " : "", m[i]);
    return text + "]";
}

}  // namespace

uint8_t interp_mode_from(const char* value, uint32_t in_between_count) {
    // "0" turns blending off even with in-between frames, "7" is returned as it is and lowered to
    // predict by interp_init_mode, and "300" does not fit the byte and falls to the default.
    if (value)
        if (std::optional<uint32_t> n = parse_u32(value); n && *n <= 0xFF) return static_cast<uint8_t>(*n);
    return in_between_count != 0 ? INTERP_DELAY : INTERP_OFF;
}

uint8_t interp_mode_from_env() { return interp_mode_from(std::getenv("QVX_INTERP"), extra_render_count()); }

std::vector<uint32_t> interp_init(Machine& machine) { return interp_init_mode(machine, interp_mode_from_env()); }

std::vector<uint32_t> interp_init_mode(Machine& machine, uint8_t mode) {
    std::lock_guard lock(g_lock);
    g_state.reset();
    // With no state the hooks and step functions return at once, and the empty list asks for no
    // hooks.
    if (mode == INTERP_OFF) return {};
    InterpState s;
    s.scratch_base = heap_alloc(machine, INTERP_SCRATCH_BYTES);
    s.mode = std::min(mode, INTERP_PREDICT);
    g_state = std::move(s);
    add_run_note(machine.app,
        fmt::format("interp: blending on ({})", g_state->mode == INTERP_DELAY ? "delay" : "predict"));
    return {INTERP_CAMERA,  INTERP_MODEL_DRAW,    INTERP_ANIM_C,       INTERP_ANIM_A,
            INTERP_ANIM_B, INTERP_DRAW_CALLER_A, INTERP_DRAW_CALLER_B};
}

// Dispatches by entry address with the lock held throughout, so the handlers below must not call
// guest code: a nested hook would lock the same non-recursive mutex.
void interp_hook(Machine& machine, Cpu& cpu, uint32_t addr) {
    std::lock_guard lock(g_lock);
    if (!g_state) return;
    InterpState& s = *g_state;
    if (addr == INTERP_DRAW_CALLER_A || addr == INTERP_DRAW_CALLER_B) {
        s.draw_caller = cpu.r[14];
        return;
    }
    for (const AnimHook& hook : kAnimHooks)
        if (addr == hook.addr) return anim_hook(s, cpu, hook);
    if (addr == INTERP_CAMERA) return camera_hook(s, machine, cpu);
    if (addr == INTERP_MODEL_DRAW) return model_hook(s, machine, cpu);
}

void interp_begin_frame() {
    std::lock_guard lock(g_lock);
    if (!g_state) return;
    InterpState& s = *g_state;
    // Copied rather than moved, so a step that sets no camera compares the last one with itself.
    s.prev_camera = s.cur_camera;
    // A step that drew no figure keeps the older reference.
    if (!s.cur_models.empty()) {
        // Models and animation values move together so both references come from the same step.
        s.prev_models = std::move(s.cur_models);
        // A moved-from map has an unspecified content, so it is cleared before the new step
        // records into it.
        s.cur_models.clear();
        s.prev_anim = std::move(s.cur_anim);
        s.cur_anim.clear();
    }
    s.alpha = s.mode == INTERP_DELAY ? 0.0f : 1.0f;
    s.in_step = true;
    // Without a camera call in this step, interp_rerun_camera then finds no registers and does
    // nothing.
    s.camera_regs.reset();
}

void interp_set_subframe(uint32_t i, uint32_t n) {
    std::lock_guard lock(g_lock);
    if (!g_state) return;
    InterpState& s = *g_state;
    // With n = 3, frames 1 to 3 get 0.25, 0.5 and 0.75; predict mode adds 1, giving 1.25, 1.5 and
    // 1.75. The added 1 in the divisor also keeps n = 0 from dividing by zero.
    s.alpha = static_cast<float>(i) / (static_cast<float>(n) + 1.0f);
    if (s.mode != INTERP_DELAY) s.alpha += 1.0f;
}

void interp_rerun_camera(Machine& machine, Cpu& cpu) {
    std::unique_lock lock(g_lock);
    if (!g_state) return;
    InterpState& s = *g_state;
    // After a cut interp_end_frame has made both cameras equal, so this test passes and the blend
    // is the new view.
    if (!s.camera_regs || !s.prev_camera || !s.cur_camera ||
        !blend_allowed(matrix_similarity(*s.prev_camera, *s.cur_camera)))
        return;
    write_guest_matrix(machine.mem, s.scratch_base, interp_blend_matrix(*s.prev_camera, *s.cur_camera, s.alpha));
    ++s.blended_camera_frames;
    // Copied while the lock is held, because the state may not be read after the unlock.
    const std::array<uint32_t, 2> regs = *s.camera_regs;
    const uint32_t scratch = s.scratch_base;
    // The camera function's entry hook takes the lock again.
    lock.unlock();
    call_guest(cpu, INTERP_CAMERA, {regs[0], regs[1], scratch});
}

void interp_end_frame() {
    std::lock_guard lock(g_lock);
    if (!g_state) return;
    InterpState& s = *g_state;
    // Closes recording before the in-between frames, even when the camera checks below return
    // early.
    s.in_step = false;
    if (!s.prev_camera || !s.cur_camera) return;
    const MatrixSimilarity sim = matrix_similarity(*s.prev_camera, *s.cur_camera);
    if (std::getenv("QVX_INTERP_LOG"))
        fmt::print("interp step: moved {:.3f} cos {:.5f} m={}\n", sim.move, sim.cos, matrix_text(*s.cur_camera));
    // After a cut the in-between frames show the new view unblended.
    if (!blend_allowed(sim)) {
        // Only the camera reference is replaced; each model draw is still judged by its own
        // similarity.
        s.prev_camera = s.cur_camera;
        ++s.cuts;
    }
}

std::optional<std::string> interp_stats() {
    std::lock_guard lock(g_lock);
    if (!g_state) return std::nullopt;
    const InterpState& s = *g_state;
    return fmt::format(
        "interp: {} frames with a blended camera ({} cuts not blended); model draws {} blended, {} not; {} "
        "animation frames blended",
        s.blended_camera_frames, s.cuts, s.blended_draws, s.unblended_draws, s.blended_anim);
}

std::optional<FrameRange> parse_frame_range(const char* value) {
    if (!value) return std::nullopt;
    const std::string_view text(value);
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<uint64_t> first = parse_u64(text.substr(0, dash));
    const std::optional<uint64_t> last = parse_u64(text.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    // The order of the ends is not checked: "10-20" covers eleven frames, while "20-10" parses but
    // matches none.
    return FrameRange{*first, *last};
}

}  // namespace qvx
