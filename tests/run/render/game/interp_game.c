/* A stand-in game for frame interpolation, in the form recompile writes:
 * one figure that the step moves a fixed distance, a camera turned by the
 * test, an animation value, and functions at the guest addresses that the
 * interpolation hooks. The draw routine logs what each drawn frame shows,
 * so a test reads back what the player would have seen.
 *
 * The world object (r0 of the step and of the draw routine):
 *   +0   float figure x, moved by FIGURE_STEP each step
 *   +4   float camera yaw in degrees, set by the test
 *   +8   u32   frames drawn
 *   +12  float animation value, advanced by ANIM_STEP each step
 *   +64  the camera matrix the step builds
 *   +128 the view matrix the camera set-up installed
 *   +256 the log, 16 bytes a drawn frame: figure x, view elements 0 and 2,
 *        the animation value the draw received */
#include <math.h>

#include "rc_cpu.h"

#define FIGURE_STEP 10.0f
#define ANIM_STEP 1.0f
#define FIGURE_KEY 0x51u
#define CAMERA_MATRIX 64u
#define VIEW_MATRIX 128u
#define DRAW_LOG 256u
#define CAMERA_CALLER 0x15940u   /* the camera set-up's own caller */
#define ANIM_CALLER 0x9C6A0u     /* the animation hook's caller */
#define DRAW_CALLER 0x9D000u     /* outside the excluded callers */

void rc_f_00001000(Cpu *c);
void rc_f_0001a348(Cpu *c);
void rc_f_0009c9bc(Cpu *c);
void rc_f_0014f350(Cpu *c);
void rc_f_0015e2f4(Cpu *c);
void rc_f_0015eb20(Cpu *c);

static float rdf(Cpu *c, uint32_t a) {
  uint32_t w = rc_rd32(c, a);
  float f;
  memcpy(&f, &w, 4);
  return f;
}
static void wrf(Cpu *c, uint32_t a, float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  rc_wr32(c, a, w);
}
static void write_matrix(Cpu *c, uint32_t a, const float *m) {
  for (uint32_t i = 0; i < 16; i++) wrf(c, a + 4 * i, m[i]);
}

/* The step, r0 = the world: moves the figure and the animation, builds the
 * camera of the yaw and sets it up, then draws. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
  uint32_t world = c->r[0], saved_r4 = c->r[4], saved_lr = c->r[14];
  c->r[4] = world;
  wrf(c, world, rdf(c, world) + FIGURE_STEP);
  wrf(c, world + 12, rdf(c, world + 12) + ANIM_STEP);
  float yaw = rdf(c, world + 4) * 3.14159265358979f / 180.0f;
  float cam[16] = {cosf(yaw), 0, -sinf(yaw), 0, 0, 1, 0, 0, sinf(yaw), 0, cosf(yaw), 0, 0, 0, -20, 1};
  write_matrix(c, world + CAMERA_MATRIX, cam);
  c->r[0] = world;
  c->r[1] = 0xCA;
  c->r[2] = world + CAMERA_MATRIX;
  c->r[14] = CAMERA_CALLER;
  rc_f_0015e2f4(c);
  RC_AFTER_CALL();
  c->r[0] = c->r[4];
  c->r[1] = 7;
  c->r[2] = 9;
  c->r[14] = 0x1020u;
  rc_f_0001a348(c);
  RC_AFTER_CALL();
  c->r[4] = saved_r4;
  c->r[14] = saved_lr;
}

/* The draw routine, r0 = the world: the animation frame, the figure's
 * model matrix on the stack through the draw caller, then the frame's log
 * entry. */
void rc_f_0001a348(Cpu *c) {
  RC_ENTER(0x1A348u);
  uint32_t world = c->r[0], saved_r4 = c->r[4], saved_lr = c->r[14];
  c->r[4] = world;
  uint32_t entry = world + DRAW_LOG + 16u * rc_rd32(c, world + 8);

  c->r[0] = world;
  c->r[1] = rc_rd32(c, world + 12);
  c->r[14] = ANIM_CALLER;
  rc_f_0014f350(c);
  RC_AFTER_CALL();
  wrf(c, entry + 12, rdf(c, world + 12 + 0x1000));  /* what the animation received */

  c->r[13] -= 64;
  float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, rdf(c, c->r[4]), 0, 0, 1};
  write_matrix(c, c->r[13], model);
  c->r[2] = c->r[13];
  c->r[14] = DRAW_CALLER;
  rc_f_0009c9bc(c);
  RC_AFTER_CALL();
  c->r[13] += 64;

  world = c->r[4];
  entry = world + DRAW_LOG + 16u * rc_rd32(c, world + 8);
  wrf(c, entry + 4, rdf(c, world + VIEW_MATRIX));
  wrf(c, entry + 8, rdf(c, world + VIEW_MATRIX + 8));
  rc_wr32(c, world + 8, rc_rd32(c, world + 8) + 1u);
  c->r[4] = saved_r4;
  c->r[14] = saved_lr;
}

/* The draw caller, r2 = the model matrix: draws the figure. */
void rc_f_0009c9bc(Cpu *c) {
  RC_ENTER(0x9C9BCu);
  uint32_t saved_lr = c->r[14];
  c->r[1] = FIGURE_KEY;
  c->r[14] = 0x9C9C8u;
  rc_f_0015eb20(c);
  RC_AFTER_CALL();
  c->r[14] = saved_lr;
}

/* The animation frame, r0 = the object, r1 = the frame value: keeps the
 * value it got beside the world's own. */
void rc_f_0014f350(Cpu *c) {
  RC_ENTER(0x14F350u);
  rc_wr32(c, c->r[0] + 12 + 0x1000, c->r[1]);
}

/* The camera set-up, r2 = the camera matrix: installs it as the view and,
 * as real code does, leaves its scratch registers changed. */
void rc_f_0015e2f4(Cpu *c) {
  RC_ENTER(0x15E2F4u);
  uint32_t world = c->r[0];
  for (uint32_t i = 0; i < 16; i++) rc_wr32(c, world + VIEW_MATRIX + 4 * i, rc_rd32(c, c->r[2] + 4 * i));
  c->r[0] = 0xDEAD0000u;
  c->r[1] = 0xDEAD0001u;
  c->r[2] = 0xDEAD0002u;
  c->r[3] = 0xDEAD0003u;
  c->r[12] = 0xDEAD000Cu;
  c->r[14] = 0xDEAD000Eu;
}

/* The model draw, r2 = the model matrix: logs the figure's position. */
void rc_f_0015eb20(Cpu *c) {
  RC_ENTER(0x15EB20u);
  /* r4 still holds the world: the draw routine's own register. */
  uint32_t world = c->r[4];
  uint32_t entry = world + DRAW_LOG + 16u * rc_rd32(c, world + 8);
  wrf(c, entry, rdf(c, c->r[2] + 48));
}
