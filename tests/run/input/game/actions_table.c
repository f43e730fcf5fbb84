/*
 * Maps routine addresses to their C functions, in ascending address order.
 */
#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00005000(Cpu *c);
void rc_f_00006000(Cpu *c);
void rc_f_00012304(Cpu *c);
const RcEntry rc_table[] = {
  {0x5000u, rc_f_00005000},
  {0x6000u, rc_f_00006000},
  {0x12304u, rc_f_00012304},
};
/* Equals the row count of rc_table; change both together. */
const uint32_t rc_table_len = 3;
