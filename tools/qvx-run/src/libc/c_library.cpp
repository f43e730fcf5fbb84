// The C library functions of the guest, each working on guest memory through
// the range accessor, so no address or length the guest passes reaches past
// the 4 GiB block.
#include "libc/c_library.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/compiler_rt.h"
#include "libc/guest_heap.h"
#include "libc/guest_qsort.h"
#include "libc/guest_range.h"
#include "libc/guest_time.h"

namespace qvx {
namespace {

using Fn = void (*)(Machine&, Cpu&);

// ---- memory and strings ----

void mem_move(Machine& m, Cpu& c) { move_guest_range(m.mem, c.r[0], c.r[1], c.r[2]); }
// The count is in wide characters of four bytes. As in the other functions that return their
// destination, r0 is left alone, being both the first argument and the result.
void wmem_move(Machine& m, Cpu& c) { move_guest_range(m.mem, c.r[0], c.r[1], c.r[2] * 4u); }
void mem_set(Machine& m, Cpu& c) { fill_guest_range(m.mem, c.r[0], uint8_t(c.r[1]), c.r[2]); }
// The length is the second argument here, not the third as in memset.
void b_zero(Machine& m, Cpu& c) {
    fill_guest_range(m.mem, c.r[0], 0, c.r[1]);
    c.r[0] = 0;
}
void mem_cmp(Machine& m, Cpu& c) { c.r[0] = uint32_t(compare_guest_ranges(m.mem, c.r[0], c.r[1], c.r[2])); }

// Byte by byte up to limit bytes: the first difference, or 0 at a NUL in both.
uint32_t str_compare(const uint8_t* mem, uint32_t a, uint32_t b, uint64_t limit) {
    // The counter is 64 bits wide so that it can reach a limit of 2^32, while the casts wrap each
    // address within the 4 GiB block.
    for (uint64_t i = 0; i < limit; ++i) {
        const uint8_t x = mem[uint32_t(a + i)], y = mem[uint32_t(b + i)];
        // Bytes compare as unsigned, and the difference goes back as a signed word: "a" against
        // "b" gives 0xFFFFFFFF, which the guest reads as -1.
        if (x != y) return uint32_t(int32_t(x) - int32_t(y));
        if (x == 0) break;
    }
    return 0;
}
// A limit of 2^32 visits each guest address at most once, so the comparison ends even when no NUL
// is found.
void str_cmp(Machine& m, Cpu& c) { c.r[0] = str_compare(m.mem, c.r[0], c.r[1], uint64_t{1} << 32); }
void strn_cmp(Machine& m, Cpu& c) { c.r[0] = str_compare(m.mem, c.r[0], c.r[1], c.r[2]); }

void str_len(Machine& m, Cpu& c) { c.r[0] = guest_strlen(m.mem, c.r[0]); }
// Counts four-byte characters. The bound of 0x40000000 of them spans exactly 4 GiB, so the loop
// ends without a terminator and 4 * n does not wrap.
void wcs_len(Machine& m, Cpu& c) {
    uint32_t n = 0;
    while (n < 0x40000000u && read_guest_word(m.mem, c.r[0] + 4u * n) != 0) ++n;
    c.r[0] = n;
}
void str_cpy(Machine& m, Cpu& c) { move_guest_range(m.mem, c.r[0], c.r[1], guest_strlen(m.mem, c.r[1]) + 1u); }
// n is the text length, capped at the count. Source "ab" with count 5 copies two bytes and writes
// three zeros; a source that fills the count gets no terminating NUL.
void strn_cpy(Machine& m, Cpu& c) {
    const uint32_t n = find_guest_byte(m.mem, c.r[1], 0, c.r[2]).value_or(c.r[2]);
    move_guest_range(m.mem, c.r[0], c.r[1], n);
    fill_guest_range(m.mem, c.r[0] + n, 0, c.r[2] - n);
}
void str_cat(Machine& m, Cpu& c) {
    // The end of the destination is found before anything is written, because the copy overwrites
    // its NUL.
    const uint32_t end = c.r[0] + guest_strlen(m.mem, c.r[0]);
    move_guest_range(m.mem, end, c.r[1], guest_strlen(m.mem, c.r[1]) + 1u);
}
// Positions 0 to the length, the terminating NUL included.
void str_chr(Machine& m, Cpu& c) {
    const uint32_t len = guest_strlen(m.mem, c.r[0]);
    const auto at = find_guest_byte(m.mem, c.r[0], uint8_t(c.r[1]), uint64_t{len} + 1);
    c.r[0] = at ? c.r[0] + *at : 0;
}
void str_rchr(Machine& m, Cpu& c) {
    const uint8_t want = uint8_t(c.r[1]);
    const uint32_t s = c.r[0], len = guest_strlen(m.mem, s);
    c.r[0] = 0;
    // Runs backwards from the terminator, so searching for 0 finds the end of the string. The
    // decrement sits in the test: the first position looked at is `len`, the last is 0.
    for (uint64_t i = uint64_t{len} + 1; i-- > 0;) {
        if (m.mem[uint32_t(s + i)] == want) {
            c.r[0] = s + uint32_t(i);
            return;
        }
    }
}
void str_str(Machine& m, Cpu& c) {
    const uint32_t hay = c.r[0];
    const std::vector<uint8_t> needle = guest_range_bytes(m.mem, c.r[1], guest_strlen(m.mem, c.r[1]));
    if (needle.empty()) return;  // the haystack itself
    const std::vector<uint8_t> text = guest_range_bytes(m.mem, hay, guest_strlen(m.mem, hay));
    const auto at = std::search(text.begin(), text.end(), needle.begin(), needle.end());
    // The match offset in the host copy is also the offset in guest memory, so adding it to `hay`
    // gives the guest address.
    c.r[0] = at == text.end() ? 0 : hay + uint32_t(at - text.begin());
}
void mem_chr(Machine& m, Cpu& c) {
    const auto at = find_guest_byte(m.mem, c.r[0], uint8_t(c.r[1]), c.r[2]);
    c.r[0] = at ? c.r[0] + *at : 0;
}

// ---- heap ----

// The guest's allocators answer 0 for a request with no size class.
uint32_t guest_alloc(Machine& m, uint32_t len) {
    // heap_alloc_raw is reached only for lengths that passed heap_has_class; real_loc keeps to the
    // same rule before calling it directly.
    return heap_has_class(len) ? heap_alloc_raw(m.heap, m.mem, len) : 0;
}
// Also serves both forms of operator new, so there too a request with no size class gives 0 and no
// exception is raised.
void mal_loc(Machine& m, Cpu& c) { c.r[0] = guest_alloc(m, c.r[0]); }
void cal_loc(Machine& m, Cpu& c) {
    // Multiplied in 64 bits so that overflow shows. 0x10000 times 0x10001 would wrap to 0x10000
    // and yield a block far too small; the capped length goes to guest_alloc instead.
    const uint64_t product = uint64_t{c.r[0]} * c.r[1];
    const uint32_t len = product > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(product);
    c.r[0] = guest_alloc(m, len);
    if (c.r[0] != 0) fill_guest_range(m.mem, c.r[0], 0, len);
}
void fr_ee(Machine& m, Cpu& c) {
    heap_free(m.heap, m.mem, c.r[0]);
    c.r[0] = 0;
}
void real_loc(Machine& m, Cpu& c) {
    const uint32_t old = c.r[0], len = c.r[1];
    // A zero address makes this a plain malloc.
    if (old == 0 || !heap_has_class(len)) {
        c.r[0] = guest_alloc(m, len);  // 0 for no class, and the old block stays
        return;
    }
    // The word just below a block is read as its length, which limits the copy when the block
    // grows: from 16 to 64 bytes only 16 are copied.
    const uint32_t old_len = read_guest_word(m.mem, old - 4u);
    // The block always moves, even when it shrinks. The old one is freed only after the copy, so
    // its contents are intact until then.
    const uint32_t block = heap_alloc_raw(m.heap, m.mem, len);
    move_guest_range(m.mem, block, old, std::min(old_len, len));
    heap_free(m.heap, m.mem, old);
    c.r[0] = block;
}

// ---- C++ runtime and SjLj registration ----

void cxa_atexit(Machine& m, Cpu& c) {
    // Keeps the function and its argument; the third argument, the module handle, is dropped.
    m.atexit_pairs.push_back({c.r[0], c.r[1]});
    c.r[0] = 0;
}
// 1 tells the guest to run the initialiser of its static, 0 that it is done. Only guard_release
// sets the byte; __cxa_guard_abort leaves it alone, so the next acquire answers 1 again.
void guard_acquire(Machine& m, Cpu& c) { c.r[0] = m.mem[c.r[0]] == 0 ? 1 : 0; }
void guard_release(Machine& m, Cpu& c) {
    m.mem[c.r[0]] = 1;
    c.r[0] = 0;
}
// Pushes the context on a linked list: its first word receives the previous head, then it becomes
// the head itself. The link must be written before the head is replaced, or the older contexts are
// lost.
void sjlj_register(Machine& m, Cpu& c) {
    write_guest_word(m.mem, c.r[0], m.sjlj_context_chain);
    m.sjlj_context_chain = c.r[0];
    c.r[0] = 0;
}
void sjlj_unregister(Machine& m, Cpu& c) {
    // Pops by following the context's own link, so contexts have to be unregistered in the reverse
    // of their registration order.
    m.sjlj_context_chain = read_guest_word(m.mem, c.r[0]);
    c.r[0] = 0;
}

// ---- threads: one guest thread, so locks do nothing ----

void once(Machine& m, Cpu& c) {
    const uint32_t control = c.r[0], routine = c.r[1];
    if (read_guest_word(m.mem, control + 4u) == 0) {
        // Set before the call, so the routine calling it again does nothing.
        write_guest_word(m.mem, control + 4u, 1);
        call_guest(c, routine);
    }
    c.r[0] = 0;
}
void key_create(Machine& m, Cpu& c) {
    // A key is its index in pthread_keys, so the size before the push is the new key. Its value
    // starts at 0, and a destructor passed in r1 is ignored.
    write_guest_word(m.mem, c.r[0], uint32_t(m.pthread_keys.size()));
    m.pthread_keys.push_back(0);
    c.r[0] = 0;
}
// A key that was never created reads as 0, and set_specific ignores a store to one while still
// reporting success.
void get_specific(Machine& m, Cpu& c) { c.r[0] = c.r[0] < m.pthread_keys.size() ? m.pthread_keys[c.r[0]] : 0; }
void set_specific(Machine& m, Cpu& c) {
    if (c.r[0] < m.pthread_keys.size()) m.pthread_keys[c.r[0]] = c.r[1];
    c.r[0] = 0;
}

// For the pthread calls 0 means success, so a trylock always gets its lock; for getenv it means
// that no variable is set.
void answer_0(Machine&, Cpu& c) { c.r[0] = 0; }
void answer_1(Machine&, Cpu& c) { c.r[0] = 1; }
void answer_501(Machine&, Cpu& c) { c.r[0] = 501; }
// r0 still holds the argument, which is just what CFRetain returns.
void unchanged(Machine&, Cpu&) {}

// ---- characters and numbers ----

void to_lower(Machine&, Cpu& c) { c.r[0] += c.r[0] >= 65 && c.r[0] <= 90 ? 32 : 0; }
void to_upper(Machine&, Cpu& c) { c.r[0] -= c.r[0] >= 97 && c.r[0] <= 122 ? 32 : 0; }
// EOF, all ones, stays EOF; anything else is cut to its low byte.
void b_towc(Machine&, Cpu& c) { c.r[0] = c.r[0] == 0xFFFFFFFFu ? c.r[0] : c.r[0] & 0xFF; }
void wc_tob(Machine&, Cpu& c) { c.r[0] = c.r[0] < 256 ? c.r[0] : 0xFFFFFFFFu; }

// The code point of the valid UTF-8 sequence at text[i], and its length.
char32_t code_point_at(std::string_view text, size_t i, size_t& len) {
    // Going through unsigned char prevents sign extension of bytes from 0x80 up. Continuation
    // bytes are read without a length check, so the sequence has to be complete.
    const auto b = [&](size_t k) { return char32_t(static_cast<unsigned char>(text[i + k])); };
    if (b(0) < 0x80) return len = 1, b(0);
    // The comma sets `len` before the value is returned. For the bytes C2 A0 this is 2 << 6 |
    // 0x20, which is 0xA0, the no-break space.
    if (b(0) < 0xE0) return len = 2, (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (b(0) < 0xF0) return len = 3, (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return len = 4, (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// Unicode's White_Space characters.
bool is_white_space(char32_t ch) {
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Skips white space by whole code points, takes one optional sign and stops at the first
// non-digit: "  -12x" gives -12, and text without digits gives 0.
void a_toi(Machine& m, Cpu& c) {
    const std::string text = guest_cstr(m, c.r[0]);
    size_t i = 0, len = 0;
    while (i < text.size() && is_white_space(code_point_at(text, i, len))) i += len;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;  // wraps as signed 32-bit arithmetic does on the guest
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
    c.r[0] = negative ? 0u - value : value;
}

// ---- time ----

// Nanoseconds since 1970 on the host's clock, 0 before it.
uint64_t unix_nanoseconds() {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : uint64_t(since.count());
}
void time_now(Machine& m, Cpu& c) {
    const uint32_t seconds = uint32_t(unix_nanoseconds() / 1000000000u);
    if (c.r[0] != 0) write_guest_word(m.mem, c.r[0], seconds);
    c.r[0] = seconds;
}
void time_of_day(Machine& m, Cpu& c) {
    if (c.r[0] != 0) {
        // One clock reading feeds both words, so seconds and microseconds belong to the same
        // instant. A reading of 1.5 s stores 1 and 500000.
        const uint64_t ns = unix_nanoseconds();
        write_guest_word(m.mem, c.r[0], uint32_t(ns / 1000000000u));
        write_guest_word(m.mem, c.r[0] + 4u, uint32_t(ns % 1000000000u / 1000u));
    }
    c.r[0] = 0;
}
void timebase_info(Machine& m, Cpu& c) {
    // A ratio of 1 to 1 says that one tick is one nanosecond, which holds because absolute_time
    // counts nanoseconds. The two must change together.
    write_guest_word(m.mem, c.r[0], 1);
    write_guest_word(m.mem, c.r[0] + 4u, 1);
    c.r[0] = 0;
}
void absolute_time(Machine&, Cpu& c) {
    // The origin is the first call's instant, once per process.
    static const auto origin = std::chrono::steady_clock::now();
    const uint64_t ns = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count());
    // A 64-bit result is returned in two registers, the low word in r0 and the high word in r1.
    c.r[0] = uint32_t(ns);
    c.r[1] = uint32_t(ns >> 32);
}
// Serves localtime_r as well as gmtime_r, so the guest's local time is UTC. The time is read as
// signed, which lets values before 1970 through; the result is the buffer's address from r1.
void utc_time(Machine& m, Cpu& c) {
    const GuestTm tm = utc_from_time(int32_t(read_guest_word(m.mem, c.r[0])));
    write_guest_range(m.mem, c.r[1], &tm, sizeof tm);
    c.r[0] = c.r[1];
}

void q_sort(Machine& m, Cpu& c) { guest_qsort(m, c); }

struct Row {
    std::string_view name;
    Fn fn;
};

// In the order of LIBC_FUNCTION_NAMES (checked below).
constexpr Row kRows[] = {
    {"memcpy", mem_move},
    {"memmove", mem_move},
    {"memset", mem_set},
    {"bzero", b_zero},
    {"memcmp", mem_cmp},
    {"strlen", str_len},
    {"wcslen", wcs_len},
    {"wmemcpy", wmem_move},
    {"strcmp", str_cmp},
    {"strncmp", strn_cmp},
    {"strcpy", str_cpy},
    {"strncpy", strn_cpy},
    {"strcat", str_cat},
    {"strchr", str_chr},
    {"strrchr", str_rchr},
    {"strstr", str_str},
    {"malloc", mal_loc},
    {"_Znwm", mal_loc},
    {"_Znam", mal_loc},
    {"calloc", cal_loc},
    {"free", fr_ee},
    {"_ZdlPv", fr_ee},
    {"_ZdaPv", fr_ee},
    {"realloc", real_loc},
    {"__cxa_atexit", cxa_atexit},
    {"__cxa_guard_acquire", guard_acquire},
    {"__cxa_guard_release", guard_release},
    {"__cxa_guard_abort", answer_0},
    {"_Unwind_SjLj_Register", sjlj_register},
    {"_Unwind_SjLj_Unregister", sjlj_unregister},
    {"pthread_once", once},
    {"pthread_key_create", key_create},
    {"pthread_getspecific", get_specific},
    {"pthread_setspecific", set_specific},
    {"pthread_mutex_init", answer_0},
    {"pthread_mutex_destroy", answer_0},
    {"pthread_mutex_lock", answer_0},
    {"pthread_mutex_unlock", answer_0},
    {"pthread_mutex_trylock", answer_0},
    {"pthread_cond_init", answer_0},
    {"pthread_cond_destroy", answer_0},
    {"pthread_cond_signal", answer_0},
    {"pthread_cond_broadcast", answer_0},
    {"pthread_mutexattr_init", answer_0},
    {"pthread_mutexattr_settype", answer_0},
    {"pthread_mutexattr_destroy", answer_0},
    {"btowc", b_towc},
    {"wctob", wc_tob},
    {"pthread_self", answer_1},
    {"atoi", a_toi},
    {"mach_timebase_info", timebase_info},
    {"mach_absolute_time", absolute_time},
    {"time", time_now},
    {"getpid", answer_1},
    {"getenv", answer_0},
    {"gettimeofday", time_of_day},
    {"localtime_r", utc_time},
    {"gmtime_r", utc_time},
    {"qsort", q_sort},
    {"memchr", mem_chr},
    {"__tolower", to_lower},
    {"__toupper", to_upper},
    {"getuid", answer_501},
    {"geteuid", answer_501},
    {"CFRelease", answer_0},
    {"CFRetain", unchanged},
};

constexpr bool rows_follow_the_name_list() {
    // The sizes are compared first, so the loop cannot index past the end of kRows.
    if (std::size(kRows) != LIBC_FUNCTION_NAMES.size()) return false;
    for (size_t i = 0; i < LIBC_FUNCTION_NAMES.size(); ++i)
        if (kRows[i].name != LIBC_FUNCTION_NAMES[i]) return false;
    return true;
}
static_assert(rows_follow_the_name_list(), "one row per name of LIBC_FUNCTION_NAMES, in its order");

Fn find_function(std::string_view name) {
    // Built once, on the first lookup. The keys are views of string literals in kRows, so they
    // stay valid for the whole run.
    static const std::unordered_map<std::string_view, Fn> by_name = [] {
        std::unordered_map<std::string_view, Fn> map;
        for (const Row& row : kRows) map.emplace(row.name, row.fn);
        return map;
    }();
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

}  // namespace

// The table comes first; a name without a row goes to compiler_rt_call, whose answer becomes the
// result.
bool os_call(Machine& machine, Cpu& cpu, std::string_view name) {
    if (Fn fn = find_function(name)) {
        fn(machine, cpu);
        return true;
    }
    return compiler_rt_call(cpu, name);
}

}  // namespace qvx
