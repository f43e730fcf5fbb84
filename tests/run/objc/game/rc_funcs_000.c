/* Hand-written game methods in the form recompile writes, for the dispatch
 * tests: each leaves a trace in guest memory the test reads back. */
#include "rc_cpu.h"

void rc_f_00001000(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00001200(Cpu *c);
void rc_f_00001300(Cpu *c);

#define TRACE_COUNT 0x9000u
#define TRACE_WORDS 0x9004u

static void trace(Cpu *c, uint32_t value) {
  uint32_t n;
  memcpy(&n, c->mem + TRACE_COUNT, 4);
  memcpy(c->mem + TRACE_WORDS + 4u * n, &value, 4);
  n += 1u;
  memcpy(c->mem + TRACE_COUNT, &n, 4);
}

/* Traces its receiver and selector; answers the receiver, r1 = 0xAAAA. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
  trace(c, c->r[0]);
  trace(c, c->r[1]);
  c->r[1] = 0xAAAAu;
  return;
}

/* Answers its two arguments' sum (r2 + r3) with 0x1100 in r1. */
void rc_f_00001100(Cpu *c) {
  RC_ENTER(0x1100u);
  c->r[0] = c->r[2] + c->r[3];
  c->r[1] = 0x1100u;
  return;
}

/* Answers the receiver plus 0x10 (a "copy" that is another object). */
void rc_f_00001200(Cpu *c) {
  RC_ENTER(0x1200u);
  c->r[0] = c->r[0] + 0x10u;
  return;
}

/* Traces its receiver and stops the guest (a +initialize that traps). */
void rc_f_00001300(Cpu *c) {
  RC_ENTER(0x1300u);
  trace(c, c->r[0]);
  rc_trap(c, 0x1300u, 2u);
  return;
}
