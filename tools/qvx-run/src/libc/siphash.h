// SipHash with the round counts as parameters: 1-3 numbers the guest's files,
// 2-4 is the form whose published vectors check the code.
#pragma once

#include <cstdint>
#include <span>

namespace qvx {

uint64_t siphash(uint64_t k0, uint64_t k1, std::span<const uint8_t> data, int compression_rounds,
                 int finalization_rounds);

}  // namespace qvx
