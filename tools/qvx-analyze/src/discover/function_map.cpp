/*
 * Holds the rules for adding a function start and derives half-open extents from the sorted
 * starts. Extents are a snapshot: any start added later makes them stale, and the caller must
 * derive them again. The address lookups are binary searches that rely on ascending,
 * non-overlapping ranges.
 */
#include "discover/function_map.h"

#include <algorithm>

namespace qvx {

std::string_view source_text(Source source) {
    // With no default case, a compiler can warn when a new source lacks its text. The return below
    // serves values outside the enumeration.
    switch (source) {
    case Source::symbol: return "symbol";
    case Source::objc: return "objc";
    case Source::vtable: return "vtable";
    case Source::prologue: return "prologue";
    case Source::bl_target: return "bl_target";
    case Source::blx_target: return "blx_target";
    case Source::code_pointer: return "code_pointer";
    }
    return "symbol";
}

std::string_view source_display_name(Source source) {
    switch (source) {
    case Source::symbol: return "Symbol";
    case Source::objc: return "Objc";
    case Source::vtable: return "Vtable";
    case Source::prologue: return "Prologue";
    case Source::bl_target: return "BlTarget";
    case Source::blx_target: return "BlxTarget";
    case Source::code_pointer: return "CodePointer";
    }
    return "Symbol";
}

void add_seed(FunctionMap& map, uint32_t addr, bool thumb, Source source,
              std::optional<std::string_view> name) {
    // Clearing bit 0 makes 0x5001 and 0x5000 the same entry, so the mode must come in through
    // thumb.
    auto [it, inserted] = map.try_emplace(addr & ~1u);
    FunctionEntry& entry = it->second;
    // The first finder sets the mode, and after that a symbol alone may overrule it.
    if (inserted || source == Source::symbol) entry.thumb = thumb;
    if (name && !entry.name) entry.name = std::string(*name);
    if (std::find(entry.sources.begin(), entry.sources.end(), source) == entry.sources.end())
        entry.sources.push_back(source);
}

std::vector<Extent> function_extents(const FunctionMap& map, uint32_t text_end) {
    std::vector<Extent> extents;
    extents.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto next = std::next(it);
        extents.push_back({it->first, next == map.end() ? text_end : next->first, it->second.thumb});
    }
    return extents;
}

namespace {

// The other section that holds addr, or none.
const CodeRange* find_more_code(const ImageCode& code, uint32_t addr) {
    // The search finds the first range that begins after addr, so the one before it is the sole
    // candidate. With none before it, addr lies below all of them.
    auto it = std::upper_bound(code.more.begin(), code.more.end(), addr,
                               [](uint32_t a, const CodeRange& r) { return a < r.begin; });
    if (it == code.more.begin()) return nullptr;
    --it;
    return addr < it->end ? &*it : nullptr;
}

bool in_text(const ImageCode& code, uint32_t addr) { return addr - code.text_addr < code.text_size; }

}  // namespace

bool in_code(const ImageCode& code, uint32_t addr) {
    return in_text(code, addr) || find_more_code(code, addr) != nullptr;
}

std::vector<Extent> function_extents(const FunctionMap& map, const ImageCode& code) {
    std::vector<Extent> extents;
    extents.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it) {
        const uint32_t start = it->first;
        auto next = std::next(it);
        const std::optional<uint32_t> following =
            next == map.end() ? std::nullopt : std::optional<uint32_t>(next->first);
        uint32_t end;
        // To the next start in the same section, else to the section's end.
        if (in_text(code, start)) {
            // With __text at [0x1000,0x2000) and starts at 0x1800 and 0x3000, the first extent
            // ends at 0x2000, not at 0x3000.
            end = following && in_text(code, *following) ? *following : code.text_addr + code.text_size;
        } else if (const CodeRange* range = find_more_code(code, start)) {
            // The next start is above this one by map order, so testing it against the range's end
            // is enough.
            end = following && *following < range->end ? *following : range->end;
        } else {
            // Without a following start the extent is empty, and find_extent never returns it.
            end = following.value_or(start);
        }
        extents.push_back({start, end, it->second.thumb});
    }
    return extents;
}

// An address in a gap between extents, or exactly at an end with no extent starting there, gives
// null. The result points into the vector and is lost when that changes.
const Extent* find_extent(const std::vector<Extent>& extents, uint32_t addr) {
    auto it = std::upper_bound(extents.begin(), extents.end(), addr,
                               [](uint32_t a, const Extent& e) { return a < e.start; });
    if (it == extents.begin()) return nullptr;
    --it;
    return addr < it->end ? &*it : nullptr;
}

}  // namespace qvx
