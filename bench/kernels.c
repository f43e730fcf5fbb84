/* CPU-bound kernels for the translated-code benchmark. Each takes an
   iteration count and returns a checksum, so the translated, native and
   Unicorn runs can be checked against each other. No C library calls: the
   same source builds for armv7 and for the host, and there is no armv7
   C library here, so the fixed-width types come from the compiler. */
typedef __UINT8_TYPE__ uint8_t;
typedef __INT32_TYPE__ int32_t;
typedef __UINT32_TYPE__ uint32_t;

#define NOINLINE __attribute__((noinline))

static uint8_t crc_buffer[4096];
static uint32_t crc_table[256];

uint32_t kernel_crc32(uint32_t rounds) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
    for (uint32_t i = 0; i < sizeof crc_buffer; i++) crc_buffer[i] = (uint8_t)(i * 31 + (i >> 5));
    uint32_t crc = 0;
    for (uint32_t r = 0; r < rounds; r++) {
        crc = ~crc;
        for (uint32_t i = 0; i < sizeof crc_buffer; i++) crc = crc_table[(crc ^ crc_buffer[i]) & 0xFF] ^ (crc >> 8);
        crc = ~crc;
    }
    return crc;
}

typedef int (*compare_fn)(const int32_t *, const int32_t *);

NOINLINE int compare_ints(const int32_t *a, const int32_t *b) { return *a < *b ? -1 : *a > *b; }

/* A shell sort over a comparator reached through a pointer, like qsort. */
NOINLINE void sort_ints(int32_t *v, uint32_t n, compare_fn cmp) {
    static const uint32_t gaps[] = {701, 301, 132, 57, 23, 10, 4, 1};
    for (uint32_t g = 0; g < sizeof gaps / sizeof gaps[0]; g++) {
        const uint32_t gap = gaps[g];
        for (uint32_t i = gap; i < n; i++) {
            int32_t t = v[i];
            uint32_t j = i;
            while (j >= gap && cmp(&v[j - gap], &t) > 0) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = t;
        }
    }
}

static int32_t sort_data[2048];

uint32_t kernel_sort(uint32_t rounds) {
    uint32_t seed = 12345, sum = 0;
    for (uint32_t r = 0; r < rounds; r++) {
        for (uint32_t i = 0; i < 2048; i++) {
            seed = seed * 1103515245u + 12345u;
            sort_data[i] = (int32_t)(seed >> 8) - 0x400000;
        }
        sort_ints(sort_data, 2048, compare_ints);
        sum = sum * 31 + (uint32_t)sort_data[0] + (uint32_t)sort_data[1024] + (uint32_t)sort_data[2047];
    }
    return sum;
}

static float mat_a[32][32], mat_b[32][32], mat_c[32][32];

uint32_t kernel_matrix(uint32_t rounds) {
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++) {
            mat_a[i][j] = (float)(i - j) * 0.25f;
            mat_b[i][j] = (float)(i + 2 * j) * 0.125f - 3.0f;
        }
    union { float f; uint32_t u; } bits;
    uint32_t sum = 0;
    for (uint32_t r = 0; r < rounds; r++) {
        for (int i = 0; i < 32; i++)
            for (int j = 0; j < 32; j++) {
                float s = 0.0f;
                for (int k = 0; k < 32; k++) s += mat_a[i][k] * mat_b[k][j];
                mat_c[i][j] = s;
            }
        mat_a[r & 31][(r >> 5) & 31] += mat_c[(r * 7) & 31][(r * 3) & 31] * 0.001f;
        bits.f = mat_c[r & 31][31 - (r & 31)];
        sum = sum * 33 + bits.u;
    }
    return sum;
}

/* A stack machine: push, arithmetic, a counted loop and a jump. */
enum { OP_PUSH, OP_ADD, OP_MUL, OP_XOR, OP_DUP, OP_SWAP, OP_DEC, OP_JNZ, OP_POP, OP_SHR, OP_HALT };

static const uint8_t program[] = {
    OP_PUSH, 1,      /* acc */
    OP_PUSH, 200,    /* counter */
    /* loop: */
    OP_SWAP, OP_PUSH, 3, OP_MUL, OP_PUSH, 7, OP_ADD, OP_DUP, OP_PUSH, 5, OP_SHR, OP_XOR,
    OP_SWAP, OP_DEC, OP_DUP, OP_JNZ, 4, OP_POP, OP_HALT,
};

NOINLINE uint32_t interpret(const uint8_t *code, uint32_t seed) {
    uint32_t stack[16];
    uint32_t sp = 0, pc = 0;
    for (;;) {
        switch (code[pc++]) {
        case OP_PUSH: stack[sp++] = code[pc++] + seed; seed = 0; break;
        case OP_ADD: sp--; stack[sp - 1] += stack[sp]; break;
        case OP_MUL: sp--; stack[sp - 1] *= stack[sp]; break;
        case OP_XOR: sp--; stack[sp - 1] ^= stack[sp]; break;
        case OP_DUP: stack[sp] = stack[sp - 1]; sp++; break;
        case OP_SWAP: { uint32_t t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
        case OP_DEC: stack[sp - 1]--; break;
        case OP_JNZ: { uint32_t target = code[pc++]; if (stack[--sp]) pc = target; break; }
        case OP_POP: sp--; break;
        case OP_SHR: sp--; stack[sp - 1] >>= stack[sp] & 31; break;
        default: return stack[sp - 1];
        }
    }
}

uint32_t kernel_interp(uint32_t rounds) {
    uint32_t sum = 0;
    for (uint32_t r = 0; r < rounds; r++) sum += interpret(program, r);
    return sum;
}

int main(void) { return (int)kernel_crc32(1); }
