/*
 * Computes a 64-bit keyed hash by mixing the key into four state words, compressing the data eight
 * bytes at a time, then a final word that includes the length, and folding the state together
 * after the closing rounds.
 */
#include "libc/siphash.h"

namespace qvx {

namespace {

// b must be 1 to 63, as a shift by 64 is undefined.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    void compress(uint64_t m, int rounds) {
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

// n is at most 8; bytes 01 02 give 0x0201, and n 0 gives 0, whatever the host's byte order.
uint64_t load_le(const uint8_t* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= uint64_t{p[i]} << (8 * i);
    return m;
}

}  // namespace

uint64_t siphash(uint64_t k0, uint64_t k1, std::span<const uint8_t> data, int compression_rounds,
                 int finalization_rounds) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    // 15 bytes give whole 8, leaving 7 for the last word, so its top byte is free for the length.
    const size_t whole = data.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) s.compress(load_le(data.data() + i, 8), compression_rounds);
    // The last word carries the remaining bytes and the length's low byte on top.
    uint64_t last = load_le(data.data() + whole, data.size() - whole) |
                    (uint64_t{data.size() & 0xFF} << 56);
    s.compress(last, compression_rounds);
    s.v2 ^= 0xFF;
    for (int i = 0; i < finalization_rounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace qvx
