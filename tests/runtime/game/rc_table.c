/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */
#include "rc_cpu.h"
/* Links guest addresses to the C functions that carry out their code. Each entry of rc_table pairs
   an address with a function of type RcFn, and rc_table_len gives the number of entries, so both
   must change together. Apart from one, the functions are defined in rc_funcs_000.c and only
   declared here. The exception, for 0x2030, is defined in this file to pass its address to
   rc_miss, and it has no entry in the table. */
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
/* These declarations must match the definitions in the other file, because a C linker does not
   compare parameter types. */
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
/* From here on the addresses belong to short routines instead of single instructions, so they are
   no longer four bytes apart. */
void rc_f_00002000(Cpu *c);
void rc_f_00002010(Cpu *c);
void rc_f_00002020(Cpu *c);
/* Declared like its neighbours because rc_f_00002040 calls it by name. */
void rc_f_00002030(Cpu *c);
void rc_f_00002040(Cpu *c);
void rc_f_00002050(Cpu *c);
void rc_f_00002060(Cpu *c);
void rc_f_003ffffe(Cpu *c);
void rc_f_00400000(Cpu *c);
/* Gives that direct call something to link against. It runs no guest code and hands rc_miss the
   address that was wanted, so 0x2030 must agree with the function's name. */
void rc_f_00002030(Cpu *c) { rc_miss(c, 0x2030u); }
/* Entries run in ascending address order without duplicates; keep it so when adding one, as a
   search by halves would depend on it. Gaps are normal: 0x1058 is followed by 0x1100. 0x2030 is
   left out on purpose of the lookup, so a search of these entries does not find it, although the
   symbol exists. */
const RcEntry rc_table[] = {
  {0x1000u, rc_f_00001000},
  {0x1004u, rc_f_00001004},
  {0x1008u, rc_f_00001008},
  {0x100cu, rc_f_0000100c},
  {0x1010u, rc_f_00001010},
  {0x1014u, rc_f_00001014},
  {0x1018u, rc_f_00001018},
  {0x101cu, rc_f_0000101c},
  {0x1020u, rc_f_00001020},
  {0x1024u, rc_f_00001024},
  {0x1028u, rc_f_00001028},
  {0x102cu, rc_f_0000102c},
  {0x1030u, rc_f_00001030},
  {0x1034u, rc_f_00001034},
  {0x1038u, rc_f_00001038},
  {0x103cu, rc_f_0000103c},
  {0x1040u, rc_f_00001040},
  {0x1044u, rc_f_00001044},
  {0x1048u, rc_f_00001048},
  {0x104cu, rc_f_0000104c},
  {0x1050u, rc_f_00001050},
  {0x1054u, rc_f_00001054},
  {0x1058u, rc_f_00001058},
  {0x1100u, rc_f_00001100},
  {0x1104u, rc_f_00001104},
  {0x1108u, rc_f_00001108},
  {0x110cu, rc_f_0000110c},
  {0x1110u, rc_f_00001110},
  {0x1114u, rc_f_00001114},
  {0x1118u, rc_f_00001118},
  {0x111cu, rc_f_0000111c},
  {0x1200u, rc_f_00001200},
  {0x1204u, rc_f_00001204},
  {0x1208u, rc_f_00001208},
  {0x120cu, rc_f_0000120c},
  {0x1210u, rc_f_00001210},
  {0x1214u, rc_f_00001214},
  {0x1218u, rc_f_00001218},
  {0x121cu, rc_f_0000121c},
  {0x1220u, rc_f_00001220},
  {0x1224u, rc_f_00001224},
  {0x1228u, rc_f_00001228},
  {0x122cu, rc_f_0000122c},
  {0x1230u, rc_f_00001230},
  {0x1234u, rc_f_00001234},
  {0x1238u, rc_f_00001238},
  {0x123cu, rc_f_0000123c},
  {0x1240u, rc_f_00001240},
  {0x1244u, rc_f_00001244},
  {0x1248u, rc_f_00001248},
  {0x124cu, rc_f_0000124c},
  {0x1250u, rc_f_00001250},
  {0x1254u, rc_f_00001254},
  {0x1258u, rc_f_00001258},
  {0x125cu, rc_f_0000125c},
  {0x1260u, rc_f_00001260},
  {0x1264u, rc_f_00001264},
  {0x1268u, rc_f_00001268},
  {0x126cu, rc_f_0000126c},
  {0x1270u, rc_f_00001270},
  {0x1274u, rc_f_00001274},
  {0x1278u, rc_f_00001278},
  {0x127cu, rc_f_0000127c},
  {0x1280u, rc_f_00001280},
  {0x1284u, rc_f_00001284},
  {0x1288u, rc_f_00001288},
  {0x128cu, rc_f_0000128c},
  {0x1290u, rc_f_00001290},
  {0x1294u, rc_f_00001294},
  {0x1298u, rc_f_00001298},
  {0x129cu, rc_f_0000129c},
  {0x12a0u, rc_f_000012a0},
  {0x12a4u, rc_f_000012a4},
  {0x12a8u, rc_f_000012a8},
  {0x1400u, rc_f_00001400},
  {0x1404u, rc_f_00001404},
  {0x1408u, rc_f_00001408},
  {0x2000u, rc_f_00002000},
  {0x2010u, rc_f_00002010},
  {0x2020u, rc_f_00002020},
  {0x2040u, rc_f_00002040},
  {0x2050u, rc_f_00002050},
  {0x2060u, rc_f_00002060},
  {0x3ffffeu, rc_f_003ffffe},
  {0x400000u, rc_f_00400000},
};
/* Must equal the number of entries above: 23 from 0x1000, 8 from 0x1100, 43 from 0x1200, 3 from
   0x1400 and 8 from 0x2000 up make 85. Too large a value would let a reader run past the array,
   and too small a one would hide the last entries. */
const uint32_t rc_table_len = 85;
