/*
 * Loads a library and moves it to another base address. The slice is parsed at its own addresses
 * first; then the rebase stream is decoded into a list of words holding addresses, the slide is
 * added to each of them in the image's bytes, and move_record shifts the addresses kept in the
 * parsed record by the same amount. Both halves must happen together, or the record and the bytes
 * would disagree. Address sums are modulo 2^32, so a move downwards works like one upwards.
 */
#include <fmt/format.h>

#include "macho/macho_format.h"

namespace qvx {

using namespace macho;

namespace {

// Names a word by segment index and offset within the segment, which is enough to find it in the
// file without its guest address.
struct RebaseEntry {
    uint32_t segment;
    uint32_t offset;
};

// Decodes the rebase opcodes. Each entry is checked as it is made: it must
// name a segment and lie wholly inside that segment's file bytes, so the
// stream can neither touch headers or another segment nor, with counts of
// up to 2^32, run on without end.
Result<std::vector<RebaseEntry>> decode_rebase(std::span<const uint8_t> stream, const MachoImage& image) {
    std::vector<RebaseEntry> entries;
    // A sound stream names each word at most once.
    const size_t limit = image.bytes.size() / 4;
    Stream s{stream};
    uint32_t segment = 0;
    uint32_t offset = 0;
    auto add = [&]() -> Status {
        if (segment >= image.segments.size()) return make_error("rebase: bad segment");
        const Segment& seg = image.segments[segment];
        // The sum is widened first: an offset of 0xFFFFFFFE plus 4 would wrap to 2 and pass.
        if (uint64_t(offset) + 4 > seg.filesize || !fits(uint64_t(seg.fileoff) + offset, 4, image.bytes.size()))
            return make_error(fmt::format("rebase: entry at offset {:#x} of segment {} lies outside its file bytes",
                                          offset, segment));
        if (entries.size() >= limit) return make_error("rebase: more entries than words in the file");
        entries.push_back(RebaseEntry{segment, offset});
        return ok_status();
    };
    auto uleb = [&]() -> std::optional<uint32_t> {
        auto v = s.uleb();
        if (!v) return std::nullopt;
        // Keeping the low 32 bits lets a stream step backwards: a ULEB of 0xFFFFFFFFFFFFFFFC
        // becomes 0xFFFFFFFC, and adding that to offset takes 4 away.
        return uint32_t(*v);
    };
    const Error cut_off = make_error("rebase: value cut off by the end of the stream");
    while (!s.at_end()) {
        const uint8_t byte = s.byte();
        const uint8_t imm = byte & 0x0F;
        switch (byte >> 4) {
        case 0x0:  // DONE
            // Bytes after DONE are not looked at; a stream that ends without it is accepted too.
            return entries;
        case 0x1:  // SET_TYPE_IMM: every entry is a 32-bit pointer
            break;
        case 0x2: {  // SET_SEGMENT_AND_OFFSET_ULEB
            auto v = uleb();
            if (!v) return cut_off;
            segment = imm;
            offset = *v;
            break;
        }
        case 0x3: {  // ADD_ADDR_ULEB
            auto v = uleb();
            if (!v) return cut_off;
            offset += *v;
            break;
        }
        case 0x4:  // ADD_ADDR_IMM_SCALED
            offset += imm * 4u;
            break;
        case 0x5:  // DO_REBASE_IMM_TIMES
            for (uint32_t k = 0; k < imm; ++k) {
                if (Status st = add(); !st) return std::move(st).take_error();
                offset += 4;
            }
            break;
        case 0x6: {  // DO_REBASE_ULEB_TIMES
            auto count = uleb();
            if (!count) return cut_off;
            for (uint32_t k = 0; k < *count; ++k) {
                if (Status st = add(); !st) return std::move(st).take_error();
                offset += 4;
            }
            break;
        }
        case 0x7: {  // DO_REBASE_ADD_ADDR_ULEB
            if (Status st = add(); !st) return std::move(st).take_error();
            auto v = uleb();
            if (!v) return cut_off;
            // The step counts from the end of the word just named. From offset 0x10, a value of 8
            // leads to 0x10 + 8 + 4 = 0x1C.
            offset += *v + 4;
            break;
        }
        case 0x8: {  // DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
            auto count = uleb();
            // The skip is read only when the count was there, so one test covers a cut in either
            // value.
            auto skip = count ? uleb() : std::nullopt;
            if (!skip) return cut_off;
            // A skip of 0xFFFFFFFC leaves offset where it is, so the range check would pass each
            // time; the entry limit in add is what ends such a loop.
            for (uint32_t k = 0; k < *count; ++k) {
                if (Status st = add(); !st) return std::move(st).take_error();
                offset += *skip + 4;
            }
            break;
        }
        default:
            return make_error(fmt::format("unknown rebase opcode {:#x}", byte));
        }
    }
    return entries;
}

// Going from base 0x4000 to 0x1000 the slide is 0xFFFFD000, and 0x5000 + 0xFFFFD000 wraps to
// 0x2000.
uint32_t moved(uint32_t addr, uint32_t slide) { return addr + slide; }

void move_record(MachoImage& image, uint32_t slide) {
    for (Segment& s : image.segments)
        if (s.vmsize != 0) s.vmaddr = moved(s.vmaddr, slide);
    for (Section& s : image.sections) s.addr = moved(s.addr, slide);
    image.text_addr = moved(image.text_addr, slide);
    for (ImageSymbol& s : image.code_symbols) s.addr = moved(s.addr, slide);
    for (ImageSymbol& s : image.data_symbols) s.addr = moved(s.addr, slide);
    for (ImportRecord& imp : image.imports)
        imp.addr = fmt::format("{:#x}", moved(uint32_t(std::stoul(imp.addr.substr(2), nullptr, 16)), slide));
    // Map keys can't be changed in place, so the moved entries go into a new map. The slide maps
    // different addresses to different ones, so none are lost.
    std::unordered_map<uint32_t, std::string> names;
    for (auto& [addr, name] : image.bind_names) names.emplace(moved(addr, slide), std::move(name));
    image.bind_names = std::move(names);
    std::unordered_map<uint32_t, uint32_t> addends;
    for (auto& [addr, addend] : image.bind_addends) addends.emplace(moved(addr, slide), addend);
    image.bind_addends = std::move(addends);
    for (ImageExport& e : image.exports) e.addr = moved(e.addr, slide);
}

}  // namespace

Result<MachoImage> rebase_image(std::span<const uint8_t> file, std::optional<uint32_t> new_base) {
    std::vector<uint8_t> slice;
    uint32_t slice_count = 1;
    if (is_fat(file)) {
        auto table = read_fat_table(file);
        if (!table) return std::move(table).take_error();
        const FatSlice* armv7 = nullptr;
        // Subtype 9 is ARMv7. The first match wins, wherever it stands in the table, while
        // parse_macho_file takes the first slice whatever its subtype.
        for (const FatSlice& s : *table)
            if (s.cpusubtype == 9) {
                armv7 = &s;
                break;
            }
        if (!armv7) return make_error("no armv7 slice");
        auto bytes = file.subspan(armv7->offset, armv7->size);
        slice.assign(bytes.begin(), bytes.end());
        slice_count = uint32_t(table->size());
    } else {
        slice.assign(file.begin(), file.end());
    }
    auto parsed = parse_macho_image(std::move(slice), slice_count);
    // A failed parse leaves here as its error, and without a new base the image keeps its own
    // addresses.
    if (!parsed || !new_base) return parsed;
    MachoImage& image = *parsed;
    const uint32_t slide = *new_base - image_base(image.segments);
    // An image already at the wanted base needs no rebase information.
    if (slide == 0) return parsed;

    // MachoImage doesn't keep the load commands, so they are walked again to find the rebase
    // stream.
    auto lc = walk_load_commands(image.bytes);
    if (!lc) return std::move(lc).take_error();
    if (!lc->dyld_info) return make_error("no dyld info: the image can't be moved");
    const DyldInfoCommand& d = *lc->dyld_info;
    if (!fits(d.rebase_off, d.rebase_size, image.bytes.size()))
        return make_error("rebase information runs past the end of the file");
    // The whole stream is decoded before any word is written: a bad entry fails without a partial
    // move, and the writes can't alter the stream while it is being read.
    auto entries = decode_rebase(std::span<const uint8_t>(image.bytes).subspan(d.rebase_off, d.rebase_size), image);
    if (!entries) return std::move(entries).take_error();

    for (const RebaseEntry& e : *entries) {
        const size_t at = image.segments[e.segment].fileoff + size_t(e.offset);
        const uint32_t v = le32(image.bytes, at) + slide;
        // Written low byte first, the order le32 reads.
        for (int k = 0; k < 4; ++k) image.bytes[at + k] = uint8_t(v >> (8 * k));
    }
    move_record(image, slide);
    return parsed;
}

}  // namespace qvx
