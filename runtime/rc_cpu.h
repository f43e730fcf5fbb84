/* rc_cpu.h: everything the translated game code names, and the binary
 * interface between the game library and qvx-run.
 *
 * Plain C11 (also includable from C++). The host side of this file is fixed:
 * the Cpu layout, RcInit and the five exports must not change without
 * changing qvx-run as well.
 *
 * Values of guest floating point travel as bit patterns: a single is a
 * uint32_t of IEEE 754 binary32 bits, a double a uint64_t of binary64 bits.
 * The VFP helpers behave as the architecture does with FPSCR = 0 (round to
 * nearest even, no flush to zero, NaNs propagated, the default NaN
 * 0x7FC00000 for invalid operations); the Advanced SIMD lane helpers use the
 * architecture's standard value (flush to zero and default NaN), since that
 * is what NEON always runs with. Cumulative exception bits of FPSCR are not
 * kept: the helpers never see the Cpu.
 *
 * The host is assumed to be little-endian, as the guest is; guest memory is
 * one 4 GiB block, so guest address a is at host address mem + a.
 */
#ifndef RC_CPU_H
#define RC_CPU_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define RC_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define RC_EXPORT __attribute__((visibility("default")))
#else
#define RC_EXPORT
#endif

#if defined(__GNUC__)
#define RC_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define RC_UNLIKELY(x) (x)
#endif

#ifdef __cplusplus
#define RC_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define RC_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Generated files carry an MSVC pragma that silences unused labels and
 * locals; do the same for GCC and Clang so they build warning-free too. */
#if defined(__GNUC__) && !defined(RC_RUNTIME_SOURCE) && !defined(__cplusplus)
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif

/* The CPU record shared with qvx-run: 360 bytes, every offset fixed. */
typedef struct Cpu {
    uint32_t r[16];       /* 0: r0..r15; r13 sp, r14 lr, r15 pc */
    uint32_t n, z, c, v;  /* 64: condition flags, each 0 or 1 */
    uint8_t *mem;         /* 80: host address of guest address 0 */
    uint32_t reserved;    /* 88: set to 0x7FFFFFFF by the host; unused here */
    uint32_t halt;        /* 92: 0 while running; else why the code stopped */
    uint32_t halt_addr;   /* 96: guest address at which it stopped */
    uint32_t ext[64];     /* 100: s0..s31 = ext[0..31], dN = ext[2N], ext[2N+1] */
    uint32_t fpscr;       /* 356 */
} Cpu;

RC_STATIC_ASSERT(offsetof(Cpu, r) == 0, "Cpu.r offset");
RC_STATIC_ASSERT(offsetof(Cpu, n) == 64, "Cpu.n offset");
RC_STATIC_ASSERT(offsetof(Cpu, z) == 68, "Cpu.z offset");
RC_STATIC_ASSERT(offsetof(Cpu, c) == 72, "Cpu.c offset");
RC_STATIC_ASSERT(offsetof(Cpu, v) == 76, "Cpu.v offset");
RC_STATIC_ASSERT(offsetof(Cpu, mem) == 80, "Cpu.mem offset");
RC_STATIC_ASSERT(offsetof(Cpu, reserved) == 88, "Cpu word at 88");
RC_STATIC_ASSERT(offsetof(Cpu, halt) == 92, "Cpu.halt offset");
RC_STATIC_ASSERT(offsetof(Cpu, halt_addr) == 96, "Cpu.halt_addr offset");
RC_STATIC_ASSERT(offsetof(Cpu, ext) == 100, "Cpu.ext offset");
RC_STATIC_ASSERT(offsetof(Cpu, fpscr) == 356, "Cpu.fpscr offset");
RC_STATIC_ASSERT(sizeof(Cpu) == 360, "Cpu size");

/* A translated function. rc_table.c defines its own RcEntry around it. */
typedef void (*RcFn)(Cpu *c);

/* The callback record qvx-run hands to rc_dll_init: 32 bytes. */
typedef struct RcInit {
    uint32_t size; /* always 32 */
    uint32_t pad;
    void (*on_call_slot)(Cpu *cpu, uint32_t stub);
    void (*on_call_address)(Cpu *cpu, uint32_t target);
    uint32_t (*on_trace)(Cpu *cpu, uint32_t addr);
} RcInit;

RC_STATIC_ASSERT(offsetof(RcInit, on_call_slot) == 8, "RcInit.on_call_slot offset");
RC_STATIC_ASSERT(offsetof(RcInit, on_call_address) == 16, "RcInit.on_call_address offset");
RC_STATIC_ASSERT(offsetof(RcInit, on_trace) == 24, "RcInit.on_trace offset");
RC_STATIC_ASSERT(sizeof(RcInit) == 32, "RcInit size");

/* Flag bytes, one per guest halfword below RC_FLAG_LIMIT: bit 0 the function
 * starting there ran, bit 1 call on_trace when it is entered. */
#define RC_FLAG_LIMIT 0x400000u
#define RC_FLAG_BYTES (RC_FLAG_LIMIT / 2u)
#define RC_FLAG_RAN 0x01u
#define RC_FLAG_HOOK 0x02u
extern uint8_t rc_function_flags[RC_FLAG_BYTES];

/* Halt codes the host knows; the library raises them through rc_trap. */
#define RC_HALT_NONE 0u
#define RC_HALT_UNTRANSLATED 2u
#define RC_HALT_NO_NATIVE 3u

/* ---- exports of the game library ---- */
RC_EXPORT uint32_t rc_cpu_size(void);
RC_EXPORT uint32_t rc_dll_init(const RcInit *init);
RC_EXPORT uint8_t *rc_cov_ptr(void);
RC_EXPORT RcFn rc_lookup(uint32_t addr);
RC_EXPORT void rc_trap(Cpu *c, uint32_t addr, uint32_t reason);

/* ---- calls out of translated code ---- */
void rc_import(Cpu *c, uint32_t stub, uint32_t n);
void rc_call(Cpu *c, uint32_t target);
void rc_miss(Cpu *c, uint32_t addr);
/* The slow half of RC_ENTER: marks the function as run and calls the hook.
 * Nonzero means the function must return at once. */
uint32_t rc_enter_slow(Cpu *c, uint32_t addr);

/* ---- statement macros ----
 * Each is one statement (safe after a label and as the body of an if) and
 * uses no name but the parameter c. A stop raised with rc_trap sets halt;
 * every caller up the C stack then returns at its next call or loop guard. */
#define RC_ENTER(addr)                                                         \
    do {                                                                       \
        if ((uint32_t)(addr) < RC_FLAG_LIMIT &&                                \
            rc_function_flags[(uint32_t)(addr) >> 1] != RC_FLAG_RAN &&         \
            rc_enter_slow(c, (uint32_t)(addr)))                                \
            return;                                                            \
    } while (0)
#define RC_AFTER_CALL()                                                        \
    do {                                                                       \
        if (RC_UNLIKELY(c->halt != 0))                                         \
            return;                                                            \
    } while (0)
#define RC_LOOP_GUARD()                                                        \
    do {                                                                       \
        if (RC_UNLIKELY(c->halt != 0))                                         \
            return;                                                            \
    } while (0)

/* ---- guest memory ---- */
static inline uint32_t rc_rd8(Cpu *c, uint32_t ea) { return c->mem[ea]; }
static inline uint32_t rc_rd16(Cpu *c, uint32_t ea)
{
    uint16_t v;
    memcpy(&v, c->mem + ea, 2);
    return v;
}
static inline uint32_t rc_rd32(Cpu *c, uint32_t ea)
{
    uint32_t v;
    memcpy(&v, c->mem + ea, 4);
    return v;
}
static inline void rc_wr8(Cpu *c, uint32_t ea, uint32_t v) { c->mem[ea] = (uint8_t)v; }
static inline void rc_wr16(Cpu *c, uint32_t ea, uint32_t v)
{
    uint16_t h = (uint16_t)v;
    memcpy(c->mem + ea, &h, 2);
}
static inline void rc_wr32(Cpu *c, uint32_t ea, uint32_t v) { memcpy(c->mem + ea, &v, 4); }

/* ---- integer helpers ---- */

/* ARM AddWithCarry; subtraction arrives as a + ~b + 1. */
static inline uint32_t rc_add(Cpu *c, uint32_t a, uint32_t b, uint32_t carry_in, uint32_t set_flags)
{
    uint64_t wide = (uint64_t)a + b + carry_in;
    uint32_t res = (uint32_t)wide;
    if (set_flags) {
        c->n = res >> 31;
        c->z = res == 0;
        c->c = (uint32_t)(wide >> 32) & 1u;
        c->v = ((a ^ res) & (b ^ res)) >> 31;
    }
    return res;
}

static inline void rc_nz(Cpu *c, uint32_t res)
{
    c->n = res >> 31;
    c->z = res == 0;
}

/* Shifts by a register: only the bottom byte of amount counts; an amount of
 * 0 leaves *carry alone. */
static inline uint32_t rc_lsl_c(uint32_t value, uint32_t amount, uint32_t *carry)
{
    uint32_t n = amount & 0xFFu;
    if (n == 0)
        return value;
    if (n < 32) {
        *carry = (value >> (32 - n)) & 1u;
        return value << n;
    }
    *carry = n == 32 ? (value & 1u) : 0u;
    return 0;
}

static inline uint32_t rc_lsr_c(uint32_t value, uint32_t amount, uint32_t *carry)
{
    uint32_t n = amount & 0xFFu;
    if (n == 0)
        return value;
    if (n < 32) {
        *carry = (value >> (n - 1)) & 1u;
        return value >> n;
    }
    *carry = n == 32 ? (value >> 31) : 0u;
    return 0;
}

static inline uint32_t rc_asr_c(uint32_t value, uint32_t amount, uint32_t *carry)
{
    uint32_t n = amount & 0xFFu;
    uint32_t sign = 0u - (value >> 31);
    if (n == 0)
        return value;
    if (n < 32) {
        *carry = (value >> (n - 1)) & 1u;
        return (value >> n) | (sign << (32 - n));
    }
    *carry = value >> 31;
    return sign;
}

static inline uint32_t rc_ror(uint32_t value, uint32_t n)
{
    n &= 31u;
    return n == 0 ? value : (value >> n) | (value << (32 - n));
}

static inline uint32_t rc_ror_c(uint32_t value, uint32_t amount, uint32_t *carry)
{
    uint32_t res;
    if ((amount & 0xFFu) == 0)
        return value;
    res = rc_ror(value, amount & 31u);
    *carry = res >> 31;
    return res;
}

static inline uint32_t rc_clz(uint32_t x)
{
#if defined(__GNUC__)
    return x == 0 ? 32u : (uint32_t)__builtin_clz(x);
#else
    uint32_t n = 0;
    if (x == 0)
        return 32;
    while (!(x & 0x80000000u)) {
        x <<= 1;
        n++;
    }
    return n;
#endif
}

static inline uint32_t rc_rev(uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

/* ---- VFP register pairs ---- */
static inline uint64_t rc_getd(Cpu *c, uint32_t d)
{
    return ((uint64_t)c->ext[2 * d + 1] << 32) | c->ext[2 * d];
}
static inline void rc_setd(Cpu *c, uint32_t d, uint64_t v)
{
    c->ext[2 * d] = (uint32_t)v;
    c->ext[2 * d + 1] = (uint32_t)(v >> 32);
}

/* ---- floating point ---- */
uint32_t rc_fadd_s(uint32_t a, uint32_t b);
uint32_t rc_fsub_s(uint32_t a, uint32_t b);
uint32_t rc_fmul_s(uint32_t a, uint32_t b);
uint32_t rc_fdiv_s(uint32_t a, uint32_t b);
uint64_t rc_fadd_d(uint64_t a, uint64_t b);
uint64_t rc_fsub_d(uint64_t a, uint64_t b);
uint64_t rc_fmul_d(uint64_t a, uint64_t b);
uint64_t rc_fdiv_d(uint64_t a, uint64_t b);
uint32_t rc_fsqrt_s(uint32_t x);
uint64_t rc_fsqrt_d(uint64_t x);
uint32_t rc_fcmp_s(uint32_t a, uint32_t b);
uint32_t rc_fcmp_d(uint64_t a, uint64_t b);
uint64_t rc_stod(uint32_t x);
uint32_t rc_dtos(uint64_t x);
uint32_t rc_uitof_s(uint32_t i);
uint32_t rc_sitof_s(uint32_t i);
uint64_t rc_uitof_d(uint32_t i);
uint64_t rc_sitof_d(uint32_t i);
uint32_t rc_ftoui_s(uint32_t x, uint32_t round_to_zero);
uint32_t rc_ftosi_s(uint32_t x, uint32_t round_to_zero);
uint32_t rc_ftoui_d(uint64_t x, uint32_t round_to_zero);
uint32_t rc_ftosi_d(uint64_t x, uint32_t round_to_zero);
uint32_t rc_nadd_s(uint32_t a, uint32_t b);
uint32_t rc_nsub_s(uint32_t a, uint32_t b);
uint32_t rc_nmul_s(uint32_t a, uint32_t b);

static inline uint32_t rc_fneg_s(uint32_t x) { return x ^ 0x80000000u; }
static inline uint64_t rc_fneg_d(uint64_t x) { return x ^ 0x8000000000000000ull; }
static inline uint32_t rc_fabs_s(uint32_t x) { return x & 0x7FFFFFFFu; }
static inline uint64_t rc_fabs_d(uint64_t x) { return x & 0x7FFFFFFFFFFFFFFFull; }

#ifdef __cplusplus
}
#endif

#endif /* RC_CPU_H */
