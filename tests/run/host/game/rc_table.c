/*
 * Pairs guest addresses with the hand-written C functions, in ascending order; the function
 * entered as Thumb through 0x2101 is listed at the even 0x2100.
 */
#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00001000(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00002100(Cpu *c);
void rc_f_00002200(Cpu *c);
void rc_f_00002300(Cpu *c);
void rc_f_00004000(Cpu *c);
const RcEntry rc_table[] = {
  {0x1000u, rc_f_00001000},
  {0x1100u, rc_f_00001100},
  {0x2000u, rc_f_00002000},
  {0x2100u, rc_f_00002100},
  {0x2200u, rc_f_00002200},
  {0x2300u, rc_f_00002300},
  {0x4000u, rc_f_00004000},
};
const uint32_t rc_table_len = 7;
