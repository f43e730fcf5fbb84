// Frame interpolation between game steps.
//
// Hooks at the entry of seven game functions record the camera, the model
// matrix of every drawn figure and the animation-frame values of each game
// step, and while drawing replace them by a blend of the previous and the
// current step with the factor alpha. The run loop moves alpha: in delay
// mode a step's own frame shows the previous step (alpha 0) and the
// in-between frames move towards the current one; in predict mode the
// step's own frame shows the current step (alpha 1) and the in-between
// frames extrapolate past it.
//
// The run loop's order, for every firing of the game's onTick timer:
//
//   interp_begin_frame();               just before the timer's target runs
//   ... the game step draws its frame ...
//   interp_end_frame();                 after it (and the render diff) returns
//   for each in-between frame i of n that is shown:
//     interp_set_subframe(i, n);
//     when the draw routine's call was recorded (recorded_render_call):
//       set_extra_pass(true);
//       interp_rerun_camera(machine, cpu);
//       ... re-run the draw routine with the recorded r0, r1, r2 ...
//       set_extra_pass(false);
//
// and interp_init once before its first pass, with set_hook_flag on every
// address it returns. All state sits behind one process-wide lock, which is
// never held while guest code runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// 16 floats in column-major order: elements 0 to 2 the first axis, 4 to 6
// the second, 8 to 10 the third, 12 to 14 the translation.
using Matrix = std::array<float, 16>;

// Mode byte: 0 off, 1 delay, 2 (or more) predict.
inline constexpr uint8_t INTERP_OFF = 0;
inline constexpr uint8_t INTERP_DELAY = 1;
inline constexpr uint8_t INTERP_PREDICT = 2;

// The interpolated functions of the game.
inline constexpr uint32_t INTERP_CAMERA = 0x15E2F4;       // camera set-up, r2 = the camera matrix
inline constexpr uint32_t INTERP_MODEL_DRAW = 0x15EB20;   // r1 = figure key, r2 = the model matrix
inline constexpr uint32_t INTERP_ANIM_A = 0x14F350;       // animation frames: object r0, value r1
inline constexpr uint32_t INTERP_ANIM_B = 0x1599AC;       // object r5, value r1
inline constexpr uint32_t INTERP_ANIM_C = 0x172D20;       // object r0, value r1
inline constexpr uint32_t INTERP_DRAW_CALLER_A = 0x9C9BC;  // their return address is the draw caller
inline constexpr uint32_t INTERP_DRAW_CALLER_B = 0x9CA48;
// The one caller of the camera set-up whose camera is the step's view.
inline constexpr uint32_t INTERP_CAMERA_CALLER = 0x15940;
// Bytes of the guest scratch block: slot 0 the blended camera, slots 1 to
// 4096 the ring of blended model matrices.
inline constexpr uint32_t INTERP_SCRATCH_BYTES = 4097 * 64;

// The mode of QVX_INTERP, value being the variable (null when unset): an
// unsigned 8-bit decimal with an optional leading '+'; anything else counts
// as unset, which means delay when the run loop shows in-between frames
// (in_between_count not 0) and off otherwise.
uint8_t interp_mode_from(const char* value, uint32_t in_between_count);
// The same on this process's QVX_INTERP and in-between count.
uint8_t interp_mode_from_env();

// Sets up interpolation in the mode of the environment once, before the run
// loop's first pass; the guest functions whose entry it needs hooked (none
// when interpolation is off).
std::vector<uint32_t> interp_init(Machine& machine);
// interp_init with the mode given; any earlier state is dropped first.
std::vector<uint32_t> interp_init_mode(Machine& machine, uint8_t mode);

// The hook at the entry of one of the interpolated functions, in ordinary
// and extra render passes alike; may rewrite r1 or r2, the matrix at r2 on
// the guest stack, and the scratch block.
void interp_hook(Machine& machine, Cpu& cpu, uint32_t addr);

// The step cycle; each does nothing while interpolation is off.
void interp_begin_frame();
void interp_set_subframe(uint32_t i, uint32_t n);
// Re-runs the game's camera set-up with the blended camera of the current
// alpha before an in-between frame's draw; r0 to r3, r12 and lr come back
// as they were. Stops the program with "game code not loaded" without a
// game library.
void interp_rerun_camera(Machine& machine, Cpu& cpu);
void interp_end_frame();

// The one-line summary of the interpolation counters, or none when
// interpolation is off.
std::optional<std::string> interp_stats();

// The matrices.

struct MatrixSimilarity {
    float cos = 1;   // the smallest cosine between corresponding axes, at most 1
    float move = 0;  // the distance between the translations
};
MatrixSimilarity matrix_similarity(const Matrix& a, const Matrix& b);
// Close enough to blend: cos >= 0.9 and move <= 50; otherwise a cut.
bool blend_allowed(const MatrixSimilarity& similarity);
// The blend of previous and current at t (past 1 extrapolates): lerped axis
// lengths on re-orthogonalised axes, the third axis on the side of the
// lerped third axis, everything else lerped.
Matrix interp_blend_matrix(const Matrix& previous, const Matrix& current, float t);
// The entry with the smallest move to m, the earliest on a tie; list must
// not be empty.
const Matrix& nearest_matrix(const std::vector<Matrix>& list, const Matrix& m);

// Element i at address + 4i, addresses wrapping at 2^32.
Matrix read_guest_matrix(const uint8_t* mem, uint32_t addr);
void write_guest_matrix(uint8_t* mem, uint32_t addr, const Matrix& m);

// The QVX_INTERP_DRAWS frame range "A-B" (each side a decimal with an
// optional '+'), inclusive; none for anything else.
struct FrameRange {
    uint64_t first = 0, last = 0;
    bool operator==(const FrameRange&) const = default;
};
std::optional<FrameRange> parse_frame_range(const char* value);

}  // namespace qvx
