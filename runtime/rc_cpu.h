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

#include <float.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The floating-point helpers rely on float and double operations rounded to
 * their own precision (SSE, not the x87's extended registers). */
#if defined(FLT_EVAL_METHOD) && (FLT_EVAL_METHOD == 1 || FLT_EVAL_METHOD == 2)
#error "rc_cpu.h needs FLT_EVAL_METHOD 0 (build for SSE2 floating point)"
#endif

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

#if defined(__GNUC__) && !defined(_WIN32)
#define RC_HIDDEN __attribute__((visibility("hidden")))
#else
#define RC_HIDDEN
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
RC_HIDDEN extern uint8_t rc_function_flags[RC_FLAG_BYTES];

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
RC_HIDDEN void rc_import(Cpu *c, uint32_t stub, uint32_t n);
RC_HIDDEN void rc_call(Cpu *c, uint32_t target);
RC_HIDDEN void rc_miss(Cpu *c, uint32_t addr);
/* The slow half of RC_ENTER: marks the function as run and calls the hook.
 * Nonzero means the function must return at once. */
RC_HIDDEN uint32_t rc_enter_slow(Cpu *c, uint32_t addr);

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

/* ---- floating point ----
 * Fast paths are inline and use the host's IEEE arithmetic; whenever the host
 * result is a NaN the architecture's choice of NaN is made out of line, since
 * x86 and ARM differ there. Build without -ffast-math and with
 * -ffp-contract=off: VMLA and friends round the product before the sum. */
#define RC_DEFAULT_NAN_S 0x7FC00000u
#define RC_DEFAULT_NAN_D 0x7FF8000000000000ull

static inline float rc_f32_(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}
static inline uint32_t rc_u32_(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
static inline double rc_f64_(uint64_t u)
{
    double d;
    memcpy(&d, &u, 8);
    return d;
}
static inline uint64_t rc_u64_(double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}
static inline int rc_isnan_s_(uint32_t x) { return (x & 0x7FFFFFFFu) > 0x7F800000u; }
static inline int rc_isnan_d_(uint64_t x) { return (x & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }

/* The NaN a two-operand VFP operation returns: the first signalling NaN
 * quieted, else the first quiet NaN, else (an invalid operation) the
 * default NaN. */
RC_HIDDEN uint32_t rc_nan_s(uint32_t a, uint32_t b);
RC_HIDDEN uint64_t rc_nan_d(uint64_t a, uint64_t b);
/* Float to 32-bit integer with saturation, NaN giving 0. */
RC_HIDDEN uint32_t rc_ftoi_slow(uint64_t x, uint32_t is_signed, uint32_t round_to_zero);

#define RC_VFP_BINARY_(name, op)                                               \
    static inline uint32_t name##_s(uint32_t a, uint32_t b)                    \
    {                                                                          \
        uint32_t r = rc_u32_(rc_f32_(a) op rc_f32_(b));                        \
        return RC_UNLIKELY(rc_isnan_s_(r)) ? rc_nan_s(a, b) : r;               \
    }                                                                          \
    static inline uint64_t name##_d(uint64_t a, uint64_t b)                    \
    {                                                                          \
        uint64_t r = rc_u64_(rc_f64_(a) op rc_f64_(b));                        \
        return RC_UNLIKELY(rc_isnan_d_(r)) ? rc_nan_d(a, b) : r;               \
    }
RC_VFP_BINARY_(rc_fadd, +)
RC_VFP_BINARY_(rc_fsub, -)
RC_VFP_BINARY_(rc_fmul, *)
RC_VFP_BINARY_(rc_fdiv, /)
#undef RC_VFP_BINARY_

static inline uint32_t rc_fneg_s(uint32_t x) { return x ^ 0x80000000u; }
static inline uint64_t rc_fneg_d(uint64_t x) { return x ^ 0x8000000000000000ull; }
static inline uint32_t rc_fabs_s(uint32_t x) { return x & 0x7FFFFFFFu; }
static inline uint64_t rc_fabs_d(uint64_t x) { return x & 0x7FFFFFFFFFFFFFFFull; }

RC_HIDDEN uint32_t rc_fsqrt_s(uint32_t x);
RC_HIDDEN uint64_t rc_fsqrt_d(uint64_t x);

/* VCMP: N Z C V in bits 31..28. Compared as integers so that the host's
 * denormal modes cannot matter: flipping a negative value's bits, and
 * setting a positive value's sign, gives keys in numeric order. */
static inline uint32_t rc_fcmp_key_s_(uint32_t x) { return (x & 0x80000000u) ? ~x : x | 0x80000000u; }
static inline uint64_t rc_fcmp_key_d_(uint64_t x)
{
    return (x & 0x8000000000000000ull) ? ~x : x | 0x8000000000000000ull;
}
static inline uint32_t rc_fcmp_s(uint32_t a, uint32_t b)
{
    uint32_t ka, kb;
    if (rc_isnan_s_(a) || rc_isnan_s_(b))
        return 0x30000000u;
    if (((a | b) & 0x7FFFFFFFu) == 0 || a == b)
        return 0x60000000u;
    ka = rc_fcmp_key_s_(a);
    kb = rc_fcmp_key_s_(b);
    return ka < kb ? 0x80000000u : 0x20000000u;
}
static inline uint32_t rc_fcmp_d(uint64_t a, uint64_t b)
{
    uint64_t ka, kb;
    if (rc_isnan_d_(a) || rc_isnan_d_(b))
        return 0x30000000u;
    if (((a | b) & 0x7FFFFFFFFFFFFFFFull) == 0 || a == b)
        return 0x60000000u;
    ka = rc_fcmp_key_d_(a);
    kb = rc_fcmp_key_d_(b);
    return ka < kb ? 0x80000000u : 0x20000000u;
}

/* Precision changes keep a NaN's sign and top payload bits and quiet it. */
static inline uint64_t rc_stod(uint32_t x)
{
    if (RC_UNLIKELY(rc_isnan_s_(x)))
        return ((uint64_t)(x >> 31) << 63) | RC_DEFAULT_NAN_D | ((uint64_t)(x & 0x003FFFFFu) << 29);
    return rc_u64_((double)rc_f32_(x));
}
static inline uint32_t rc_dtos(uint64_t x)
{
    if (RC_UNLIKELY(rc_isnan_d_(x)))
        return ((uint32_t)(x >> 63) << 31) | RC_DEFAULT_NAN_S | (uint32_t)((x >> 29) & 0x003FFFFFu);
    return rc_u32_((float)rc_f64_(x));
}

static inline uint32_t rc_uitof_s(uint32_t i) { return rc_u32_((float)i); }
static inline uint32_t rc_sitof_s(uint32_t i) { return rc_u32_((float)(int32_t)i); }
static inline uint64_t rc_uitof_d(uint32_t i) { return rc_u64_((double)i); }
static inline uint64_t rc_sitof_d(uint32_t i) { return rc_u64_((double)(int32_t)i); }

/* round_to_zero 1 is VCVT, 0 VCVTR (round to nearest even here, the
 * rounding mode of FPSCR = 0). Out-of-range values saturate, NaN gives 0. */
static inline uint32_t rc_ftosi_d(uint64_t x, uint32_t round_to_zero)
{
    double d = rc_f64_(x);
    if (round_to_zero && d > -2147483649.0 && d < 2147483648.0)
        return (uint32_t)(int32_t)d;
    return rc_ftoi_slow(x, 1, round_to_zero);
}
static inline uint32_t rc_ftoui_d(uint64_t x, uint32_t round_to_zero)
{
    double d = rc_f64_(x);
    if (round_to_zero && d > -1.0 && d < 4294967296.0)
        return (uint32_t)d;
    return rc_ftoi_slow(x, 0, round_to_zero);
}
static inline uint32_t rc_ftosi_s(uint32_t x, uint32_t round_to_zero)
{
    return rc_ftosi_d(rc_stod(x), round_to_zero);
}
static inline uint32_t rc_ftoui_s(uint32_t x, uint32_t round_to_zero)
{
    return rc_ftoui_d(rc_stod(x), round_to_zero);
}

/* Advanced SIMD lanes always run with flush to zero and the default NaN,
 * whatever FPSCR says. */
static inline uint32_t rc_ftz_s_(uint32_t x) { return (x & 0x7F800000u) == 0 ? (x & 0x80000000u) : x; }
static inline uint32_t rc_nadd_s(uint32_t a, uint32_t b)
{
    /* A sum of normals is exact whenever it is tiny, so flushing the
     * rounded result is flushing the exact one. */
    uint32_t r = rc_u32_(rc_f32_(rc_ftz_s_(a)) + rc_f32_(rc_ftz_s_(b)));
    return RC_UNLIKELY(rc_isnan_s_(r)) ? RC_DEFAULT_NAN_S : rc_ftz_s_(r);
}
static inline uint32_t rc_nsub_s(uint32_t a, uint32_t b)
{
    uint32_t r = rc_u32_(rc_f32_(rc_ftz_s_(a)) - rc_f32_(rc_ftz_s_(b)));
    return RC_UNLIKELY(rc_isnan_s_(r)) ? RC_DEFAULT_NAN_S : rc_ftz_s_(r);
}
static inline uint32_t rc_nmul_s(uint32_t a, uint32_t b)
{
    /* The double product of two singles is exact, so the flush decision is
     * taken on the exact value (before rounding, as the architecture does). */
    uint64_t p = rc_u64_((double)rc_f32_(rc_ftz_s_(a)) * (double)rc_f32_(rc_ftz_s_(b)));
    if (RC_UNLIKELY(rc_isnan_d_(p)))
        return RC_DEFAULT_NAN_S;
    if ((p & 0x7FF0000000000000ull) < ((uint64_t)(1023 - 126) << 52))
        return (uint32_t)(p >> 63) << 31;
    return rc_u32_((float)rc_f64_(p));
}

#ifdef __cplusplus
}
#endif

#endif /* RC_CPU_H */
