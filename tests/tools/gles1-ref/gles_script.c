/* The call-script player shared by both sides (see gles_script.h). */
#define _POSIX_C_SOURCE 200809L
#include "gles_script.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Bounds the parameters of one operation and sizes the parsed values, the answer buffers and the
   kind strings together, so a table entry with more than 12 parameters needs it raised first. */
#define MAX_ARGS 12
/* Answers get more room than they print: some queries write more values
 * than the name suggests (MAX_VIEWPORT_DIMS writes two). */
#define ANSWER_SLOTS 64

/* A named piece of memory that calls can point into. The name is stored inline, so it holds at
   most 63 characters plus the terminator. */
struct block {
    char name[64];
    unsigned char* data;
    size_t size;
    /* Nonzero when data came from malloc or calloc and is freed at the end of the play; zero for a
       buffer mapping, whose memory belongs to the GL and must never reach free(). */
    int owned;
};

/* One parsed argument. The kind letter of the parameter decides which member parse_arguments
   writes, and the macros used by invoke must read that same member back. */
union arg {
    long long i;
    float f;
    const void* p;
    void* out;
};

/* State of one run. Blocks live until the script ends, while tokens, args, answers and
   answer_counts are overwritten as lines are played and mean nothing after their own line. */
struct player {
    const struct gles_table* gl;
    const char* side;
    FILE* out;
    char* error;
    size_t error_size;
    int line_number;
    /* The current line without comment, outer blanks and side prefix. It stays unsplit because
       tokenise cuts up a copy, so answers can quote it whole. */
    const char* line;
    struct block* blocks;
    size_t block_count;
    size_t block_capacity;
    /* Pointers into the copy of the line made by play_line, dangling once that copy is freed. Only
       the array itself is kept and reused from line to line. */
    char** tokens;
    int token_count;
    int token_capacity;
    union arg args[MAX_ARGS];
    /* Eight bytes for each slot, so the same buffer can take 64 values of any answer type,
       pointers included. */
    unsigned char answers[MAX_ARGS][ANSWER_SLOTS * 8];
    /* How many values to print for each argument: -1 marks an argument that is no answer, and 0 is
       a valid answer that prints nothing. */
    int answer_counts[MAX_ARGS];
};

/* Records the fault with its script line and returns 1, so that callers can write "return
   fail(...)". The message is formatted on its own first and then inserted through "%s", so a
   percent sign in script text is not read as a format. Overlong messages are cut to fit. */
static int fail(struct player* p, const char* format, ...) {
    char message[512];
    va_list list;
    va_start(list, format);
    vsnprintf(message, sizeof message, format, list);
    va_end(list);
    snprintf(p->error, p->error_size, "script line %d: %s", p->line_number, message);
    return 1;
}

/* Blocks. A later block of the same name hides an earlier one, whose memory
 * stays valid: an array pointer may still point into it. */

static struct block* find_block(struct player* p, const char* name) {
    /* Searches from the newest block backwards, which is what makes a later block hide an earlier
       one of the same name. */
    for (size_t i = p->block_count; i > 0; --i)
        if (strcmp(p->blocks[i - 1].name, name) == 0) return &p->blocks[i - 1];
    return NULL;
}

/* Appends a block and returns it, or NULL when the list cannot grow. Growing may move the list, so
   a struct block pointer from find_block must not be kept across this call; the data pointers
   inside stay valid because that memory is allocated separately. */
static struct block* add_block(struct player* p, const char* name, unsigned char* data, size_t size, int owned) {
    /* Capacity goes 16, 32, 64 and so on. The old list is replaced only after realloc succeeded,
       so a failure leaves it intact for the final cleanup. */
    if (p->block_count == p->block_capacity) {
        size_t capacity = p->block_capacity ? p->block_capacity * 2 : 16;
        struct block* grown = realloc(p->blocks, capacity * sizeof *grown);
        if (grown == NULL) return NULL;
        p->blocks = grown;
        p->block_capacity = capacity;
    }
    struct block* b = &p->blocks[p->block_count++];
    snprintf(b->name, sizeof b->name, "%s", name);
    b->data = data;
    b->size = size;
    b->owned = owned;
    return b;
}

/* Numbers. */

struct enum_name {
    const char* name;
    unsigned long long value;
};

/* The GL_ names of the OpenGL ES headers, sorted (made by enum_names.py). */
static const struct enum_name ENUM_NAMES[] = {
#include "gles_enum_names.inc"
};

/* bsearch hands over the search key first and the table entry second; here the key is the bare
   token, not an enum_name, so the two arguments cannot be swapped. */
static int compare_enum_name(const void* key, const void* entry) {
    return strcmp((const char*)key, ((const struct enum_name*)entry)->name);
}

static int parse_number(const char* token, long long* value);

/* A number, a GL_ name, or several of them joined by "|". */
static int parse_integer(const char* token, long long* value) {
    /* A token without a bar goes straight to parse_number; only joined names need the copying
       below, since parse_number expects one terminated string. */
    if (strchr(token, '|') == NULL) return parse_number(token, value);
    char part[128];
    long long combined = 0;
    for (const char* at = token;;) {
        const char* bar = strchr(at, '|');
        size_t length = bar ? (size_t)(bar - at) : strlen(at);
        /* An empty part is refused, so "A||B", a leading bar and a trailing bar all fail, as does
           a part of 128 characters or more. */
        if (length == 0 || length >= sizeof part) return 0;
        memcpy(part, at, length);
        part[length] = '\0';
        long long v;
        if (!parse_number(part, &v)) return 0;
        combined |= v;
        if (bar == NULL) break;
        at = bar + 1;
    }
    *value = combined;
    return 1;
}

/* Reads one number and returns 1, or 0 when the token is malformed. The forms are tried in order:
   a GL_ name, a decimal with a trailing "x", then a signed decimal or hex integer. */
static int parse_number(const char* token, long long* value) {
    if (strncmp(token, "GL_", 3) == 0) {
        /* The binary search works only while the table is in strcmp order; an entry out of place
           could make valid names look unknown. */
        const struct enum_name* found = bsearch(token, ENUM_NAMES, sizeof ENUM_NAMES / sizeof ENUM_NAMES[0],
                                                sizeof ENUM_NAMES[0], compare_enum_name);
        if (found == NULL) return 0;
        *value = (long long)found->value;
        return 1;
    }
    size_t length = strlen(token);
    char* end = NULL;
    /* "1.5x" gives 1.5 * 65536 = 98304 and "-2x" gives -131072. A hex number such as "0x10" does
       not end in "x" and so passes on to the code below. */
    if (length > 1 && token[length - 1] == 'x') {
        /* 16.16 fixed point written as a decimal: "1.5x", "-2x". */
        double d = strtod(token, &end);
        /* The decimal must reach exactly up to the "x"; otherwise a token such as "abcx" would
           pass as zero. */
        if (end != token + length - 1) return 0;
        *value = llround(d * 65536.0);
        return 1;
    }
    const char* s = token;
    int negative = 0;
    /* The sign is taken off by hand so that the "0x" test below also works for "-0x10". */
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    int hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex) s += 2;
    /* strtoull would itself skip blanks and accept another sign, so the first character must
       already be a digit; "--5" fails here. */
    if (hex ? !isxdigit((unsigned char)*s) : !isdigit((unsigned char)*s)) return 0;
    /* strtoull reports overflow only through errno, which it does not clear on success, so it has
       to be reset first. */
    errno = 0;
    /* Base 10 is given explicitly, so a leading zero does not mean octal: "010" is ten. */
    unsigned long long magnitude = strtoull(s, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0') return 0;
    *value = negative ? -(long long)magnitude : (long long)magnitude;
    return 1;
}

/* Returns 1 on success like parse_integer. GL_ names are not accepted here, so an enum passed to a
   float parameter must be written as a number, for example in hex. */
static int parse_float(const char* token, float* value) {
    long long integer;
    /* "0x10" becomes 16.0, the numeric value and not a bit pattern. A hex form that is no integer,
       such as "0x1.8", falls through to strtod. */
    if ((token[0] == '0' && token[1] == 'x') && parse_integer(token, &integer)) {
        *value = (float)integer;
        return 1;
    }
    char* end = NULL;
    double d = strtod(token, &end);
    /* Rejects both a token with no number at all and one with trailing characters; "1.5x" is
       therefore no float. */
    if (end == token || *end != '\0') return 0;
    *value = (float)d;
    return 1;
}

/* "@name" or "@name+offset" for a block, or a number used as it is. */
static int parse_pointer(struct player* p, const char* token, const void** value) {
    /* Unlike parse_integer and parse_float, this function returns 0 for success and 1 after
       recording a fault, so its callers test it the other way round. A plain number is passed on
       unchanged as the pointer value. */
    if (token[0] != '@') {
        long long integer;
        if (!parse_integer(token, &integer)) return fail(p, "'%s' is no pointer", token);
        *value = (const void*)(intptr_t)integer;
        return 0;
    }
    char name[64];
    const char* plus = strchr(token, '+');
    /* The length excludes the "@": in "@tex+16" the plus stands at index 4, which leaves 3
       characters for the name. */
    size_t length = plus ? (size_t)(plus - token - 1) : strlen(token + 1);
    if (length == 0 || length >= sizeof name) return fail(p, "bad block reference '%s'", token);
    memcpy(name, token + 1, length);
    name[length] = '\0';
    long long offset = 0;
    if (plus && !parse_integer(plus + 1, &offset)) return fail(p, "bad offset in '%s'", token);
    struct block* b = find_block(p, name);
    if (b == NULL) return fail(p, "no block '%s'", name);
    /* An offset equal to the size is allowed and points just past the last byte; for a block of 16
       bytes, 16 passes and 17 fails. */
    if (offset < 0 || (size_t)offset > b->size) return fail(p, "offset %lld outside block '%s'", offset, name);
    *value = b->data + offset;
    return 0;
}

/* The kinds of a call's arguments, one string each (see gles_calls.h). */
#define E(i) "e"
/* From here on each letter stands for one parameter kind. parse_arguments gives special treatment
   to "f", "p" and the capital letters; every other small letter is read as an integer. */
#define I(i) "i"
#define U(i) "u"
#define Z(i) "z"
#define BF(i) "m"
#define BO(i) "b"
#define UB(i) "y"
#define F(i) "f"
#define X(i) "x"
#define IP(i) "o"
#define SP(i) "s"
#define P(i) "p"
#define PF(i) "p"
#define PX(i) "p"
#define PI(i) "p"
#define PU(i) "p"
/* Capital letters mark parameters the call writes through. B, F, I, U and P write into the
   player's answer buffers, while V writes to memory the script names. */
#define OB(i) "B"
#define OF(i) "F"
#define OI(i) "I"
#define OU(i) "U"
#define OP(i) "P"
#define OV(i) "V"
/* "(E(0), F(1))" becomes the initializer {"e", "f"} of a string array; an
 * empty list leaves only the leading "". */
#define GLES_KINDS(...) {"", __VA_ARGS__}
/* One table entry: the function name, the first letter of its result kind and the strings of its
   parameter kinds. "args" carries its own parentheses, so GLES_KINDS directly before it becomes a
   macro call. */
#define GLES_KINDS_ENTRY(kind, result, name, params, args) {#name, #kind[0], GLES_KINDS args},

/* What the player knows of one operation at run time, in place of the C types, which exist only at
   compile time. */
struct call_kinds {
    const char* function;
    char result;
    /* Index 0 holds the leading "", so the kind of argument i is at kinds[i + 1]; unused entries
       at the end are NULL. */
    const char* kinds[MAX_ARGS + 1];
};

/* Generated from the same GLES_CALLS list as the function table and the cases of invoke, so the
   three cannot drift apart. */
static const struct call_kinds CALLS[] = {GLES_CALLS(GLES_KINDS_ENTRY)};

#undef GLES_KINDS
#undef GLES_KINDS_ENTRY
#undef E
#undef I
#undef U
#undef Z
#undef BF
#undef BO
#undef UB
#undef F
#undef X
#undef IP
#undef SP
#undef P
#undef PF
#undef PX
#undef PI
#undef PU
#undef OB
#undef OF
#undef OI
#undef OU
#undef OP
#undef OV

/* Counts up to the first missing or empty kind string. The bound also ends the count for an
   operation that uses all 12 places and has no NULL after them. */
static int argument_count(const struct call_kinds* call) {
    int n = 0;
    while (n < MAX_ARGS && call->kinds[n + 1] != NULL && call->kinds[n + 1][0] != '\0') ++n;
    return n;
}

/* Reads every token of a call by its kind before anything is called. */
static int parse_arguments(struct player* p, const struct call_kinds* call) {
    /* A fault in any argument returns before the call is made, so a half-read line never changes
       GL state. */
    int count = argument_count(call);
    if (p->token_count - 1 != count)
        return fail(p, "%s takes %d arguments, %d given", call->function, count, p->token_count - 1);
    for (int i = 0; i < count; ++i) {
        const char* token = p->tokens[i + 1];
        char kind = call->kinds[i + 1][0];
        /* Clears the mark left by an earlier call; without this, a plain argument would print
           answers where the previous call had some. */
        p->answer_counts[i] = -1;
        switch (kind) {
            case 'f':
                if (!parse_float(token, &p->args[i].f)) return fail(p, "'%s' is no float", token);
                break;
            case 'p':
                if (parse_pointer(p, token, &p->args[i].p)) return 1;
                break;
            /* The call writes straight into the block, and nothing is printed for it; the script
               shows the bytes with a later "print". */
            case 'V': {
                const void* target;
                if (parse_pointer(p, token, &target)) return 1;
                p->args[i].out = (void*)target;
                break;
            }
            case 'B': case 'F': case 'I': case 'U': case 'P': {
                long long n;
                /* "?4" asks for four values. More than 64 is refused because the answer buffer has
                   only that many slots. */
                if (token[0] != '?' || !parse_integer(token + 1, &n) || n < 0 || n > ANSWER_SLOTS)
                    return fail(p, "'%s' is no answer (?N)", token);
                /* Values the call leaves unwritten, for instance after a GL error, then print as 0
                   and not as leftovers from an earlier line. */
                memset(p->answers[i], 0, sizeof p->answers[i]);
                p->answer_counts[i] = (int)n;
                p->args[i].out = p->answers[i];
                break;
            }
            /* Covers the GLfixed kind too: "1" passes the raw value 1, while "1x" passes 65536,
               which is 1.0 in 16.16. */
            default:
                if (!parse_integer(token, &p->args[i].i)) return fail(p, "'%s' is no integer", token);
                break;
        }
    }
    return 0;
}

/* Prints a pointer as block name and offset, since real addresses would differ between the two
   sides and between runs. Newer blocks are tried first. */
static void print_pointer(struct player* p, const void* pointer) {
    for (size_t i = p->block_count; i > 0; --i) {
        const struct block* b = &p->blocks[i - 1];
        const unsigned char* c = pointer;
        /* The end of the block counts as inside, to match parse_pointer, which accepts an offset
           equal to the size. */
        if (b->data != NULL && c >= b->data && c <= b->data + b->size) {
            fprintf(p->out, " @%s+%zu", b->name, (size_t)(c - b->data));
            return;
        }
    }
    /* Null and buffer offsets lie in no block and print as plain numbers, the same way scripts
       write them. */
    fprintf(p->out, " %llu", (unsigned long long)(uintptr_t)pointer);
}

static void begin_answer(struct player* p) { fprintf(p->out, "%d: %s =>", p->line_number, p->line); }

/* Prints the answer arguments in parameter order, after any result that invoke has already written
   to the line. */
static void print_answers(struct player* p, const struct call_kinds* call) {
    int count = argument_count(call);
    for (int i = 0; i < count; ++i) {
        int n = p->answer_counts[i];
        if (n < 0) continue;
        char kind = call->kinds[i + 1][0];
        for (int k = 0; k < n; ++k) {
            switch (kind) {
                case 'B': fprintf(p->out, " %u", (unsigned)((GLboolean*)p->answers[i])[k]); break;
                /* Nine significant digits are enough to tell any two different 32-bit floats
                   apart. */
                case 'F': fprintf(p->out, " %.9g", (double)((GLfloat*)p->answers[i])[k]); break;
                case 'I': fprintf(p->out, " %d", (int)((GLint*)p->answers[i])[k]); break;
                case 'U': fprintf(p->out, " %u", (unsigned)((GLuint*)p->answers[i])[k]); break;
                case 'P': print_pointer(p, ((void**)p->answers[i])[k]); break;
            }
        }
    }
}

/* Calls: each entry reads its arguments from the parsed values. */
#define E(k) (GLenum) p->args[k].i
/* The kind letters now expand to typed C expressions, so the same argument list that gave the kind
   strings becomes the real arguments of the call. The casts narrow the parsed long long to the
   parameter's type. */
#define I(k) (GLint) p->args[k].i
#define U(k) (GLuint) p->args[k].i
#define Z(k) (GLsizei) p->args[k].i
#define BF(k) (GLbitfield) p->args[k].i
#define BO(k) (GLboolean) p->args[k].i
#define UB(k) (GLubyte) p->args[k].i
#define F(k) p->args[k].f
#define X(k) (GLfixed) p->args[k].i
#define IP(k) (GLintptr) p->args[k].i
#define SP(k) (GLsizeiptr) p->args[k].i
#define P(k) p->args[k].p
#define PF(k) (const GLfloat*)p->args[k].p
#define PX(k) (const GLfixed*)p->args[k].p
#define PI(k) (const GLint*)p->args[k].p
#define PU(k) (const GLuint*)p->args[k].p
#define OB(k) (GLboolean*)p->args[k].out
#define OF(k) (GLfloat*)p->args[k].out
#define OI(k) (GLint*)p->args[k].out
#define OU(k) (GLuint*)p->args[k].out
#define OP(k) (void**)p->args[k].out
#define OV(k) p->args[k].out

/* One variant for each result kind; GLES_INVOKE_CASE picks it by pasting the kind onto the name.
   All but this one make the call inside the printing, so the call happens exactly once. */
#define GLES_INVOKE_V(name, args) p->gl->name args;
#define GLES_INVOKE_E(name, args) fprintf(p->out, " 0x%x", (unsigned)p->gl->name args);
#define GLES_INVOKE_B(name, args) fprintf(p->out, " %u", (unsigned)p->gl->name args);
#define GLES_INVOKE_S(name, args)                             \
    {                                                         \
        const GLubyte* s = p->gl->name args;                  \
        fprintf(p->out, " \"%s\"", s ? (const char*)s : "");  \
    }
/* Only whether the pointer is null is printed, because its address could not be compared between
   the sides. */
#define GLES_INVOKE_P(name, args) fprintf(p->out, " %s", p->gl->name args ? "non-null" : "null");
#define GLES_INVOKE_CASE(kind, result, name, params, args) \
    if (strcmp(call->function, #name) == 0) {                  \
        GLES_INVOKE_##kind(name, args)                     \
    } else

/* Expands to a chain of name comparisons, one for each operation. Every case ends in "else", and
   the empty braces close the last one. */
static void invoke(struct player* p, const struct call_kinds* call) {
    GLES_CALLS(GLES_INVOKE_CASE) {}
}

#undef E
#undef I
#undef U
#undef Z
#undef BF
#undef BO
#undef UB
#undef F
#undef X
#undef IP
#undef SP
#undef P
#undef PF
#undef PX
#undef PI
#undef PU
#undef OB
#undef OF
#undef OI
#undef OU
#undef OP
#undef OV

/* Decides whether the call gets an answer line: it does when it returns a result or has at least
   one ?N argument, even ?0. */
static int has_answers(struct player* p, const struct call_kinds* call) {
    if (call->result != 'V') return 1;
    int count = argument_count(call);
    for (int i = 0; i < count; ++i)
        if (p->answer_counts[i] >= 0) return 1;
    return 0;
}

/* Plays one operation: look up the name, parse all arguments, call, then print. Calls without
   answers leave no trace in the output. */
static int play_call(struct player* p) {
    const struct call_kinds* call = NULL;
    for (size_t i = 0; i < sizeof CALLS / sizeof CALLS[0]; ++i)
        if (strcmp(CALLS[i].function, p->tokens[0]) == 0) call = &CALLS[i];
    if (call == NULL) return fail(p, "unknown call or directive '%s'", p->tokens[0]);
    if (parse_arguments(p, call)) return 1;
    int answers = has_answers(p, call);
    /* The prefix has to be written before the call because invoke prints the result directly after
       it. */
    if (answers) begin_answer(p);
    invoke(p, call);
    if (answers) {
        print_answers(p, call);
        fputc('\n', p->out);
    }
    /* Flushed after every call so that the answers so far are kept if a later call ends the
       process. */
    fflush(p->out);
    return 0;
}

/* Values of blocks. */

static int type_size(const char* type) {
    if (strcmp(type, "u8") == 0 || strcmp(type, "i8") == 0) return 1;
    if (strcmp(type, "u16") == 0 || strcmp(type, "i16") == 0) return 2;
    if (strcmp(type, "u32") == 0 || strcmp(type, "i32") == 0 || strcmp(type, "f32") == 0 ||
        strcmp(type, "x") == 0)
        return 4;
    return 0;
}

/* Writes one value in the machine's own byte order. memcpy is used because a "write" offset need
   not be aligned for the type. The caller has checked the type and the room. */
static int store_value(struct player* p, const char* type, const char* token, unsigned char* at) {
    if (strcmp(type, "f32") == 0) {
        float f;
        if (!parse_float(token, &f)) return fail(p, "'%s' is no float", token);
        memcpy(at, &f, 4);
        return 0;
    }
    if (strcmp(type, "x") == 0) {
        float f;
        if (!parse_float(token, &f)) return fail(p, "'%s' is no number", token);
        /* The decimal is scaled here, so values are written without the trailing "x": 1.5 is
           stored as 98304. */
        int32_t fixed = (int32_t)llround((double)f * 65536.0);
        memcpy(at, &fixed, 4);
        return 0;
    }
    long long v;
    if (!parse_integer(token, &v)) return fail(p, "'%s' is no integer", token);
    /* Signed and unsigned types share the store, as only the low bits are kept: -1 as u8 or i8 is
       the byte 255, and 300 as u8 is 44. */
    switch (type_size(type)) {
        case 1: { uint8_t b = (uint8_t)v; memcpy(at, &b, 1); break; }
        case 2: { uint16_t h = (uint16_t)v; memcpy(at, &h, 2); break; }
        default: { uint32_t w = (uint32_t)v; memcpy(at, &w, 4); break; }
    }
    return 0;
}

static int play_data(struct player* p) {
    if (p->token_count < 3) return fail(p, "data NAME TYPE values...");
    int size = type_size(p->tokens[2]);
    if (size == 0) return fail(p, "unknown type '%s'", p->tokens[2]);
    size_t count = (size_t)(p->token_count - 3);
    /* malloc(0) may return NULL, which would look like a lack of memory; a block without values is
       allowed and gets one unused byte. */
    unsigned char* data = malloc(count * size > 0 ? count * size : 1);
    if (data == NULL) return fail(p, "out of memory");
    for (size_t i = 0; i < count; ++i)
        if (store_value(p, p->tokens[2], p->tokens[3 + i], data + i * size)) {
            free(data);
            return 1;
        }
    if (add_block(p, p->tokens[1], data, count * size, 1) == NULL) return fail(p, "out of memory");
    return 0;
}

/* Returns -1 for anything else, including the terminating zero, which play_hex relies on. */
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Bytes may be spread over several tokens, whose lengths are added up first to size the block. */
static int play_hex(struct player* p) {
    if (p->token_count < 2) return fail(p, "hex NAME bytes");
    size_t digits = 0;
    for (int t = 2; t < p->token_count; ++t) digits += strlen(p->tokens[t]);
    if (digits % 2 != 0) return fail(p, "odd number of hex digits");
    unsigned char* data = malloc(digits / 2 ? digits / 2 : 1);
    if (data == NULL) return fail(p, "out of memory");
    size_t n = 0;
    for (int t = 2; t < p->token_count; ++t)
        for (const char* c = p->tokens[t]; *c != '\0'; c += 2) {
            /* A token of odd length ends with its terminator as the second digit and is refused,
               so a byte cannot be split between tokens even when the total is even. */
            int hi = hex_digit(c[0]), lo = hex_digit(c[1]);
            if (hi < 0 || lo < 0) {
                free(data);
                return fail(p, "'%s' is not hex", p->tokens[t]);
            }
            data[n++] = (unsigned char)(hi * 16 + lo);
        }
    if (add_block(p, p->tokens[1], data, n, 1) == NULL) return fail(p, "out of memory");
    return 0;
}

static int play_zeros(struct player* p) {
    long long n;
    if (p->token_count != 3 || !parse_integer(p->tokens[2], &n) || n < 0) return fail(p, "zeros NAME N");
    unsigned char* data = calloc((size_t)n ? (size_t)n : 1, 1);
    if (data == NULL) return fail(p, "out of memory");
    if (add_block(p, p->tokens[1], data, (size_t)n, 1) == NULL) return fail(p, "out of memory");
    return 0;
}

/* Changes an existing block in place, so pointers already given to the GL see the new values. The
   offset counts bytes, whatever the type. */
static int play_write(struct player* p) {
    long long offset;
    if (p->token_count < 4 || !parse_integer(p->tokens[2], &offset)) return fail(p, "write NAME OFFSET TYPE values...");
    struct block* b = find_block(p, p->tokens[1]);
    if (b == NULL) return fail(p, "no block '%s'", p->tokens[1]);
    int size = type_size(p->tokens[3]);
    if (size == 0) return fail(p, "unknown type '%s'", p->tokens[3]);
    size_t count = (size_t)(p->token_count - 4);
    /* In a block of 16 bytes, two f32 values at offset 8 just fit, and a third is refused. The
       check comes before the first store. */
    if (offset < 0 || (size_t)offset + count * size > b->size) return fail(p, "write outside block '%s'", b->name);
    for (size_t i = 0; i < count; ++i)
        if (store_value(p, p->tokens[3], p->tokens[4 + i], b->data + offset + i * size)) return 1;
    return 0;
}

static int play_map(struct player* p) {
    long long target, access;
    if (p->token_count != 4 || !parse_integer(p->tokens[2], &target) || !parse_integer(p->tokens[3], &access))
        return fail(p, "map NAME TARGET ACCESS");
    GLint size = 0;
    /* The block needs the size for its bounds checks, and mapping returns only an address, so the
       size is asked of the bound buffer. */
    p->gl->glGetBufferParameteriv((GLenum)target, 0x8764 /* BUFFER_SIZE */, &size);
    void* mapped = p->gl->glMapBufferOES((GLenum)target, (GLenum)access);
    if (mapped == NULL) return fail(p, "the buffer could not be mapped");
    /* Added as not owned: the script gives the mapping back through the GL, not through the
       player's cleanup. */
    if (add_block(p, p->tokens[1], mapped, (size_t)size, 0) == NULL) return fail(p, "out of memory");
    return 0;
}

/* Prints values from a block or mapping. All checks come before begin_answer, so a fault leaves no
   unfinished line in the output. */
static int play_print(struct player* p) {
    long long count, offset = 0;
    if ((p->token_count != 4 && p->token_count != 5) || !parse_integer(p->tokens[3], &count) ||
        (p->token_count == 5 && !parse_integer(p->tokens[4], &offset)))
        return fail(p, "print NAME TYPE COUNT [OFFSET]");
    struct block* b = find_block(p, p->tokens[1]);
    if (b == NULL) return fail(p, "no block '%s'", p->tokens[1]);
    const char* type = p->tokens[2];
    int size = type_size(type);
    if (size == 0) return fail(p, "unknown type '%s'", type);
    /* The offset is in bytes and the count in values: four u16 values at offset 2 need a block of
       at least 10 bytes. */
    if (offset < 0 || count < 0 || (size_t)offset + (size_t)count * size > b->size)
        return fail(p, "print outside block '%s'", b->name);
    begin_answer(p);
    for (long long i = 0; i < count; ++i) {
        const unsigned char* at = b->data + offset + i * size;
        if (strcmp(type, "f32") == 0) {
            float f;
            memcpy(&f, at, 4);
            fprintf(p->out, " %.9g", (double)f);
        } else if (strcmp(type, "u8") == 0) {
            fprintf(p->out, " %u", (unsigned)at[0]);
        } else if (strcmp(type, "i8") == 0) {
            fprintf(p->out, " %d", (int)(int8_t)at[0]);
        } else if (strcmp(type, "u16") == 0 || strcmp(type, "i16") == 0) {
            uint16_t h;
            memcpy(&h, at, 2);
            if (type[0] == 'u') fprintf(p->out, " %u", (unsigned)h);
            else fprintf(p->out, " %d", (int)(int16_t)h);
        } else {
            /* Type "x" ends up here and prints its raw fixed value as a signed integer, so 1.5
               shows as 98304. */
            uint32_t w;
            memcpy(&w, at, 4);
            if (type[0] == 'u') fprintf(p->out, " %u", (unsigned)w);
            else fprintf(p->out, " %d", (int)(int32_t)w);
        }
    }
    fputc('\n', p->out);
    return 0;
}

/* Framebuffers and read-back, made through the table like any call. */

static int play_framebuffer(struct player* p) {
    long long w, h;
    if (p->token_count != 3 || !parse_integer(p->tokens[1], &w) || !parse_integer(p->tokens[2], &h) || w <= 0 || h <= 0)
        return fail(p, "framebuffer W H");
    const struct gles_table* gl = p->gl;
    GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
    gl->glGenFramebuffersOES(1, &framebuffer);
    gl->glGenRenderbuffersOES(2, renderbuffers);
    /* The storage and attachment calls below act on whatever is bound, so each object is bound
       before it is filled or attached. */
    gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    gl->glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffers[0]);
    gl->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, (GLsizei)w, (GLsizei)h);
    gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers[0]);
    gl->glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffers[1]);
    gl->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH24_STENCIL8_OES, (GLsizei)w, (GLsizei)h);
    gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers[1]);
    /* The packed depth and stencil buffer is attached at both points; without this the framebuffer
       would have no stencil. */
    gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_STENCIL_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers[1]);
    GLenum status = gl->glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) return fail(p, "framebuffer incomplete (0x%x)", (unsigned)status);
    /* Binding a framebuffer does not change viewport or scissor box, which would keep the values
       of the previous target. */
    gl->glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    gl->glScissor(0, 0, (GLsizei)w, (GLsizei)h);
    return 0;
}

/* Steps by "row", not by w * 4, so padding at the end of a row is skipped. The GL delivers the
   bottom row first. */
static void print_rgba(struct player* p, const unsigned char* pixels, long long w, long long h, size_t row) {
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x) {
            const unsigned char* c = pixels + y * row + x * 4;
            fprintf(p->out, " %02x%02x%02x%02x", c[0], c[1], c[2], c[3]);
        }
}

/* Reads a rectangle of the bound framebuffer and adds it to the answer line that the caller has
   begun and will end. */
static int read_rgba(struct player* p, long long x, long long y, long long w, long long h) {
    GLint alignment = 4;
    p->gl->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1) alignment = 1;
    /* Rounds the row up to the pack alignment the script may have set: 3 pixels are 12 bytes,
       which become 16 at an alignment of 8. The buffer must match this or glReadPixels would write
       past its end. */
    size_t row = ((size_t)w * 4 + (size_t)alignment - 1) / (size_t)alignment * (size_t)alignment;
    /* Zeroed memory makes a read that the GL refuses print as zeros and not as random bytes. */
    unsigned char* pixels = calloc(row * (size_t)h + 1, 1);
    if (pixels == NULL) return fail(p, "out of memory");
    p->gl->glReadPixels((GLint)x, (GLint)y, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    print_rgba(p, pixels, w, h, row);
    free(pixels);
    return 0;
}

static int play_pixels(struct player* p) {
    long long v[4];
    if (p->token_count != 5) return fail(p, "pixels X Y W H");
    for (int i = 0; i < 4; ++i)
        if (!parse_integer(p->tokens[i + 1], &v[i])) return fail(p, "pixels X Y W H");
    /* At most 16777216 pixels, which keeps the buffer and the answer line within bounds; the shape
       is free, so 8192 by 2048 passes. */
    if (v[2] <= 0 || v[3] <= 0 || v[2] * v[3] > 4096 * 4096) return fail(p, "bad pixel rectangle");
    begin_answer(p);
    int failed = read_rgba(p, v[0], v[1], v[2], v[3]);
    fputc('\n', p->out);
    return failed;
}

/* Reads a texture level by attaching it to a temporary framebuffer, as OpenGL ES has no call that
   returns texture images. */
static int play_texels(struct player* p) {
    long long texture, level, w, h;
    if (p->token_count != 5 || !parse_integer(p->tokens[1], &texture) || !parse_integer(p->tokens[2], &level) ||
        !parse_integer(p->tokens[3], &w) || !parse_integer(p->tokens[4], &h) || w <= 0 || h <= 0)
        return fail(p, "texels TEXTURE LEVEL W H");
    const struct gles_table* gl = p->gl;
    GLint bound = 0;
    /* The binding is saved so that the script's own framebuffer is current again afterwards. */
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    GLuint framebuffer = 0;
    gl->glGenFramebuffersOES(1, &framebuffer);
    gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    gl->glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, (GLuint)texture,
                                  (GLint)level);
    begin_answer(p);
    int failed = 0;
    /* A level that cannot be attached or rendered to is an answer, not a fault, so the script
       plays on and the outcome can be compared. */
    if (gl->glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES)
        failed = read_rgba(p, 0, 0, w, h);
    else
        fprintf(p->out, " incomplete");
    fputc('\n', p->out);
    gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, (GLuint)bound);
    gl->glDeleteFramebuffersOES(1, &framebuffer);
    return failed;
}

/* Splits the text in place: strtok writes terminators into it and the tokens point there, so the
   text must outlive their use. */
static int tokenise(struct player* p, char* text) {
    p->token_count = 0;
    for (char* t = strtok(text, " \t"); t != NULL; t = strtok(NULL, " \t")) {
        if (p->token_count == p->token_capacity) {
            int capacity = p->token_capacity ? p->token_capacity * 2 : 64;
            char** grown = realloc(p->tokens, (size_t)capacity * sizeof *grown);
            if (grown == NULL) return fail(p, "out of memory");
            p->tokens = grown;
            p->token_capacity = capacity;
        }
        p->tokens[p->token_count++] = t;
    }
    return 0;
}

static int play_line(struct player* p, char* line) {
    if (strncmp(line, "ref:", 4) == 0 || strncmp(line, "layer:", 6) == 0) {
        size_t length = line[0] == 'r' ? 4 : 6;
        /* The side must equal the prefix without its colon, and the terminator check rules out a
           longer side name. A line for the other side succeeds without doing anything. */
        if (strncmp(line, p->side, length - 1) != 0 || p->side[length - 1] != '\0') return 0;
        line += length;
        while (*line == ' ' || *line == '\t') ++line;
    }
    /* Set after the prefix is dropped, so "ref:" and "layer:" do not appear in the answers. */
    p->line = line;
    char* text = strdup(line);
    if (text == NULL) return fail(p, "out of memory");
    int result = tokenise(p, text);
    if (result == 0 && p->token_count > 0) {
        /* Directives are tried first, and any other word is taken as an operation name, so
           play_call reports misspelt directives too. */
        const char* directive = p->tokens[0];
        if (strcmp(directive, "data") == 0) result = play_data(p);
        else if (strcmp(directive, "hex") == 0) result = play_hex(p);
        else if (strcmp(directive, "zeros") == 0) result = play_zeros(p);
        else if (strcmp(directive, "write") == 0) result = play_write(p);
        else if (strcmp(directive, "map") == 0) result = play_map(p);
        else if (strcmp(directive, "print") == 0) result = play_print(p);
        else if (strcmp(directive, "framebuffer") == 0) result = play_framebuffer(p);
        else if (strcmp(directive, "pixels") == 0) result = play_pixels(p);
        else if (strcmp(directive, "texels") == 0) result = play_texels(p);
        else result = play_call(p);
    }
    free(text);
    return result;
}

/* Plays the text line by line and stops at the first fault. All cleanup runs on both outcomes, so
   blocks are gone on return, and array pointers the script set into them must not be used for
   drawing afterwards. */
int gles_script_play(const struct gles_table* gl, const char* side, const char* text, FILE* out, char* error,
                     size_t error_size) {
    struct player* p = calloc(1, sizeof *p);
    if (p == NULL) {
        snprintf(error, error_size, "out of memory");
        return 1;
    }
    p->gl = gl;
    p->side = side;
    p->out = out;
    p->error = error;
    p->error_size = error_size;
    int result = 0;
    const char* at = text;
    while (*at != '\0' && result == 0) {
        const char* end = strchr(at, '\n');
        size_t length = end ? (size_t)(end - at) : strlen(at);
        char* line = malloc(length + 1);
        if (line == NULL) {
            result = fail(p, "out of memory");
            break;
        }
        memcpy(line, at, length);
        line[length] = '\0';
        /* Counted before blank lines, comments and lines of the other side are dropped, so the
           numbers in answers and messages match the script and agree between the sides. */
        ++p->line_number;
        /* Comments and surrounding blanks. */
        char* hash = strchr(line, '#');
        /* Cuts at the first "#" wherever it stands; no form of quoting protects it. */
        if (hash) *hash = '\0';
        char* start = line;
        while (*start == ' ' || *start == '\t' || *start == '\r') ++start;
        size_t n = strlen(start);
        while (n > 0 && (start[n - 1] == ' ' || start[n - 1] == '\t' || start[n - 1] == '\r')) start[--n] = '\0';
        if (*start != '\0') result = play_line(p, start);
        free(line);
        /* For a last line without a newline this lands on the terminator and ends the loop. */
        at = end ? end + 1 : at + length;
    }
    for (size_t i = 0; i < p->block_count; ++i)
        if (p->blocks[i].owned) free(p->blocks[i].data);
    free(p->blocks);
    free(p->tokens);
    free(p);
    fflush(out);
    return result;
}
