// Byte ranges of guest memory given by a guest address and a length, as the
// guest's C library, file and stdio functions take them.
//
// A range may run past 0xFFFFFFFF: it goes on at address 0, as guest address
// arithmetic does, and never reaches past the 4 GiB block on the host. (A
// single word read with host/guest_access.h is covered by the mapping's
// tail; a range of any length is not.) Lengths are counted in bytes.
//
//   read_guest_range(mem, addr, out, len)      guest -> host buffer
//   write_guest_range(mem, addr, in, len)      host buffer -> guest
//   guest_range_bytes(mem, addr, len)          guest -> new host vector
//   move_guest_range(mem, dst, src, len)       guest -> guest, memmove semantics
//   fill_guest_range(mem, addr, value, len)    memset
//   find_guest_byte(mem, addr, value, limit)   memchr: offset of the first match
//   compare_guest_ranges(mem, a, b, len)       memcmp: first byte difference
//   guest_strlen(mem, addr)                    bytes before the first NUL
//   read_guest_word / write_guest_word         one u32, wrapping byte by byte
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvx {

void read_guest_range(const uint8_t* mem, uint32_t addr, void* out, size_t len);
void write_guest_range(uint8_t* mem, uint32_t addr, const void* in, size_t len);
std::vector<uint8_t> guest_range_bytes(const uint8_t* mem, uint32_t addr, size_t len);

// Overlap-safe: the result is that of copying through a host buffer, except
// for ranges longer than 2 GiB that overlap each other at both ends (no real
// program asks for one), which get a plain piecewise copy.
void move_guest_range(uint8_t* mem, uint32_t dst, uint32_t src, uint32_t len);

void fill_guest_range(uint8_t* mem, uint32_t addr, uint8_t value, uint32_t len);

// The offset from addr of the first byte equal to value among the next limit
// bytes (limit at most 2^32), or none.
std::optional<uint32_t> find_guest_byte(const uint8_t* mem, uint32_t addr, uint8_t value, uint64_t limit);

// At the first position where the two ranges differ, the first byte minus
// the second; 0 when the len bytes are equal.
int32_t compare_guest_ranges(const uint8_t* mem, uint32_t a, uint32_t b, uint32_t len);

// The length of the NUL-terminated string at addr; 0xFFFFFFFF when all of
// guest memory from addr on holds no NUL.
uint32_t guest_strlen(const uint8_t* mem, uint32_t addr);

uint32_t read_guest_word(const uint8_t* mem, uint32_t addr);
void write_guest_word(uint8_t* mem, uint32_t addr, uint32_t value);

}  // namespace qvx
