/*
 * Works out which pointers the loader fills, and with which symbol and addend. The ordinary and
 * lazy bind streams are decoded into one list of records, which is then applied in order to the
 * image's maps keyed by address. When that list is empty, whether from absent or undecodable
 * streams, the pointer imports and external relocations supply the bindings instead.
 */
#include <fmt/format.h>

#include "macho/macho_format.h"

namespace qvx::macho {

namespace {

// Decodes one bind stream. `lazy`: DONE only separates entries there. Every
// record must lie in its segment's file-backed bytes and no stream may give
// more records than the slice has words, so a hostile count cannot run away.
bool decode_binds(std::span<const uint8_t> slice, std::span<const uint8_t> stream, bool lazy,
                  const std::vector<Segment>& segments, std::vector<BindRecord>& out) {
    // Counted from what out already holds, so the second stream gets its own allowance: a
    // 4096-byte slice permits 1025 records per stream.
    const uint64_t limit = out.size() + slice.size() / 4 + 1;
    Stream s{stream};
    // This state outlives each bind: an opcode changes one part and the rest carries over to the
    // next record, also across DONE in a lazy stream.
    std::string name;
    int64_t addend = 0;
    uint64_t segment = 0;
    uint32_t offset = 0;
    bool have_segment = false;
    auto bind = [&]() {
        if (!have_segment || segment >= segments.size() || out.size() >= limit) return false;
        const Segment& seg = segments[segment];
        // Added in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
        // pass.
        if (uint64_t(offset) + 4 > seg.filesize) return false;
        out.push_back(BindRecord{name, seg.vmaddr + offset, addend});
        return true;
    };
    while (!s.at_end()) {
        const uint8_t byte = s.byte();
        const uint8_t imm = byte & 0x0F;
        switch (byte & 0xF0) {
        case 0x00:  // DONE
            if (!lazy) return true;
            break;
        // The operand sits in the low four bits, so there is nothing more to consume. Ordinal and
        // type are dropped, as a BindRecord keeps neither.
        case 0x10:  // SET_DYLIB_ORDINAL_IMM
        case 0x30:  // SET_DYLIB_SPECIAL_IMM
        case 0x50:  // SET_TYPE_IMM
            break;
        case 0x20:  // SET_DYLIB_ORDINAL_ULEB
            // The value is unused but must be consumed, or its bytes would be taken for opcodes.
            if (!s.uleb()) return false;
            break;
        case 0x40: {  // SET_SYMBOL_TRAILING_FLAGS_IMM
            auto text = s.cstr();
            if (!text) return false;
            name = utf8_text(*text);
            break;
        }
        case 0x60: {  // SET_ADDEND_SLEB
            auto v = s.sleb();
            if (!v) return false;
            addend = *v;
            break;
        }
        case 0x70: {  // SET_SEGMENT_AND_OFFSET_ULEB
            auto v = s.uleb();
            if (!v) return false;
            segment = imm;
            offset = uint32_t(*v);
            have_segment = true;
            break;
        }
        case 0x80: {  // ADD_ADDR_ULEB
            auto v = s.uleb();
            if (!v) return false;
            // Wraps modulo 2^32 on purpose of the format: a move backwards is stored as a huge
            // value, so 0x20 plus 0xFFFFFFF8 gives 0x18. The range is checked only when something
            // is bound.
            offset += uint32_t(*v);
            break;
        }
        case 0x90:  // DO_BIND
            if (!bind()) return false;
            offset += 4;
            break;
        case 0xA0: {  // DO_BIND_ADD_ADDR_ULEB
            if (!bind()) return false;
            auto v = s.uleb();
            if (!v) return false;
            // The extra 4 steps over the pointer just bound; the operand counts from its end.
            offset += uint32_t(*v) + 4;
            break;
        }
        case 0xB0:  // DO_BIND_ADD_ADDR_IMM_SCALED
            if (!bind()) return false;
            // The immediate counts whole pointers to skip: 3 advances by 3 * 4 + 4 = 16 bytes.
            offset += imm * 4u + 4;
            break;
        case 0xC0: {  // DO_BIND_ULEB_TIMES_SKIPPING_ULEB
            auto count = s.uleb();
            // Skip is read only after a good count, so the one test below covers both.
            auto skip = count ? s.uleb() : std::nullopt;
            if (!skip) return false;
            // From offset 0x10, a count of 3 and a skip of 4 bind 0x10, 0x18 and 0x20 and leave
            // the offset at 0x28. An oversized count ends at the first bind that fails.
            for (uint32_t k = 0; k < uint32_t(*count); ++k) {
                if (!bind()) return false;
                offset += uint32_t(*skip) + 4;
            }
            break;
        }
        default:
            return false;
        }
    }
    // Running out of bytes without a DONE is accepted.
    return true;
}

}  // namespace

std::vector<BindRecord> read_bind_records(std::span<const uint8_t> slice, const LoadCommands& lc) {
    std::vector<BindRecord> records;
    if (!lc.dyld_info) return records;
    const DyldInfoCommand& d = *lc.dyld_info;
    const std::pair<uint32_t, uint32_t> streams[] = {{d.bind_off, d.bind_size}, {d.lazy_bind_off, d.lazy_bind_size}};
    for (size_t i = 0; i < 2; ++i) {
        const auto [off, size] = streams[i];
        if (size == 0) continue;
        if (!fits(off, size, slice.size())) return {};
        // A failure in either stream discards the records of both, so no partial list reaches the
        // caller.
        if (!decode_binds(slice, slice.subspan(off, size), i == 1, lc.segments, records)) return {};
    }
    return records;
}

Status fill_bindings(MachoImage& image, const LoadCommands& lc, const std::vector<RawSymbol>& symbols) {
    const std::vector<BindRecord> records = read_bind_records(image.bytes, lc);
    for (const BindRecord& r : records) {
        image.bind_names[r.addr] = r.name;
        // A later record for the same pointer replaces the earlier one whole,
        // its addend (or the lack of one) included.
        if (r.addend != 0)
            image.bind_addends[r.addr] = uint32_t(r.addend);
        else
            image.bind_addends.erase(r.addr);
    }
    if (!records.empty()) return ok_status();

    // Images without dyld information: the pointer imports and the external
    // relocations say what the loader fills.
    for (const ImportRecord& imp : image.imports)
        if (imp.kind != "stub") image.bind_names[uint32_t(std::stoul(imp.addr.substr(2), nullptr, 16))] = imp.name;
    if (!lc.dysymtab) return ok_status();
    const DysymtabCommand& d = *lc.dysymtab;
    // Each relocation takes 8 bytes; the product is made in 64 bits so a large count cannot wrap
    // past this check.
    if (!fits(d.extreloff, uint64_t(d.nextrel) * 8, image.bytes.size()))
        return make_error("external relocations run past the end of the slice");
    const uint32_t first_vmaddr = image.segments.empty() ? 0 : image.segments.front().vmaddr;
    for (uint32_t i = 0; i < d.nextrel; ++i) {
        const size_t e = d.extreloff + size_t(i) * 8;
        const uint32_t r_address = le32(image.bytes, e);
        const uint32_t info = le32(image.bytes, e + 4);
        // Keeps entries that are external (bit 27) and four bytes long (length field 2 in bits 25
        // and 26). For example, 0x0C000005 passes and names symbol 5.
        if ((info & 0x0E000000) != 0x0C000000) continue;
        const uint32_t symbolnum = info & 0x00FFFFFF;
        // The number indexes symbols directly, so that vector must keep the order of the file's
        // symbol table.
        if (symbolnum >= symbols.size()) continue;
        // Relocation addresses are taken relative to the first segment's start.
        const uint32_t addr = r_address + first_vmaddr;
        image.bind_names[addr] = symbols[symbolnum].name;
        for (const Segment& seg : image.segments) {
            // The whole word must be file-backed. A pointer outside such bytes keeps the name set
            // above but gets no addend from here.
            if (seg.vmaddr > addr || uint64_t(addr) + 4 > uint64_t(seg.vmaddr) + seg.filesize) continue;
            const uint64_t at = uint64_t(seg.fileoff) + (addr - seg.vmaddr);
            if (!fits(at, 4, image.bytes.size()))
                return make_error(fmt::format("relocated word at {:#x} lies outside the slice", addr));
            // The addend is the word already stored at the pointer; zero leaves no entry, as with
            // the bind records.
            if (const uint32_t v = le32(image.bytes, size_t(at)); v != 0) image.bind_addends[addr] = v;
            break;
        }
    }
    return ok_status();
}

}  // namespace qvx::macho
