// The memory dump of --dump=FRAME:FILE: the game image's range and the used
// part of the guest heap, as {address, length, bytes} records after the
// magic "QVXDMP01" (little-endian u32 address and length).
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/result.h"

namespace qvx {

inline constexpr char MEMORY_DUMP_MAGIC[8] = {'Q', 'V', 'X', 'D', 'M', 'P', '0', '1'};

// Writes the dump of guest memory 0 to 0x3FFFFF and 0x40000000 up to
// heap_bump to path, replacing any file there; its size in bytes, or
// "path: cause".
Result<uint64_t> write_memory_dump(const std::filesystem::path& path, const uint8_t* mem, uint32_t heap_bump);

}  // namespace qvx
