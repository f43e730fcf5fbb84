/*
 * Works on guest ranges by cutting them wherever an address would pass the top of the 4 GiB space,
 * so that each memcpy, memmove, memset, memchr or memcmp sees one contiguous host stretch. Loops
 * over one address cut with room, those over two with piece. Addresses stay 32-bit, so stepping
 * past the top lands on 0. The string length rests on the byte search, and the word access on the
 * range copies.
 */
#include "libc/guest_range.h"

#include <algorithm>
#include <cstring>

namespace qvx {
namespace {

// 64-bit because the room from address 0 is 2^32 itself, which 32 bits cannot hold.
constexpr uint64_t kSpace = uint64_t{1} << 32;

// Bytes from addr up to the top of guest memory.
uint64_t room(uint32_t addr) { return kSpace - addr; }

// The longest stretch of a two-address operation from a and b on over which
// neither address wraps.
uint64_t piece(uint32_t a, uint32_t b, uint64_t left) { return std::min({left, room(a), room(b)}); }

}  // namespace

void read_guest_range(const uint8_t* mem, uint32_t addr, void* out, size_t len) {
    auto* dst = static_cast<uint8_t*>(out);
    while (len > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(len, room(addr)));
        std::memcpy(dst, mem + addr, n);
        dst += n;
        len -= n;
        addr += static_cast<uint32_t>(n);  // wraps to 0
    }
}

void write_guest_range(uint8_t* mem, uint32_t addr, const void* in, size_t len) {
    const auto* src = static_cast<const uint8_t*>(in);
    while (len > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(len, room(addr)));
        std::memcpy(mem + addr, src, n);
        src += n;
        len -= n;
        addr += static_cast<uint32_t>(n);
    }
}

std::vector<uint8_t> guest_range_bytes(const uint8_t* mem, uint32_t addr, size_t len) {
    std::vector<uint8_t> bytes(len);
    read_guest_range(mem, addr, bytes.data(), len);
    return bytes;
}

void move_guest_range(uint8_t* mem, uint32_t dst, uint32_t src, uint32_t len) {
    if (len == 0 || dst == src) return;
    // With no wrap in either range, one memmove handles every overlap by itself.
    if (room(dst) >= len && room(src) >= len) {
        std::memmove(mem + dst, mem + src, len);
        return;
    }
    // Split where either range wraps; memmove keeps each piece right, and the
    // order of the pieces keeps the whole right: backward when the
    // destination starts inside the source (a forward copy would overwrite
    // source bytes not yet read), else forward.
    struct Piece {
        uint32_t dst, src, len;
    };
    // Three are enough: len is below 2^32, so each range wraps at most once, which makes at most
    // two cuts. For dst 0xFFFFFFF0, src 0xFFFFFFF8 and len 32, the source wraps after 8 bytes and
    // the destination after 16, giving pieces of 8, 8 and 16.
    Piece pieces[3];
    int count = 0;
    for (uint64_t done = 0; done < len;) {
        const uint32_t d = dst + static_cast<uint32_t>(done), s = src + static_cast<uint32_t>(done);
        const uint64_t n = piece(d, s, len - done);
        pieces[count++] = {d, s, static_cast<uint32_t>(n)};
        done += n;
    }
    // The unsigned difference also holds across the wrap: dst 4 and src 0xFFFFFFFC are 8 apart, so
    // a 16-byte move runs backward.
    const bool backward = uint32_t(dst - src) < len;
    for (int i = 0; i < count; ++i) {
        const Piece& p = pieces[backward ? count - 1 - i : i];
        std::memmove(mem + p.dst, mem + p.src, p.len);
    }
}

void fill_guest_range(uint8_t* mem, uint32_t addr, uint8_t value, uint32_t len) {
    uint64_t left = len;
    while (left > 0) {
        const uint64_t n = std::min(left, room(addr));
        std::memset(mem + addr, value, static_cast<size_t>(n));
        left -= n;
        addr += static_cast<uint32_t>(n);
    }
}

std::optional<uint32_t> find_guest_byte(const uint8_t* mem, uint32_t addr, uint8_t value, uint64_t limit) {
    // Past 2^32 the search would only see the same bytes again, and an offset would no longer fit
    // the 32-bit result.
    limit = std::min(limit, kSpace);
    for (uint64_t done = 0; done < limit;) {
        const uint32_t at = addr + static_cast<uint32_t>(done);
        const uint64_t n = std::min(limit - done, room(at));
        if (const void* hit = std::memchr(mem + at, value, static_cast<size_t>(n)))
            return static_cast<uint32_t>(done + (static_cast<const uint8_t*>(hit) - (mem + at)));
        done += n;
    }
    return std::nullopt;
}

int32_t compare_guest_ranges(const uint8_t* mem, uint32_t a, uint32_t b, uint32_t len) {
    for (uint64_t done = 0; done < len;) {
        const uint32_t x = a + static_cast<uint32_t>(done), y = b + static_cast<uint32_t>(done);
        const uint64_t n = piece(x, y, len - done);
        if (std::memcmp(mem + x, mem + y, static_cast<size_t>(n)) != 0) {
            // memcmp promises only the sign of its answer, so the piece is walked again for the
            // exact byte difference. The loop needs no bound because a difference is known to lie
            // within these n bytes.
            for (uint64_t i = 0;; ++i) {
                const uint8_t p = mem[x + i], q = mem[y + i];
                if (p != q) return int32_t(p) - int32_t(q);
            }
        }
        done += n;
    }
    return 0;
}

uint32_t guest_strlen(const uint8_t* mem, uint32_t addr) { return find_guest_byte(mem, addr, 0, kSpace).value_or(0xFFFFFFFFu); }

uint32_t read_guest_word(const uint8_t* mem, uint32_t addr) {
    uint32_t v;
    // A word at 0xFFFFFFFE takes its first two bytes from the top of memory and the other two from
    // addresses 0 and 1.
    read_guest_range(mem, addr, &v, 4);
    return v;
}

void write_guest_word(uint8_t* mem, uint32_t addr, uint32_t value) { write_guest_range(mem, addr, &value, 4); }

}  // namespace qvx
