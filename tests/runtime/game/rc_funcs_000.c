/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */
#include "rc_cpu.h"
#pragma warning(disable: 4102 4189 4101)
/* Carries out guest ARM code as C, with one function per guest address, named after that address
   in eight hex digits. Each function works on the Cpu it is given, which holds the registers,
   flags and memory that pass from one function to the next. Those from 0x1000 to 0x1408 perform a
   single instruction: they read their operands, go through helpers from rc_cpu.h and store the
   result. Those from 0x2000 up are short routines that exercise calls, a loop, a jump to another
   function and plain returns. The function for 0x2030 is called here but defined in rc_table.c. */
void rc_f_00001000(Cpu *c);
void rc_f_00001004(Cpu *c);
void rc_f_00001008(Cpu *c);
void rc_f_0000100c(Cpu *c);
void rc_f_00001010(Cpu *c);
void rc_f_00001014(Cpu *c);
void rc_f_00001018(Cpu *c);
void rc_f_0000101c(Cpu *c);
void rc_f_00001020(Cpu *c);
void rc_f_00001024(Cpu *c);
void rc_f_00001028(Cpu *c);
void rc_f_0000102c(Cpu *c);
void rc_f_00001030(Cpu *c);
void rc_f_00001034(Cpu *c);
void rc_f_00001038(Cpu *c);
void rc_f_0000103c(Cpu *c);
void rc_f_00001040(Cpu *c);
void rc_f_00001044(Cpu *c);
void rc_f_00001048(Cpu *c);
void rc_f_0000104c(Cpu *c);
void rc_f_00001050(Cpu *c);
void rc_f_00001054(Cpu *c);
void rc_f_00001058(Cpu *c);
void rc_f_00001100(Cpu *c);
void rc_f_00001104(Cpu *c);
void rc_f_00001108(Cpu *c);
void rc_f_0000110c(Cpu *c);
void rc_f_00001110(Cpu *c);
void rc_f_00001114(Cpu *c);
void rc_f_00001118(Cpu *c);
void rc_f_0000111c(Cpu *c);
void rc_f_00001200(Cpu *c);
void rc_f_00001204(Cpu *c);
void rc_f_00001208(Cpu *c);
void rc_f_0000120c(Cpu *c);
void rc_f_00001210(Cpu *c);
void rc_f_00001214(Cpu *c);
void rc_f_00001218(Cpu *c);
void rc_f_0000121c(Cpu *c);
void rc_f_00001220(Cpu *c);
void rc_f_00001224(Cpu *c);
void rc_f_00001228(Cpu *c);
void rc_f_0000122c(Cpu *c);
void rc_f_00001230(Cpu *c);
void rc_f_00001234(Cpu *c);
void rc_f_00001238(Cpu *c);
void rc_f_0000123c(Cpu *c);
void rc_f_00001240(Cpu *c);
void rc_f_00001244(Cpu *c);
void rc_f_00001248(Cpu *c);
void rc_f_0000124c(Cpu *c);
void rc_f_00001250(Cpu *c);
void rc_f_00001254(Cpu *c);
void rc_f_00001258(Cpu *c);
void rc_f_0000125c(Cpu *c);
void rc_f_00001260(Cpu *c);
void rc_f_00001264(Cpu *c);
void rc_f_00001268(Cpu *c);
void rc_f_0000126c(Cpu *c);
void rc_f_00001270(Cpu *c);
void rc_f_00001274(Cpu *c);
void rc_f_00001278(Cpu *c);
void rc_f_0000127c(Cpu *c);
void rc_f_00001280(Cpu *c);
void rc_f_00001284(Cpu *c);
void rc_f_00001288(Cpu *c);
void rc_f_0000128c(Cpu *c);
void rc_f_00001290(Cpu *c);
void rc_f_00001294(Cpu *c);
void rc_f_00001298(Cpu *c);
void rc_f_0000129c(Cpu *c);
void rc_f_000012a0(Cpu *c);
void rc_f_000012a4(Cpu *c);
void rc_f_000012a8(Cpu *c);
void rc_f_00001400(Cpu *c);
void rc_f_00001404(Cpu *c);
void rc_f_00001408(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00002010(Cpu *c);
void rc_f_00002020(Cpu *c);
void rc_f_00002030(Cpu *c);
void rc_f_00002040(Cpu *c);
void rc_f_00002050(Cpu *c);
void rc_f_00002060(Cpu *c);
void rc_f_003ffffe(Cpu *c);
void rc_f_00400000(Cpu *c);
/* The last two arguments of rc_add are the carry in and whether to set flags. 0xFFFFFFFF + 1 gives
   0 with Z and C set. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
  /* adds r0, r1, r2 */
L_1000:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, 0, 1); c->r[0] = res; }
/* Names the address after the instruction; control simply falls into it and returns. */
L_1004:
  return;
}
/* The old C flag is passed as the carry in, so it is read before the addition replaces it.
   0xFFFFFFFF + 0 with C set gives 0 and carries out again. */
void rc_f_00001004(Cpu *c) {
  RC_ENTER(0x1004u);
  /* adcs r0, r1, r2 */
L_1004:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, c->c, 1); c->r[0] = res; }
L_1008:
  return;
}
/* Subtraction is done as n + ~m + 1, which yields ARM's carry directly, where C set means no
   borrow. 5 - 3 is 5 + 0xFFFFFFFC + 1 = 2 with a carry out; 3 - 5 gives 0xFFFFFFFE without one. */
void rc_f_00001008(Cpu *c) {
  RC_ENTER(0x1008u);
  /* subs r0, r1, r2 */
L_1008:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, 1, 1); c->r[0] = res; }
L_100c:
  return;
}
/* The operands swap roles, so this is r2 - r1: with r1 = 3 and r2 = 10 the result is 7. */
void rc_f_0000100c(Cpu *c) {
  RC_ENTER(0x100cu);
  /* rsbs r0, r1, r2 */
L_100c:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, 1, 1); c->r[0] = res; }
L_1010:
  return;
}
/* C takes the place of the fixed 1, so a clear C takes away one more: 5 - 3 gives 2 with C set and
   1 with C clear. This is how a borrow reaches the high word of a 64-bit subtraction. */
void rc_f_00001010(Cpu *c) {
  RC_ENTER(0x1010u);
  /* sbcs r0, r1, r2 */
L_1010:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, c->c, 1); c->r[0] = res; }
L_1014:
  return;
}
/* Combines the swapped operands of rsbs with the carry in of sbcs: r2 - r1, less one more when C
   is clear. */
void rc_f_00001014(Cpu *c) {
  RC_ENTER(0x1014u);
  /* rscs r0, r1, r2 */
L_1014:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, c->c, 1); c->r[0] = res; }
L_1018:
  return;
}
/* Same sum as subs, but only the flags are kept. Equal operands give 0 and so set Z. */
void rc_f_00001018(Cpu *c) {
  RC_ENTER(0x1018u);
  /* cmp r1, r2 */
L_1018:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, ~op2, 1, 1); }
L_101c:
  return;
}
/* Compares by adding, so Z is set when r1 is the negative of r2, as with 1 and 0xFFFFFFFF. */
void rc_f_0000101c(Cpu *c) {
  RC_ENTER(0x101cu);
  /* cmn r1, r2 */
L_101c:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, op2, 0, 1); }
L_1020:
  return;
}
/* With the last argument 0 the flags must come out as they went in, unlike adds at 0x1000. */
void rc_f_00001020(Cpu *c) {
  RC_ENTER(0x1020u);
  /* add r0, r1, r2 */
L_1020:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }
L_1024:
  return;
}
/* An unshifted operand produces no carry of its own, so sc holds the incoming C and storing it
   back leaves C unchanged. */
void rc_f_00001024(Cpu *c) {
  RC_ENTER(0x1024u);
  /* ands r0, r1, r2 */
L_1024:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1028:
  return;
}
/* sc goes in holding the current C because ARM keeps the carry when the shift amount is 0. The
   helper can replace it through the pointer, and C is written only after the shift. */
void rc_f_00001028(Cpu *c) {
  RC_ENTER(0x1028u);
  /* movs r0, r1, lsl r2 */
L_1028:
  { uint32_t sc = c->c; uint32_t op2 = rc_lsl_c(c->r[1], c->r[2], &sc); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_102c:
  return;
}
/* The amount comes from a register and may reach 255 on ARM, while a plain C shift by 32 or more
   is undefined. ARM gives 0 for a shift by 32, with bit 31 as the carry. */
void rc_f_0000102c(Cpu *c) {
  RC_ENTER(0x102cu);
  /* movs r0, r1, lsr r2 */
L_102c:
  { uint32_t sc = c->c; uint32_t op2 = rc_lsr_c(c->r[1], c->r[2], &sc); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1030:
  return;
}
/* On ARM, amounts of 32 and up fill the result with the sign bit: 0x80000000 shifted by 40 gives
   0xFFFFFFFF with C set. */
void rc_f_00001030(Cpu *c) {
  RC_ENTER(0x1030u);
  /* movs r0, r1, asr r2 */
L_1030:
  { uint32_t sc = c->c; uint32_t op2 = rc_asr_c(c->r[1], c->r[2], &sc); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1034:
  return;
}
/* On ARM, rotating by 32 leaves the value as it is but still copies bit 31 into C, which sets it
   apart from an amount of 0. */
void rc_f_00001034(Cpu *c) {
  RC_ENTER(0x1034u);
  /* movs r0, r1, ror r2 */
L_1034:
  { uint32_t sc = c->c; uint32_t op2 = rc_ror_c(c->r[1], c->r[2], &sc); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1038:
  return;
}
void rc_f_00001038(Cpu *c) {
  RC_ENTER(0x1038u);
  /* clz r0, r1 */
L_1038:
  /* ARM defines the count for an input of 0 as 32, so zero is a valid operand here. */
  c->r[0] = rc_clz(c->r[1]);
L_103c:
  return;
}
void rc_f_0000103c(Cpu *c) {
  RC_ENTER(0x103cu);
  /* rev r0, r1 */
L_103c:
  /* Reverses the byte order: 0x11223344 becomes 0x44332211. */
  c->r[0] = rc_rev(c->r[1]);
L_1040:
  return;
}
void rc_f_00001040(Cpu *c) {
  RC_ENTER(0x1040u);
  /* uxth r0, r1 */
L_1040:
  /* A rotation of 0 changes nothing, so the mask does the work: 0x12345678 becomes 0x5678. */
  c->r[0] = (rc_ror(c->r[1], 0) & 0xFFFFu);
L_1044:
  return;
}
void rc_f_00001044(Cpu *c) {
  RC_ENTER(0x1044u);
  /* uxtb r0, r1, ror #8 */
L_1044:
  /* Rotating first brings bits 8 to 15 to the bottom, so 0x12345678 yields 0x56. */
  c->r[0] = (rc_ror(c->r[1], 8) & 0xFFu);
L_1048:
  return;
}
void rc_f_00001048(Cpu *c) {
  RC_ENTER(0x1048u);
  /* uxtb r0, r1, ror #16 */
L_1048:
  /* Picks bits 16 to 23, so 0x12345678 yields 0x34. */
  c->r[0] = (rc_ror(c->r[1], 16) & 0xFFu);
L_104c:
  return;
}
void rc_f_0000104c(Cpu *c) {
  RC_ENTER(0x104cu);
  /* uxtb r0, r1, ror #24 */
L_104c:
  /* Picks the top byte, so 0x12345678 yields 0x12. */
  c->r[0] = (rc_ror(c->r[1], 24) & 0xFFu);
L_1050:
  return;
}
/* With a fixed amount the carry can be worked out in place: it is the last bit rotated out, bit
   amount - 1, here bit 0. An r1 of 1 gives 0x80000000 with N and C set. */
void rc_f_00001050(Cpu *c) {
  RC_ENTER(0x1050u);
  /* movs r0, r1, ror #1 */
L_1050:
  { uint32_t m = c->r[1]; uint32_t op2 = rc_ror(m, 1); uint32_t sc = ((m >> 0) & 1); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1054:
  return;
}
/* The last bit to leave is bit 12, which also lands in bit 31: 0x1000 gives 0x80000000 with C set. */
void rc_f_00001054(Cpu *c) {
  RC_ENTER(0x1054u);
  /* movs r0, r1, ror #13 */
L_1054:
  { uint32_t m = c->r[1]; uint32_t op2 = rc_ror(m, 13); uint32_t sc = ((m >> 12) & 1); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_1058:
  return;
}
/* Rotating right by 31 equals rotating left by 1, so bit 30 ends on top and is also the carry:
   0x40000000 gives 0x80000000 with C set. */
void rc_f_00001058(Cpu *c) {
  RC_ENTER(0x1058u);
  /* movs r0, r1, ror #31 */
L_1058:
  { uint32_t m = c->r[1]; uint32_t op2 = rc_ror(m, 31); uint32_t sc = ((m >> 30) & 1); uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }
L_105c:
  return;
}
/* The address is a guest address, so the load goes through a helper that also takes the Cpu. */
void rc_f_00001100(Cpu *c) {
  RC_ENTER(0x1100u);
  /* ldr r0, [r1] */
L_1100:
  { uint32_t ea = c->r[1] + 0x0u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }
L_1104:
  return;
}
void rc_f_00001104(Cpu *c) {
  RC_ENTER(0x1104u);
  /* ldrh r0, [r1] */
L_1104:
  { uint32_t ea = c->r[1] + 0x0u; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }
L_1108:
  return;
}
/* The int16_t cast makes bit 15 the sign before widening: 0x8000 becomes 0xFFFF8000. */
void rc_f_00001108(Cpu *c) {
  RC_ENTER(0x1108u);
  /* ldrsh r0, [r1] */
L_1108:
  { uint32_t ea = c->r[1] + 0x0u; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[0] = v; }
L_110c:
  return;
}
void rc_f_0000110c(Cpu *c) {
  RC_ENTER(0x110cu);
  /* ldrb r0, [r1] */
L_110c:
  { uint32_t ea = c->r[1] + 0x0u; uint32_t v = rc_rd8(c, ea); c->r[0] = v; }
L_1110:
  return;
}
/* The same widening from bit 7: 0x80 becomes 0xFFFFFF80. */
void rc_f_00001110(Cpu *c) {
  RC_ENTER(0x1110u);
  /* ldrsb r0, [r1] */
L_1110:
  { uint32_t ea = c->r[1] + 0x0u; uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[0] = v; }
L_1114:
  return;
}
/* r1 is the address and r2 the value. No register changes, so the effect can be seen only in
   memory. */
void rc_f_00001114(Cpu *c) {
  RC_ENTER(0x1114u);
  /* str r2, [r1] */
L_1114:
  { uint32_t ea = c->r[1] + 0x0u; rc_wr32(c, ea, c->r[2]); }
L_1118:
  return;
}
/* The whole of r2 is handed over; ARM stores only its low 16 bits. */
void rc_f_00001118(Cpu *c) {
  RC_ENTER(0x1118u);
  /* strh r2, [r1] */
L_1118:
  { uint32_t ea = c->r[1] + 0x0u; rc_wr16(c, ea, c->r[2]); }
L_111c:
  return;
}
void rc_f_0000111c(Cpu *c) {
  RC_ENTER(0x111cu);
  /* strb r2, [r1] */
L_111c:
  { uint32_t ea = c->r[1] + 0x0u; rc_wr8(c, ea, c->r[2]); }
L_1120:
  return;
}
void rc_f_00001200(Cpu *c) {
  RC_ENTER(0x1200u);
  /* vadd.f32 s0, s1, s2 */
L_1200:
  /* ext holds raw float bits as integers, so the C + operator would add bit patterns; the helper
     does the float addition. */
  c->ext[0] = rc_fadd_s(c->ext[1], c->ext[2]);
L_1204:
  return;
}
void rc_f_00001204(Cpu *c) {
  RC_ENTER(0x1204u);
  /* vsub.f32 s0, s1, s2 */
L_1204:
  c->ext[0] = rc_fsub_s(c->ext[1], c->ext[2]);
L_1208:
  return;
}
void rc_f_00001208(Cpu *c) {
  RC_ENTER(0x1208u);
  /* vmul.f32 s0, s1, s2 */
L_1208:
  c->ext[0] = rc_fmul_s(c->ext[1], c->ext[2]);
L_120c:
  return;
}
void rc_f_0000120c(Cpu *c) {
  RC_ENTER(0x120cu);
  /* vdiv.f32 s0, s1, s2 */
L_120c:
  c->ext[0] = rc_fdiv_s(c->ext[1], c->ext[2]);
L_1210:
  return;
}
void rc_f_00001210(Cpu *c) {
  RC_ENTER(0x1210u);
  /* vadd.f64 d0, d1, d2 */
L_1210:
  /* Each d register overlays two s registers: d0 is s0 and s1, d1 is s2 and s3, d2 is s4 and s5.
     Writing d0 therefore replaces both s0 and s1. */
  rc_setd(c, 0, rc_fadd_d(rc_getd(c, 1), rc_getd(c, 2)));
L_1214:
  return;
}
void rc_f_00001214(Cpu *c) {
  RC_ENTER(0x1214u);
  /* vsub.f64 d0, d1, d2 */
L_1214:
  rc_setd(c, 0, rc_fsub_d(rc_getd(c, 1), rc_getd(c, 2)));
L_1218:
  return;
}
void rc_f_00001218(Cpu *c) {
  RC_ENTER(0x1218u);
  /* vmul.f64 d0, d1, d2 */
L_1218:
  rc_setd(c, 0, rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2)));
L_121c:
  return;
}
void rc_f_0000121c(Cpu *c) {
  RC_ENTER(0x121cu);
  /* vdiv.f64 d0, d1, d2 */
L_121c:
  rc_setd(c, 0, rc_fdiv_d(rc_getd(c, 1), rc_getd(c, 2)));
L_1220:
  return;
}
void rc_f_00001220(Cpu *c) {
  RC_ENTER(0x1220u);
  /* vmla.f32 s0, s1, s2 */
L_1220:
  /* Multiply and add are separate steps, as ARM rounds the product before adding it. A fused
     multiply-add rounds once and can differ in the last bit. */
  c->ext[0] = rc_fadd_s(c->ext[0], rc_fmul_s(c->ext[1], c->ext[2]));
L_1224:
  return;
}
void rc_f_00001224(Cpu *c) {
  RC_ENTER(0x1224u);
  /* vmls.f32 s0, s1, s2 */
L_1224:
  /* Negates the product, then adds: with s0 = 10, s1 = 2 and s2 = 3 the result is 10 - 6 = 4. */
  c->ext[0] = rc_fadd_s(c->ext[0], rc_fneg_s(rc_fmul_s(c->ext[1], c->ext[2])));
L_1228:
  return;
}
void rc_f_00001228(Cpu *c) {
  RC_ENTER(0x1228u);
  /* vnmla.f32 s0, s1, s2 */
L_1228:
  /* Both terms are negated before the addition, giving -10 - 6 = -16 for 10, 2 and 3. Negating the
     sum instead would change the sign of a zero: -1 + 1 is +0, but -(1 - 1) is -0. */
  c->ext[0] = rc_fadd_s(rc_fneg_s(c->ext[0]), rc_fneg_s(rc_fmul_s(c->ext[1], c->ext[2])));
L_122c:
  return;
}
void rc_f_0000122c(Cpu *c) {
  RC_ENTER(0x122cu);
  /* vnmls.f32 s0, s1, s2 */
L_122c:
  /* Only the old s0 is negated: 10, 2 and 3 give -10 + 6 = -4. */
  c->ext[0] = rc_fadd_s(rc_fneg_s(c->ext[0]), rc_fmul_s(c->ext[1], c->ext[2]));
L_1230:
  return;
}
void rc_f_00001230(Cpu *c) {
  RC_ENTER(0x1230u);
  /* vnmul.f32 s0, s1, s2 */
L_1230:
  /* The sign is flipped after the multiplication, so 0 times 5 gives -0. */
  c->ext[0] = rc_fneg_s(rc_fmul_s(c->ext[1], c->ext[2]));
L_1234:
  return;
}
void rc_f_00001234(Cpu *c) {
  RC_ENTER(0x1234u);
  /* vmla.f64 d0, d1, d2 */
L_1234:
  /* d0 is both an input and the target; its old value is read before rc_setd stores the new one. */
  rc_setd(c, 0, rc_fadd_d(rc_getd(c, 0), rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2))));
L_1238:
  return;
}
void rc_f_00001238(Cpu *c) {
  RC_ENTER(0x1238u);
  /* vmls.f64 d0, d1, d2 */
L_1238:
  rc_setd(c, 0, rc_fadd_d(rc_getd(c, 0), rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2)))));
L_123c:
  return;
}
void rc_f_0000123c(Cpu *c) {
  RC_ENTER(0x123cu);
  /* vnmla.f64 d0, d1, d2 */
L_123c:
  /* As in the single form, each term is negated on its own to keep the sign of zero results. */
  rc_setd(c, 0, rc_fadd_d(rc_fneg_d(rc_getd(c, 0)), rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2)))));
L_1240:
  return;
}
void rc_f_00001240(Cpu *c) {
  RC_ENTER(0x1240u);
  /* vnmls.f64 d0, d1, d2 */
L_1240:
  rc_setd(c, 0, rc_fadd_d(rc_fneg_d(rc_getd(c, 0)), rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2))));
L_1244:
  return;
}
void rc_f_00001244(Cpu *c) {
  RC_ENTER(0x1244u);
  /* vnmul.f64 d0, d1, d2 */
L_1244:
  rc_setd(c, 0, rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2))));
L_1248:
  return;
}
void rc_f_00001248(Cpu *c) {
  RC_ENTER(0x1248u);
  /* vneg.f32 s0, s1 */
L_1248:
  c->ext[0] = rc_fneg_s(c->ext[1]);
L_124c:
  return;
}
void rc_f_0000124c(Cpu *c) {
  RC_ENTER(0x124cu);
  /* vabs.f32 s0, s1 */
L_124c:
  c->ext[0] = rc_fabs_s(c->ext[1]);
L_1250:
  return;
}
void rc_f_00001250(Cpu *c) {
  RC_ENTER(0x1250u);
  /* vsqrt.f32 s0, s1 */
L_1250:
  /* Under IEEE rules an input below zero gives a NaN, while -0 stays -0. */
  c->ext[0] = rc_fsqrt_s(c->ext[1]);
L_1254:
  return;
}
void rc_f_00001254(Cpu *c) {
  RC_ENTER(0x1254u);
  /* vneg.f64 d0, d1 */
L_1254:
  rc_setd(c, 0, rc_fneg_d(rc_getd(c, 1)));
L_1258:
  return;
}
void rc_f_00001258(Cpu *c) {
  RC_ENTER(0x1258u);
  /* vabs.f64 d0, d1 */
L_1258:
  rc_setd(c, 0, rc_fabs_d(rc_getd(c, 1)));
L_125c:
  return;
}
void rc_f_0000125c(Cpu *c) {
  RC_ENTER(0x125cu);
  /* vsqrt.f64 d0, d1 */
L_125c:
  rc_setd(c, 0, rc_fsqrt_d(rc_getd(c, 1)));
L_1260:
  return;
}
void rc_f_00001260(Cpu *c) {
  RC_ENTER(0x1260u);
  /* vcmp.f32 s1, s2 */
L_1260:
  /* The compare result goes into the top four bits of fpscr, not into the Cpu's n, z, c and v. The
     mask clears the old flags and keeps the rest, so the helper must return nothing below bit 28.
     ARM's patterns are 8 for less, 6 for equal, 2 for greater and 3 for unordered: 1.0 against 2.0
     puts 8 in the top digit. */
  c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[1], c->ext[2]);
L_1264:
  return;
}
void rc_f_00001264(Cpu *c) {
  RC_ENTER(0x1264u);
  /* vcmpe.f32 s1, s2 */
L_1264:
  c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[1], c->ext[2]);
L_1268:
  return;
}
void rc_f_00001268(Cpu *c) {
  RC_ENTER(0x1268u);
  /* vcmp.f32 s1, #0 */
L_1268:
  /* 0u is the bit pattern of +0.0. IEEE comparison treats -0.0 as equal to it. */
  c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[1], 0u);
L_126c:
  return;
}
void rc_f_0000126c(Cpu *c) {
  RC_ENTER(0x126cu);
  /* vcmp.f64 d1, d2 */
L_126c:
  c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_d(rc_getd(c, 1), rc_getd(c, 2));
L_1270:
  return;
}
void rc_f_00001270(Cpu *c) {
  RC_ENTER(0x1270u);
  /* vcmp.f64 d1, #0 */
L_1270:
  /* The zero has to be 64 bits wide here, since it stands for a double. */
  c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_d(rc_getd(c, 1), 0ull);
L_1274:
  return;
}
void rc_f_00001274(Cpu *c) {
  RC_ENTER(0x1274u);
  /* vcvt.f64.f32 d0, s2 */
L_1274:
  /* Every single value fits a double exactly, so widening does not round. */
  rc_setd(c, 0, rc_stod(c->ext[2]));
L_1278:
  return;
}
void rc_f_00001278(Cpu *c) {
  RC_ENTER(0x1278u);
  /* vcvt.f32.f64 s0, d1 */
L_1278:
  /* Only s0 is written, so s1, the upper half of d0, keeps its value. */
  c->ext[0] = rc_dtos(rc_getd(c, 1));
L_127c:
  return;
}
void rc_f_0000127c(Cpu *c) {
  RC_ENTER(0x127cu);
  /* vcvt.f32.u32 s0, s2 */
L_127c:
  /* s2 holds an integer here, not float bits. A single has 24 bits of precision, so 0xFFFFFFFF
     rounds to 4294967296.0. */
  c->ext[0] = rc_uitof_s(c->ext[2]);
L_1280:
  return;
}
void rc_f_00001280(Cpu *c) {
  RC_ENTER(0x1280u);
  /* vcvt.f32.s32 s0, s2 */
L_1280:
  /* The same bits read as signed: 0xFFFFFFFF becomes -1.0. */
  c->ext[0] = rc_sitof_s(c->ext[2]);
L_1284:
  return;
}
void rc_f_00001284(Cpu *c) {
  RC_ENTER(0x1284u);
  /* vcvt.f64.u32 d0, s2 */
L_1284:
  /* A double holds any 32-bit integer exactly, so 0xFFFFFFFF becomes 4294967295.0. */
  rc_setd(c, 0, rc_uitof_d(c->ext[2]));
L_1288:
  return;
}
void rc_f_00001288(Cpu *c) {
  RC_ENTER(0x1288u);
  /* vcvt.f64.s32 d0, s2 */
L_1288:
  rc_setd(c, 0, rc_sitof_d(c->ext[2]));
L_128c:
  return;
}
void rc_f_0000128c(Cpu *c) {
  RC_ENTER(0x128cu);
  /* vcvt.u32.f32 s0, s2 */
L_128c:
  /* The second argument is 1 for vcvt, which cuts toward zero, and 0 for vcvtr. 2.7 becomes 2; ARM
     clamps negative inputs to 0. */
  c->ext[0] = rc_ftoui_s(c->ext[2], 1);
L_1290:
  return;
}
void rc_f_00001290(Cpu *c) {
  RC_ENTER(0x1290u);
  /* vcvtr.u32.f32 s0, s2 */
L_1290:
  /* vcvtr rounds by the current mode on ARM; under round to nearest 2.7 becomes 3. */
  c->ext[0] = rc_ftoui_s(c->ext[2], 0);
L_1294:
  return;
}
void rc_f_00001294(Cpu *c) {
  RC_ENTER(0x1294u);
  /* vcvt.s32.f32 s0, s2 */
L_1294:
  /* The signed result is stored as raw bits: -2.7 becomes -2, or 0xFFFFFFFE. ARM clamps values
     that do not fit, so 3e9 gives 0x7FFFFFFF, and a NaN gives 0. */
  c->ext[0] = rc_ftosi_s(c->ext[2], 1);
L_1298:
  return;
}
void rc_f_00001298(Cpu *c) {
  RC_ENTER(0x1298u);
  /* vcvtr.s32.f32 s0, s2 */
L_1298:
  c->ext[0] = rc_ftosi_s(c->ext[2], 0);
L_129c:
  return;
}
void rc_f_0000129c(Cpu *c) {
  RC_ENTER(0x129cu);
  /* vcvt.u32.f64 s0, d1 */
L_129c:
  /* The source takes a register pair but the integer result only one, so s0 changes and s1 does
     not. */
  c->ext[0] = rc_ftoui_d(rc_getd(c, 1), 1);
L_12a0:
  return;
}
void rc_f_000012a0(Cpu *c) {
  RC_ENTER(0x12a0u);
  /* vcvtr.u32.f64 s0, d1 */
L_12a0:
  c->ext[0] = rc_ftoui_d(rc_getd(c, 1), 0);
L_12a4:
  return;
}
void rc_f_000012a4(Cpu *c) {
  RC_ENTER(0x12a4u);
  /* vcvt.s32.f64 s0, d1 */
L_12a4:
  c->ext[0] = rc_ftosi_d(rc_getd(c, 1), 1);
L_12a8:
  return;
}
void rc_f_000012a8(Cpu *c) {
  RC_ENTER(0x12a8u);
  /* vcvtr.s32.f64 s0, d1 */
L_12a8:
  /* Round to nearest sends ties to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. */
  c->ext[0] = rc_ftosi_d(rc_getd(c, 1), 0);
L_12ac:
  return;
}
/* Adds two lanes, s2 + s4 and s3 + s5. All four inputs are read before the first write, so the
   pattern also holds when the target overlaps a source. NEON has its own helpers because on 32-bit
   ARM it flushes denormals and uses the default NaN whatever fpscr says. */
void rc_f_00001400(Cpu *c) {
  RC_ENTER(0x1400u);
  /* vadd.f32 d0, d1, d2 */
L_1400:
  { uint32_t n0 = c->ext[2], n1 = c->ext[3], m0 = c->ext[4], m1 = c->ext[5]; c->ext[0] = rc_nadd_s(n0, m0); c->ext[1] = rc_nadd_s(n1, m1); }
L_1404:
  return;
}
/* Each lane is first source minus second: (1, 2) - (3, 5) gives (-2, -3). */
void rc_f_00001404(Cpu *c) {
  RC_ENTER(0x1404u);
  /* vsub.f32 d0, d1, d2 */
L_1404:
  { uint32_t n0 = c->ext[2], n1 = c->ext[3], m0 = c->ext[4], m1 = c->ext[5]; c->ext[0] = rc_nsub_s(n0, m0); c->ext[1] = rc_nsub_s(n1, m1); }
L_1408:
  return;
}
/* Lanes are multiplied separately and not summed: (2, 3) and (4, 5) give (8, 15). */
void rc_f_00001408(Cpu *c) {
  RC_ENTER(0x1408u);
  /* vmul.f32 d0, d1, d2 */
L_1408:
  { uint32_t n0 = c->ext[2], n1 = c->ext[3], m0 = c->ext[4], m1 = c->ext[5]; c->ext[0] = rc_nmul_s(n0, m0); c->ext[1] = rc_nmul_s(n1, m1); }
L_140c:
  return;
}
/* Calls an import. r14 gets the return address 0x2004 before the call, as a guest bl would leave
   it, so the callee sees the right link register. */
void rc_f_00002000(Cpu *c) {
  RC_ENTER(0x2000u);
L_2000:
  { c->r[14] = 0x2004u; rc_import(c, 0x3000u, 0u); RC_AFTER_CALL(); }
L_2004:
  /* Reached only when control comes back past the call, so r5 shows whether the rest of the
     function ran. */
  c->r[5] = 0x55u;
L_2008:
  return;
}
/* Calls through a register. The target is copied to t before r14 is overwritten, an order that
   would matter if the target were held in r14 itself. */
void rc_f_00002010(Cpu *c) {
  RC_ENTER(0x2010u);
L_2010:
  { uint32_t t = c->r[4]; c->r[14] = 0x2014u; rc_call(c, t); RC_AFTER_CALL(); }
L_2014:
  c->r[5] = 0x55u;
L_2018:
  return;
}
/* Adds 1 to r0 and leaves the flags alone, which makes it easy to count how often it was called. */
void rc_f_00002020(Cpu *c) {
  RC_ENTER(0x2020u);
L_2020:
  { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }
L_2024:
  return;
}
/* The target is known, so this is a direct C call with no lookup by address. It lands in the
   function in rc_table.c that reports 0x2030 to rc_miss. */
void rc_f_00002040(Cpu *c) {
  RC_ENTER(0x2040u);
L_2040:
  { c->r[14] = 0x2044u; rc_f_00002030(c); RC_AFTER_CALL(); }
L_2044:
  c->r[5] = 0x55u;
L_2048:
  return;
}
/* Counts r1 up until it equals r2: 0 and 3 take three passes. The test follows the increment and
   checks equality only, so starting at or above r2 means wrapping through 0 first. */
void rc_f_00002050(Cpu *c) {
  RC_ENTER(0x2050u);
L_2050:
  { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[1] = res; }
L_2054:
  { uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, ~op2, 1, 1); }
L_2058:
  /* Z comes from the compare, as the add sets no flags. The guard runs only when the loop goes
     round again, not on the way out. */
  if (!c->z) { RC_LOOP_GUARD(); goto L_2050; }
L_205c:
  return;
}
/* Jumps to the address in r3 as a tail call: r14 is left alone, so the target sees the return
   address of this function's caller, and nothing runs here afterwards. */
void rc_f_00002060(Cpu *c) {
  RC_ENTER(0x2060u);
L_2060:
  { rc_call(c, c->r[3]); return; }
}
void rc_f_003ffffe(Cpu *c) {
  RC_ENTER(0x3ffffeu);
L_3ffffe:
  /* Returns the function's own address, so a caller can tell which function was reached. */
  c->r[0] = 0x3ffffeu;
  return;
}
void rc_f_00400000(Cpu *c) {
  RC_ENTER(0x400000u);
L_400000:
  /* Lies just two bytes above 0x3ffffe; the different r0 tells the two neighbours apart. */
  c->r[0] = 0x400000u;
  return;
}
