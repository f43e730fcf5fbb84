#include <fmt/format.h>

#include "macho/macho_format.h"

namespace qvx::macho {

bool is_fat(std::span<const uint8_t> file) { return file.size() >= 4 && be32(file, 0) == kFatMagic; }

// The whole table is checked before any entry is used: a count that runs
// past the file, or an entry pointing outside it, is an error, never a read
// beyond the file.
Result<std::vector<FatSlice>> read_fat_table(std::span<const uint8_t> file) {
    if (file.size() < 8) return make_error("fat header cut short");
    const uint32_t count = be32(file, 4);
    if (count == 0) return make_error("fat file has no slices");
    if (!fits(8, uint64_t(count) * 20, file.size()))
        return make_error(fmt::format("fat table of {} entries runs past the end of the file", count));
    std::vector<FatSlice> slices;
    slices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 8 + size_t(i) * 20;
        FatSlice s{be32(file, e + 4), be32(file, e + 8), be32(file, e + 12)};
        if (!fits(s.offset, s.size, file.size()))
            return make_error(fmt::format("fat slice {} (offset {:#x}, size {:#x}) lies outside the file", i,
                                          s.offset, s.size));
        slices.push_back(s);
    }
    return slices;
}

}  // namespace qvx::macho
