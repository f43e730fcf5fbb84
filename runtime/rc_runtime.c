/* rc_runtime.c: the part of the game library that is not translated code.
 *
 * The five exports qvx-run binds, the per-function flag table, the lookup
 * of translated code by guest address, the calls out of translated code to
 * the host callbacks, and the rare paths of the floating-point helpers.
 * Everything runs on the thread that runs guest code. */
#define RC_RUNTIME_SOURCE
#include "rc_cpu.h"

#include <stdlib.h>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define RC_HAVE_SSE2 1
#else
#include <math.h>
#endif

/* The entry table written with the translated code (rc_table.c). */
typedef struct RcEntry {
    uint32_t addr;
    RcFn fn;
} RcEntry;
extern const RcEntry rc_table[];
extern const uint32_t rc_table_len;

/* One flag byte per guest halfword below RC_FLAG_LIMIT. */
typedef uint8_t FunctionFlags[RC_FLAG_BYTES];
FunctionFlags rc_function_flags;

static RcInit callbacks;

RC_EXPORT uint32_t rc_cpu_size(void) { return (uint32_t)sizeof(Cpu); }

RC_EXPORT uint8_t *rc_cov_ptr(void) { return rc_function_flags; }

RC_EXPORT void rc_trap(Cpu *c, uint32_t addr, uint32_t reason)
{
    if (!c)
        return;
    c->halt = reason;
    c->halt_addr = addr;
}

/* ---- lookup by guest address ----
 * An open-addressing hash over rc_table, built once, so a lookup costs one
 * multiply and (nearly always) one probe. Keys have bit 0 cleared: callers
 * pass interworking addresses with the Thumb bit set. Should the table not
 * be allocatable, lookups fall back to a binary search of rc_table, which
 * is sorted by address. */
typedef struct LookupSlot {
    uint32_t key;
    RcFn fn;
} LookupSlot;

static LookupSlot *lookup_slots;
static uint32_t lookup_shift; /* 32 - log2(number of slots) */
static int lookup_built;

static uint32_t lookup_hash(uint32_t key) { return (key * 0x9E3779B1u) >> lookup_shift; }

static void build_lookup(void)
{
    uint32_t bits = 4, i;
    lookup_built = 1;
    while (bits < 31 && (1u << bits) < 2u * rc_table_len)
        bits++;
    lookup_slots = (LookupSlot *)calloc((size_t)1 << bits, sizeof(LookupSlot));
    if (!lookup_slots)
        return;
    lookup_shift = 32 - bits;
    for (i = 0; i < rc_table_len; i++) {
        uint32_t key = rc_table[i].addr & ~1u;
        uint32_t mask = (1u << bits) - 1u;
        uint32_t h = lookup_hash(key);
        if (!rc_table[i].fn)
            continue;
        while (lookup_slots[h].fn && lookup_slots[h].key != key)
            h = (h + 1) & mask;
        if (!lookup_slots[h].fn) { /* the first row of a repeated address wins */
            lookup_slots[h].key = key;
            lookup_slots[h].fn = rc_table[i].fn;
        }
    }
}

static RcFn search_table(uint32_t key)
{
    uint32_t lo = 0, hi = rc_table_len;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t k = rc_table[mid].addr & ~1u;
        if (k == key)
            return rc_table[mid].fn;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return NULL;
}

RC_EXPORT RcFn rc_lookup(uint32_t addr)
{
    uint32_t key = addr & ~1u, mask, h;
    if (RC_UNLIKELY(!lookup_slots)) {
        if (!lookup_built)
            build_lookup();
        if (!lookup_slots)
            return search_table(key);
    }
    mask = 0xFFFFFFFFu >> lookup_shift;
    for (h = lookup_hash(key);; h = (h + 1) & mask) {
        if (!lookup_slots[h].fn)
            return NULL;
        if (lookup_slots[h].key == key)
            return lookup_slots[h].fn;
    }
}

RC_EXPORT uint32_t rc_dll_init(const RcInit *init)
{
    if (!init || init->size != sizeof(RcInit))
        return 0;
    callbacks = *init;
    if (!lookup_built)
        build_lookup();
    return 1;
}

/* ---- calls out of translated code ---- */

uint32_t rc_enter_slow(Cpu *c, uint32_t addr)
{
    uint8_t *flag = &rc_function_flags[addr >> 1];
    uint8_t before = *flag;
    *flag = (uint8_t)(before | RC_FLAG_RAN);
    if (!(before & RC_FLAG_HOOK) || !callbacks.on_trace)
        return 0;
    if (callbacks.on_trace(c, addr) != 0)
        return 1;
    return c->halt != 0; /* the hook stopped the run */
}

void rc_import(Cpu *c, uint32_t stub, uint32_t n)
{
    (void)n;
    if (callbacks.on_call_slot)
        callbacks.on_call_slot(c, stub);
    else
        rc_trap(c, stub, RC_HALT_UNTRANSLATED);
}

void rc_call(Cpu *c, uint32_t target)
{
    RcFn fn = rc_lookup(target);
    if (fn)
        fn(c);
    else if (callbacks.on_call_address)
        callbacks.on_call_address(c, target);
    else
        rc_trap(c, target, RC_HALT_UNTRANSLATED);
}

/* A listed function without a translation. The host gets it as a computed
 * target, so its own copies of runtime helpers can still be answered
 * natively and the miss shows among the unknown targets. */
void rc_miss(Cpu *c, uint32_t addr)
{
    if (callbacks.on_call_address)
        callbacks.on_call_address(c, addr);
    else
        rc_trap(c, addr, RC_HALT_UNTRANSLATED);
}

/* ---- rare paths of the floating-point helpers ---- */

uint32_t rc_nan_s(uint32_t a, uint32_t b)
{
    int a_nan = rc_isnan_s_(a), b_nan = rc_isnan_s_(b);
    if (a_nan && !(a & 0x00400000u))
        return a | 0x00400000u;
    if (b_nan && !(b & 0x00400000u))
        return b | 0x00400000u;
    if (a_nan)
        return a;
    if (b_nan)
        return b;
    return RC_DEFAULT_NAN_S;
}

uint64_t rc_nan_d(uint64_t a, uint64_t b)
{
    const uint64_t quiet = 0x0008000000000000ull;
    int a_nan = rc_isnan_d_(a), b_nan = rc_isnan_d_(b);
    if (a_nan && !(a & quiet))
        return a | quiet;
    if (b_nan && !(b & quiet))
        return b | quiet;
    if (a_nan)
        return a;
    if (b_nan)
        return b;
    return RC_DEFAULT_NAN_D;
}

uint32_t rc_fsqrt_s(uint32_t x)
{
    if (rc_isnan_s_(x))
        return x | 0x00400000u;
    if ((x & 0x7FFFFFFFu) == 0)
        return x; /* sqrt(-0) is -0 */
    if (x >> 31)
        return RC_DEFAULT_NAN_S;
#ifdef RC_HAVE_SSE2
    return rc_u32_(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(rc_f32_(x)))));
#else
    return rc_u32_(sqrtf(rc_f32_(x)));
#endif
}

uint64_t rc_fsqrt_d(uint64_t x)
{
    if (rc_isnan_d_(x))
        return x | 0x0008000000000000ull;
    if ((x & 0x7FFFFFFFFFFFFFFFull) == 0)
        return x;
    if (x >> 63)
        return RC_DEFAULT_NAN_D;
#ifdef RC_HAVE_SSE2
    return rc_u64_(_mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(rc_f64_(x)))));
#else
    return rc_u64_(sqrt(rc_f64_(x)));
#endif
}

/* Exact conversion of a double's bits to a saturated 32-bit integer,
 * rounding toward zero or to nearest even. */
uint32_t rc_ftoi_slow(uint64_t x, uint32_t is_signed, uint32_t round_to_zero)
{
    uint32_t negative = (uint32_t)(x >> 63);
    uint32_t exp = (uint32_t)(x >> 52) & 0x7FFu;
    uint64_t mant = x & 0x000FFFFFFFFFFFFFull;
    uint64_t mag; /* magnitude after rounding, capped above 2^32 */
    int shift;

    if (rc_isnan_d_(x))
        return 0;
    if (exp == 0x7FF) {
        mag = ~0ull;
    } else {
        if (exp != 0)
            mant |= 0x0010000000000000ull;
        shift = (int)(exp ? exp : 1) - 1075; /* value = mant * 2^shift */
        if (shift >= 0) {
            mag = shift > 11 ? ~0ull : mant << shift;
        } else if (shift <= -64) {
            mag = 0; /* below 2^-11: rounds to 0 either way */
        } else {
            uint32_t s = (uint32_t)-shift;
            uint64_t rem = mant & ((1ull << s) - 1u);
            uint64_t half = 1ull << (s - 1);
            mag = mant >> s;
            if (!round_to_zero && (rem > half || (rem == half && (mag & 1u))))
                mag++;
        }
    }

    if (is_signed) {
        if (!negative)
            return mag > 0x7FFFFFFFull ? 0x7FFFFFFFu : (uint32_t)mag;
        return mag >= 0x80000000ull ? 0x80000000u : (uint32_t)(0u - (uint32_t)mag);
    }
    if (negative)
        return 0;
    return mag > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)mag;
}
