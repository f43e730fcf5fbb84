// Reads and writes of guest memory by guest address. Every 32-bit address is
// backed, so there are no range checks; words are little-endian, as the
// guest's are (and the host's).
#pragma once

#include <cstdint>
#include <cstring>

namespace qvx {

inline uint8_t* guest_bytes(uint8_t* mem, uint32_t addr) { return mem + addr; }

inline uint8_t read_guest_u8(const uint8_t* mem, uint32_t addr) { return mem[addr]; }
inline uint16_t read_guest_u16(const uint8_t* mem, uint32_t addr) {
    uint16_t v;
    std::memcpy(&v, mem + addr, 2);
    return v;
}
inline uint32_t read_guest_u32(const uint8_t* mem, uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, mem + addr, 4);
    return v;
}

inline void write_guest_u8(uint8_t* mem, uint32_t addr, uint8_t v) { mem[addr] = v; }
inline void write_guest_u16(uint8_t* mem, uint32_t addr, uint16_t v) { std::memcpy(mem + addr, &v, 2); }
inline void write_guest_u32(uint8_t* mem, uint32_t addr, uint32_t v) { std::memcpy(mem + addr, &v, 4); }

}  // namespace qvx
