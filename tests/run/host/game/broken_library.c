/* Game libraries that fail the checks of qvx-run, one per BROKEN_ kind:
 * a wrong Cpu size, an init that refuses, or a missing export. The init
 * tells on standard error that it ran. */
#include <stdint.h>
#include <stdio.h>

#define EXPORT __attribute__((visibility("default")))

#if defined(BROKEN_SIZE_361)
#define CPU_SIZE 361u
#else
#define CPU_SIZE 360u
#endif
#if defined(BROKEN_INIT_0)
#define INIT_RESULT 0u
#elif defined(BROKEN_INIT_2)
#define INIT_RESULT 2u
#else
#define INIT_RESULT 1u
#endif

static uint8_t flags[0x200000];

#if !defined(BROKEN_NO_CPU_SIZE)
EXPORT uint32_t rc_cpu_size(void) { return CPU_SIZE; }
#endif
EXPORT uint32_t rc_dll_init(const void *init)
{
    (void)init;
    fputs("rc_dll_init ran\n", stderr);
    return INIT_RESULT;
}
EXPORT uint8_t *rc_cov_ptr(void) { return flags; }
EXPORT void *rc_lookup(uint32_t addr)
{
    (void)addr;
    return 0;
}
#if !defined(BROKEN_NO_TRAP)
EXPORT void rc_trap(void *cpu, uint32_t addr, uint32_t reason)
{
    (void)cpu;
    (void)addr;
    (void)reason;
}
#endif
