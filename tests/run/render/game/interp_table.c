#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00001000(Cpu *c);
void rc_f_0001a348(Cpu *c);
void rc_f_0009c9bc(Cpu *c);
void rc_f_0014f350(Cpu *c);
void rc_f_0015e2f4(Cpu *c);
void rc_f_0015eb20(Cpu *c);
const RcEntry rc_table[] = {
  {0x1000u, rc_f_00001000},
  {0x1A348u, rc_f_0001a348},
  {0x9C9BCu, rc_f_0009c9bc},
  {0x14F350u, rc_f_0014f350},
  {0x15E2F4u, rc_f_0015e2f4},
  {0x15EB20u, rc_f_0015eb20},
};
/* Kept by hand: must equal the number of rows above. */
const uint32_t rc_table_len = 6;
