// Switch tables: the number of cases comes from a compare shortly before the
// dispatch when there is one; otherwise entries are read while they look valid.
#include <optional>

#include "discover/scan_decode.h"
#include "discover/switch_tables.h"
#include "support/stop.h"

namespace qvx {
namespace {

constexpr uint32_t kMaxEntries = 1024;

// cases_from_cmp: the compare must test the index register and lie fewer than
// `window` bytes before the dispatch.
std::optional<uint32_t> bound_from_compare(const ScanState& s, uint32_t a, unsigned index_reg,
                                           uint32_t window, bool arm) {
    const CompareState& c = s.compare;
    if (!c.seen || c.reg != index_reg || c.at >= a || a - c.at >= window) return std::nullopt;
    if (arm && c.value >= kMaxEntries) return std::nullopt;
    return c.value + 1;
}

uint8_t read_byte(const MachoImage& image, uint32_t addr) {
    auto bytes = image_bytes_at(image, addr, 1);
    if (!bytes) stop_program("address outside the file-backed segments");
    return (*bytes)[0];
}

// e + size <= end without wrapping at 32 bits.
bool fits(uint32_t e, uint32_t size, uint32_t end) {
    return uint64_t{e} + size <= end;
}

}  // namespace

void recognise_table_branch(ScanState& s, uint32_t a, unsigned index_reg, unsigned entry_size) {
    SwitchTable t;
    t.kind = entry_size == 1 ? "thumb_tbb" : "thumb_tbh";
    t.addr = a;
    t.table = a + 4;
    t.cases_from_cmp = bound_from_compare(s, a, index_reg, 9, false);
    uint64_t lowest = UINT64_MAX;  // the table ends where the first case's code begins
    for (uint32_t i = 0;; ++i) {
        const uint32_t e = t.table + i * entry_size;
        if (t.cases_from_cmp) {
            if (i >= *t.cases_from_cmp || !fits(e, entry_size, s.end)) break;
        } else if (i >= kMaxEntries || !fits(e, entry_size, s.end) || e >= lowest) {
            break;
        }
        const uint32_t entry = entry_size == 1 ? read_byte(s.image, e) : image_read_u16(s.image, e);
        const uint32_t target = t.table + 2 * entry;
        t.targets.push_back(target);
        if (target < lowest) lowest = target;
    }
    const uint32_t bytes = static_cast<uint32_t>(t.targets.size()) * entry_size;
    const uint32_t first = t.table & ~1u, stop = t.table + ((bytes + 1) & ~1u);
    for (uint32_t h = first; h < stop; h += 2) s.data.insert(h);
    s.result.switch_tables.push_back(std::move(t));
}

bool recognise_thumb_mov_pc(ScanState& s, uint32_t a) {
    const TableAddressState& adr = s.table_address;
    if (!adr.seen || adr.at >= a || a - adr.at >= 13) return false;

    // The index is the shifted operand of an add.w between the adr and the
    // dispatch; without one, the adr's register holds the entry address itself.
    unsigned index_reg = adr.reg;
    const bool narrow_adr = (image_read_u16(s.image, adr.at) & 0xF800) == 0xA000;
    for (uint32_t p = adr.at + (narrow_adr ? 2 : 4); p + 4 <= a; p += 2) {
        if ((image_read_u16(s.image, p) & 0xFFE0) == 0xEB00) {
            index_reg = image_read_u16(s.image, p + 2) & 15;
            break;
        }
    }

    SwitchTable t;
    t.kind = "thumb_mov_pc";
    t.addr = a;
    t.table = adr.table;
    t.cases_from_cmp = bound_from_compare(s, a, index_reg, 21, false);
    const uint32_t limit = t.cases_from_cmp.value_or(kMaxEntries);
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t e = t.table + 4 * i;
        if (!fits(e, 4, s.end)) break;
        const uint16_t first = image_read_u16(s.image, e), second = image_read_u16(s.image, e + 2);
        if ((first & 0xF800) != 0xF000 || (second & 0xD000) != 0x9000) break;
        t.targets.push_back(e + 4 + static_cast<uint32_t>(thumb_wide_branch_offset(first, second)));
    }
    // The entries are b.w instructions: the walk decodes them as code.
    s.result.switch_tables.push_back(std::move(t));
    return true;
}

void recognise_arm_add_pc(ScanState& s, uint32_t a, unsigned index_reg) {
    SwitchTable t;
    t.kind = "arm_add_pc";
    t.addr = a;
    t.table = a + 8;
    t.cases_from_cmp = bound_from_compare(s, a, index_reg, 17, true);
    const uint32_t limit = t.cases_from_cmp.value_or(kMaxEntries);
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t e = t.table + 4 * i;
        if (!fits(e, 4, s.end)) break;
        const uint32_t w = image_read_u32(s.image, e);
        if ((w >> 24) != 0xEA) break;
        t.targets.push_back(e + 8 + (static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6)));
    }
    s.result.switch_tables.push_back(std::move(t));
}

void recognise_arm_ldr_pc(ScanState& s, uint32_t a, unsigned index_reg) {
    SwitchTable t;
    t.kind = "arm_ldr_pc";
    t.addr = a;
    t.table = a + 8;
    t.cases_from_cmp = bound_from_compare(s, a, index_reg, 17, true);
    const uint32_t limit = t.cases_from_cmp.value_or(kMaxEntries);
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t e = t.table + 4 * i;
        if (!fits(e, 4, s.end)) break;
        const uint32_t v = image_read_u32(s.image, e);
        if (!t.cases_from_cmp && (v < s.start || v >= s.end)) break;
        t.targets.push_back(v);
    }
    const uint32_t first = t.table & ~3u, stop = t.table + 4 * static_cast<uint32_t>(t.targets.size());
    for (uint32_t w = first; w < stop; w += 4) s.data.insert(w);
    s.result.switch_tables.push_back(std::move(t));
}

}  // namespace qvx
