/*
 * Maps each guest address to the C function that stands for it, in ascending address order, with
 * the entry count.
 */
#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00001000(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00001200(Cpu *c);
void rc_f_00001300(Cpu *c);
const RcEntry rc_table[] = {
  {0x1000u, rc_f_00001000},
  {0x1100u, rc_f_00001100},
  {0x1200u, rc_f_00001200},
  {0x1300u, rc_f_00001300},
};
const uint32_t rc_table_len = 4;
