#include "discover/vtables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "discover/class_names.h"

namespace qvx {
namespace {

// Without a later symbol a vtable is read this far.
constexpr uint64_t kLastVtableSpan = 1024;
// Region ends are kept below 4 GiB so that no read wraps to a low address.
constexpr uint64_t kAddressEnd = uint64_t{1} << 32;

bool in_text(const MachoImage& image, uint32_t word) {
    uint32_t target = word & ~uint32_t{1};
    return target >= image.text_addr && uint64_t{target} < uint64_t{image.text_addr} + image.text_size;
}

std::optional<uint32_t> read_word(const MachoImage& image, uint64_t addr) {
    return image_try_read_u32(image, static_cast<uint32_t>(addr));
}

std::vector<VtableGroup> read_groups(const MachoImage& image, uint64_t v, uint64_t end) {
    std::vector<VtableGroup> groups;
    uint64_t k = v;
    while (k + 8 <= end) {
        std::optional<uint32_t> top = read_word(image, k);
        if (!top || !read_word(image, k + 4)) break;
        VtableGroup group;
        group.offset_to_top = static_cast<int32_t>(*top);
        group.slots_at = static_cast<uint32_t>(k + 8);
        uint64_t s = k + 8;
        while (s + 4 <= end) {
            std::optional<uint32_t> w = read_word(image, s);
            if (!w) break;
            if (*w != 0) {
                if (!in_text(image, *w)) break;
            } else if (s + 8 <= end) {
                // A zero followed by a non-code word is the next group's
                // offset_to_top and typeinfo pointer, not an empty slot.
                std::optional<uint32_t> next = read_word(image, s + 4);
                if (next && *next != 0 && !in_text(image, *next)) break;
            }
            group.slots.push_back(*w);
            s += 4;
        }
        bool empty = group.slots.empty();
        groups.push_back(std::move(group));
        if (empty) break;
        k = s;
    }
    return groups;
}

}  // namespace

std::vector<VtableRecord> find_vtables(const MachoImage& image) {
    std::vector<VtableRecord> records;
    const std::vector<ImageSymbol>& symbols = image.data_symbols;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const ImageSymbol& sym = symbols[i];
        if (sym.name.size() <= 4 || !sym.name.starts_with("__ZTV")) continue;
        uint64_t v = sym.addr;
        uint64_t end = v + kLastVtableSpan;
        // data_symbols is sorted by address: the first later symbol above v.
        auto later = std::upper_bound(symbols.begin() + static_cast<std::ptrdiff_t>(i) + 1, symbols.end(),
                                      sym.addr,
                                      [](uint32_t a, const ImageSymbol& s) { return a < s.addr; });
        if (later != symbols.end()) end = later->addr;
        if (end > kAddressEnd) end = kAddressEnd;
        VtableRecord record;
        record.class_name = vtable_class_name_of(sym.name);
        record.addr = sym.addr;
        record.groups = read_groups(image, v, end);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace qvx
