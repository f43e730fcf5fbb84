/* Hand-written functions in the form recompile writes, for the host tests:
 * plain arithmetic, a callee that clobbers the caller-saved registers, calls
 * through an import stub and to a computed address, and a stop. */
#include "rc_cpu.h"

void rc_f_00001000(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00002100(Cpu *c);
void rc_f_00002200(Cpu *c);
void rc_f_00002300(Cpu *c);
void rc_f_00004000(Cpu *c);

/* r0 = r0 + r1 */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
  c->r[0] = c->r[0] + c->r[1];
  return;
}

/* r0 = 2 * r0 + r1, and every other argument and scratch register changed */
void rc_f_00001100(Cpu *c) {
  RC_ENTER(0x1100u);
  c->r[0] = 2u * c->r[0] + c->r[1];
  c->r[1] = 0x11u;
  c->r[2] = 0x22u;
  c->r[3] = 0x33u;
  c->r[12] = 0xCCu;
  c->r[14] = 0xEEu;
  return;
}

/* one call through the import stub in r3, then r0 + 1 */
void rc_f_00002000(Cpu *c) {
  RC_ENTER(0x2000u);
  { uint32_t stub = c->r[3]; c->r[14] = 0x2004u; rc_import(c, stub, 0u); RC_AFTER_CALL(); }
  c->r[0] = c->r[0] + 1u;
  return;
}

/* (entered as Thumb) two calls through the stub in r3, then r0 + 1 */
void rc_f_00002100(Cpu *c) {
  RC_ENTER(0x2100u);
  { uint32_t stub = c->r[3]; c->r[4] = stub; c->r[14] = 0x2105u; rc_import(c, stub, 0u); RC_AFTER_CALL(); }
  { c->r[14] = 0x2109u; rc_import(c, c->r[4], 0u); RC_AFTER_CALL(); }
  c->r[0] = c->r[0] + 1u;
  return;
}

/* a call to the computed address in r0; r5 = 0x55 shows that it came back */
void rc_f_00002200(Cpu *c) {
  RC_ENTER(0x2200u);
  { uint32_t t = c->r[0]; c->r[14] = 0x2204u; rc_call(c, t); RC_AFTER_CALL(); }
  c->r[5] = 0x55u;
  return;
}

/* stops at r0 with reason r1 */
void rc_f_00002300(Cpu *c) {
  RC_ENTER(0x2300u);
  rc_trap(c, c->r[0], c->r[1]);
  return;
}

/* an export of another image */
void rc_f_00004000(Cpu *c) {
  RC_ENTER(0x4000u);
  c->r[0] = 0x4000u;
  return;
}
