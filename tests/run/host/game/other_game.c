/* A second game library, told apart from the first by what 0x1000 does. */
#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00001000(Cpu *c);
void rc_f_00001000(Cpu *c) { c->r[0] = 0xBEEFu; }
const RcEntry rc_table[] = {{0x1000u, rc_f_00001000}};
const uint32_t rc_table_len = 1;
