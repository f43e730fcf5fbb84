/* Hand-written guest functions in the form recompile writes, for the C
 * library tests: comparators that log each call, a pthread_once routine
 * that calls pthread_once again, and a comparator that sorts another array
 * with qsort first. The OS functions they call are reached through fake
 * addresses the test stores in guest memory. */
#include "rc_cpu.h"

#include "callbacks.h"

typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;

void rc_f_00010000(Cpu *c);
void rc_f_00010100(Cpu *c);
void rc_f_00010200(Cpu *c);
void rc_f_00010300(Cpu *c);
void rc_f_00010400(Cpu *c);
void rc_f_00010500(Cpu *c);

/* One log entry: r0 to r3 as the callee sees them. */
static void log_call(Cpu *c) {
  uint32_t n = rc_rd32(c, CB_LOG_COUNT);
  uint32_t at = CB_LOG_ENTRIES + n * 16u;
  rc_wr32(c, at, c->r[0]);
  rc_wr32(c, at + 4u, c->r[1]);
  rc_wr32(c, at + 8u, c->r[2]);
  rc_wr32(c, at + 12u, c->r[3]);
  rc_wr32(c, CB_LOG_COUNT, n + 1u);
}

static int32_t order_i32(Cpu *c, uint32_t x, uint32_t y) {
  int32_t a = (int32_t)rc_rd32(c, x), b = (int32_t)rc_rd32(c, y);
  return (a > b) - (a < b);
}

/* Signed 32-bit elements in order; clobbers the scratch registers. */
void rc_f_00010000(Cpu *c) {
  RC_ENTER(0x10000u);
  log_call(c);
  c->r[0] = (uint32_t)order_i32(c, c->r[0], c->r[1]);
  c->r[1] = c->r[2] = c->r[3] = c->r[12] = 0xBADu;
  c->r[14] = 0xBADu;
}

/* Elements ordered by their first byte alone. */
void rc_f_00010100(Cpu *c) {
  RC_ENTER(0x10100u);
  log_call(c);
  c->r[0] = (uint32_t)((int32_t)rc_rd8(c, c->r[0]) - (int32_t)rc_rd8(c, c->r[1]));
}

/* Everything is equal. */
void rc_f_00010200(Cpu *c) {
  RC_ENTER(0x10200u);
  log_call(c);
  c->r[0] = 0;
}

/* The first call sorts the array at CB_INNER_ARRAY with qsort, then every
 * call compares as 0x10000 does. */
void rc_f_00010300(Cpu *c) {
  uint32_t x = c->r[0], y = c->r[1];
  RC_ENTER(0x10300u);
  log_call(c);
  if (rc_rd32(c, CB_INNER_PENDING) != 0) {
    rc_wr32(c, CB_INNER_PENDING, 0);
    c->r[0] = CB_INNER_ARRAY;
    c->r[1] = rc_rd32(c, CB_INNER_COUNT);
    c->r[2] = 4;
    c->r[3] = 0x10000u;
    c->r[14] = 0x10304u;
    rc_call(c, rc_rd32(c, CB_QSORT_ADDRESS));
    RC_AFTER_CALL();
  }
  c->r[0] = (uint32_t)order_i32(c, x, y);
}

/* pthread_once routine: counts its runs, then calls pthread_once with the
 * same control word and itself. */
void rc_f_00010400(Cpu *c) {
  RC_ENTER(0x10400u);
  rc_wr32(c, CB_ONCE_RUNS, rc_rd32(c, CB_ONCE_RUNS) + 1u);
  c->r[0] = rc_rd32(c, CB_ONCE_CONTROL);
  c->r[1] = 0x10400u;
  c->r[14] = 0x10404u;
  rc_call(c, rc_rd32(c, CB_ONCE_ADDRESS));
  RC_AFTER_CALL();
}

/* No consistent order: negative and positive by turns. */
void rc_f_00010500(Cpu *c) {
  uint32_t n;
  RC_ENTER(0x10500u);
  n = rc_rd32(c, CB_LOG_COUNT);
  rc_wr32(c, CB_LOG_COUNT, n + 1u);
  c->r[0] = (n * 7u) % 3u == 0 ? 0xFFFFFFFFu : 1u;
}

const RcEntry rc_table[] = {
  {0x10000u, rc_f_00010000},
  {0x10100u, rc_f_00010100},
  {0x10200u, rc_f_00010200},
  {0x10300u, rc_f_00010300},
  {0x10400u, rc_f_00010400},
  {0x10500u, rc_f_00010500},
};
const uint32_t rc_table_len = 6;
