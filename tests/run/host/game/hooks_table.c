/*
 * Pairs the guest address of each hand-written function for the hook tests with its C function, in
 * ascending address order, and gives the number of rows beside the table. The bodies are in
 * hooks_game.c, so a function added there needs a declaration and a row here as well.
 */
#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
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
const RcEntry rc_table[] = {
  {0x1000u, rc_f_00001000},
  {0x1100u, rc_f_00001100},
  {0x12304u, rc_f_00012304},
  {0x1A348u, rc_f_0001a348},
  {0x282B4u, rc_f_000282b4},
  {0x2844Cu, rc_f_0002844c},
  {0x2F184u, rc_f_0002f184},
  {0x6D728u, rc_f_0006d728},
  {0x89A4Cu, rc_f_00089a4c},
  {0x8FFB4u, rc_f_0008ffb4},
  {0x966ACu, rc_f_000966ac},
  {0x9C9BCu, rc_f_0009c9bc},
  {0x9CA48u, rc_f_0009ca48},
  {0x9D460u, rc_f_0009d460},
  {0x14F350u, rc_f_0014f350},
  {0x1599ACu, rc_f_001599ac},
  {0x15E2F4u, rc_f_0015e2f4},
  {0x15EB20u, rc_f_0015eb20},
  {0x172D20u, rc_f_00172d20},
  {0x400000u, rc_f_00400000},
};
/* A literal, not taken from the array: change it with every row added or removed. */
const uint32_t rc_table_len = 20;
