/* A stand-in game for the reload action, in the form recompile writes: the
 * game's shake hook, which only records its object, and two methods a
 * virtual table can name. Each method counts its calls in the object it
 * gets in r0 and leaves scratch registers changed, as real code does.
 *
 * The object (r0):
 *   +0   its virtual table; slot 12 (+48) is the shake method
 *   +8   u32 calls of the shake method
 *   +12  u32 calls of the base class's pure-virtual stand-in */
#include "rc_cpu.h"

void rc_f_00012304(Cpu *c);
void rc_f_00005000(Cpu *c);
void rc_f_00006000(Cpu *c);

/* The game's shake hook: the host records r0 at its entry. */
void rc_f_00012304(Cpu *c) { RC_ENTER(0x12304u); }

/* The shake method of the live object. */
void rc_f_00005000(Cpu *c) {
  RC_ENTER(0x5000u);
  rc_wr32(c, c->r[0] + 8, rc_rd32(c, c->r[0] + 8) + 1u);
  c->r[0] = 0xDEAD0000u;
  c->r[1] = 0xDEAD0001u;
  c->r[12] = 0xDEAD000Cu;
}

/* What a destructor leaves in slot 12: the base class's abort. */
void rc_f_00006000(Cpu *c) {
  RC_ENTER(0x6000u);
  rc_wr32(c, c->r[0] + 12, rc_rd32(c, c->r[0] + 12) + 1u);
}
