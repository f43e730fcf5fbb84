/* Hand-written functions in the form recompile writes, at the guest
 * addresses the host hooks, for the hook, coverage and render-diff tests.
 * Every hooked function leaves 0x600D in r0 when its body runs, so a test
 * sees whether the hook let it run. */
#include "rc_cpu.h"

#define BODY_RAN 0x600Du
/* Words the draw routine changes, in the game image's range and in the heap. */
#define SKIPPED_COUNTER 0x300000u

void rc_f_00001000(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00012304(Cpu *c);
void rc_f_0001a348(Cpu *c);
void rc_f_000282b4(Cpu *c);
void rc_f_0002844c(Cpu *c);
void rc_f_0002f184(Cpu *c);
void rc_f_0006d728(Cpu *c);
void rc_f_00089a4c(Cpu *c);
void rc_f_0008ffb4(Cpu *c);
void rc_f_000966ac(Cpu *c);
void rc_f_0009c9bc(Cpu *c);
void rc_f_0009ca48(Cpu *c);
void rc_f_0009d460(Cpu *c);
void rc_f_0014f350(Cpu *c);
void rc_f_001599ac(Cpu *c);
void rc_f_0015e2f4(Cpu *c);
void rc_f_0015eb20(Cpu *c);
void rc_f_00172d20(Cpu *c);
void rc_f_00400000(Cpu *c);

/* r0 = r0 + r1 */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
  c->r[0] = c->r[0] + c->r[1];
  return;
}

/* r0 = 3 * r0 */
void rc_f_00001100(Cpu *c) {
  RC_ENTER(0x1100u);
  c->r[0] = 3u * c->r[0];
  return;
}

#define HOOKED(name, addr)          \
  void name(Cpu *c) {               \
    RC_ENTER(addr);                 \
    c->r[0] = BODY_RAN;             \
    return;                         \
  }

HOOKED(rc_f_00012304, 0x12304u)
HOOKED(rc_f_000282b4, 0x282B4u)
HOOKED(rc_f_0002844c, 0x2844Cu)
HOOKED(rc_f_0002f184, 0x2F184u)
HOOKED(rc_f_00089a4c, 0x89A4Cu)
HOOKED(rc_f_0008ffb4, 0x8FFB4u)
HOOKED(rc_f_000966ac, 0x966ACu)
HOOKED(rc_f_0009c9bc, 0x9C9BCu)
HOOKED(rc_f_0009ca48, 0x9CA48u)
HOOKED(rc_f_0009d460, 0x9D460u)
HOOKED(rc_f_0014f350, 0x14F350u)
HOOKED(rc_f_001599ac, 0x1599ACu)
HOOKED(rc_f_0015e2f4, 0x15E2F4u)
HOOKED(rc_f_0015eb20, 0x15EB20u)
HOOKED(rc_f_00172d20, 0x172D20u)
HOOKED(rc_f_00400000, 0x400000u)

/* Skipped in extra passes: counts its runs at SKIPPED_COUNTER. */
void rc_f_0006d728(Cpu *c) {
  RC_ENTER(0x6D728u);
  rc_wr32(c, SKIPPED_COUNTER, rc_rd32(c, SKIPPED_COUNTER) + 1u);
  c->r[0] = BODY_RAN;
  return;
}

/* The draw routine, r0 = this: calls the skipped function and the
 * patch-byte function on this, then changes words of both regions: two
 * words 0x44 apart (one range), one 0x44 past that range's end (a range of
 * its own), the last word of the image's range, the first word of the heap
 * and the word at this. */
void rc_f_0001a348(Cpu *c) {
  RC_ENTER(0x1A348u);
  uint32_t self = c->r[0];
  c->r[4] = self;
  { c->r[14] = 0x1A350u; rc_f_0006d728(c); RC_AFTER_CALL(); }
  { c->r[0] = c->r[4]; c->r[14] = 0x1A358u; rc_f_0009d460(c); RC_AFTER_CALL(); }
  rc_wr32(c, 0x200000u, rc_rd32(c, 0x200000u) + 1u);
  rc_wr32(c, 0x200044u, rc_rd32(c, 0x200044u) + 1u);
  rc_wr32(c, 0x20008Cu, rc_rd32(c, 0x20008Cu) + 1u);
  rc_wr32(c, 0x3FFFFCu, rc_rd32(c, 0x3FFFFCu) + 1u);
  rc_wr32(c, 0x40000000u, rc_rd32(c, 0x40000000u) + 1u);
  rc_wr32(c, c->r[4], rc_rd32(c, c->r[4]) + c->r[1] + c->r[2]);
  c->r[0] = BODY_RAN;
  return;
}
