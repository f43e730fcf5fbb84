/*
 * Turns a Mach-O file, or one slice of it, into a MachoImage. A fat file is first narrowed to its
 * first slice, whose bytes are copied; the walk then collects segments, sections and table
 * positions into LoadCommands, and fill_symbols uses those to read names and bindings out of the
 * copied bytes. Errors are returned as values and end the parse at once. The walk keeps numbers
 * and copied names, no views into the slice, so the bytes can be moved afterwards.
 */
#include <fmt/format.h>

#include "macho/macho_format.h"

namespace qvx::macho {

namespace {

// The field is 16 bytes wide and a name that fills it has no NUL, so the length is capped as well
// as searched for. The caller must have all 16 bytes in bounds.
std::string name16(std::span<const uint8_t> b, size_t off) {
    size_t n = 0;
    while (n < 16 && b[off + n] != 0) ++n;
    return utf8_text(std::string_view(reinterpret_cast<const char*>(b.data()) + off, n));
}

}  // namespace

Result<LoadCommands> walk_load_commands(std::span<const uint8_t> slice) {
    if (slice.size() < 4)
        return make_error(fmt::format("slice too short for a Mach-O header ({} bytes)", slice.size()));
    if (le32(slice, 0) != kMagic32) return make_error("not a 32-bit Mach-O slice");
    if (slice.size() < kHeaderSize)
        return make_error(fmt::format("slice too short for a Mach-O header ({} bytes)", slice.size()));
    const uint32_t ncmds = le32(slice, 16);
    const uint32_t sizeofcmds = le32(slice, 20);
    if (!fits(kHeaderSize, sizeofcmds, slice.size()))
        return make_error(fmt::format("load commands ({:#x} bytes) run past the end of the slice", sizeofcmds));
    // Commands are bounded by this end, not by the slice; the tables they point to are checked
    // against the whole slice instead.
    const uint64_t end = uint64_t(kHeaderSize) + sizeofcmds;

    LoadCommands lc;
    uint64_t at = kHeaderSize;
    for (uint32_t i = 0; i < ncmds; ++i) {
        // The two words of the command head must be in bounds before cmdsize can be read; the full
        // length is checked after that.
        if (!fits(at, 8, end))
            return make_error(fmt::format("load command {} runs past the end of the load commands", i));
        const uint32_t cmd = le32(slice, at);
        const uint32_t cmdsize = le32(slice, at + 4);
        // A cmdsize of 0 would leave the walk standing on the same command, and one below 8 would
        // make it step into the head just read.
        if (cmdsize < 8) return make_error(fmt::format("load command {} has cmdsize {}, below 8", i, cmdsize));
        if (!fits(at, cmdsize, end))
            return make_error(fmt::format("load command {} runs past the end of the load commands", i));
        auto too_small = [&](const char* what) {
            return make_error(fmt::format("{} command {} too small (cmdsize {})", what, i, cmdsize));
        };
        const size_t c = size_t(at);
        if (cmd == kLcSegment) {
            if (cmdsize < 56) return too_small("segment");
            lc.segments.push_back(
                Segment{le32(slice, c + 24), le32(slice, c + 28), le32(slice, c + 32), le32(slice, c + 36)});
            const uint32_t nsects = le32(slice, c + 48);
            // A segment command is 56 bytes plus 68 for each section: with 2 sections it needs 56
            // + 136 = 192. The sum is made in 64 bits, so a huge nsects can't wrap to a small one.
            if (uint64_t(56) + uint64_t(nsects) * 68 > cmdsize)
                return make_error(fmt::format("segment command {}: {} sections overrun the command", i, nsects));
            for (uint32_t j = 0; j < nsects; ++j) {
                const size_t s = c + 56 + size_t(j) * 68;
                RawSection raw;
                raw.section.sectname = name16(slice, s);
                raw.section.segname = name16(slice, s + 16);
                raw.section.addr = le32(slice, s + 32);
                raw.section.size = le32(slice, s + 36);
                raw.section.flags = le32(slice, s + 56);
                raw.reserved1 = le32(slice, s + 60);
                raw.reserved2 = le32(slice, s + 64);
                lc.sections.push_back(std::move(raw));
            }
        } else if (cmd == kLcSymtab) {
            if (cmdsize < 24) return too_small("symtab");
            // A later symtab command still has its size checked, but its contents are ignored.
            if (!lc.symtab) {
                SymtabCommand st{le32(slice, c + 8), le32(slice, c + 12), le32(slice, c + 16), le32(slice, c + 20)};
                if (!fits(st.symoff, uint64_t(st.nsyms) * 12, slice.size()))
                    return make_error("symbol table runs past the end of the slice");
                if (!fits(st.stroff, st.strsize, slice.size()))
                    return make_error("string table runs past the end of the slice");
                lc.symtab = st;
            }
        } else if (cmd == kLcDysymtab) {
            if (cmdsize < 80) return too_small("dysymtab");
            if (!lc.dysymtab) {
                // The relocation fields are read first to match the member order of the struct.
                // Just the indirect table is checked here, so a reader of extreloff and nextrel
                // has to bound them itself.
                DysymtabCommand d{le32(slice, c + 64), le32(slice, c + 68), le32(slice, c + 56), le32(slice, c + 60)};
                if (!fits(d.indirectsymoff, uint64_t(d.nindirectsyms) * 4, slice.size()))
                    return make_error("indirect symbol table runs past the end of the slice");
                lc.dysymtab = d;
            }
        } else if (cmd == kLcDyldInfo || cmd == kLcDyldInfoOnly) {
            if (cmdsize < 48) return too_small("dyld info");
            // These offsets and sizes are stored unchecked; rebase_image tests the rebase range
            // before using it. The words at 24 and 28, the weak binds, are skipped.
            lc.dyld_info = DyldInfoCommand{le32(slice, c + 8),  le32(slice, c + 12), le32(slice, c + 16),
                                           le32(slice, c + 20), le32(slice, c + 32), le32(slice, c + 36),
                                           le32(slice, c + 40), le32(slice, c + 44)};
        }
        at += cmdsize;
    }
    return lc;
}

}  // namespace qvx::macho

namespace qvx {

using namespace macho;

Result<MachoImage> parse_macho_image(std::vector<uint8_t> slice, uint32_t slice_count) {
    auto lc = walk_load_commands(slice);
    if (!lc) return std::move(lc).take_error();

    MachoImage image;
    image.slice_count = slice_count;
    // Position among the sections of all segments, counted from 0; symbols name their section by
    // the same count from 1.
    std::optional<size_t> text_index;
    for (size_t i = 0; i < lc->sections.size(); ++i) {
        const Section& s = lc->sections[i].section;
        if (s.segname == "__TEXT" && s.sectname == "__text") {
            text_index = i;
            break;
        }
    }
    if (!text_index) return make_error("no __TEXT,__text");
    image.text_addr = lc->sections[*text_index].section.addr;
    image.text_size = lc->sections[*text_index].section.size;
    if (!lc->symtab) return make_error("no symbol table");

    // fill_symbols reads from image.bytes, so the slice must be in place before that call.
    image.bytes = std::move(slice);
    image.segments = lc->segments;
    if (Status st = fill_symbols(image, *lc, *text_index); !st) return std::move(st).take_error();
    image.sections.reserve(lc->sections.size());
    // Sections are moved out last because fill_symbols still needs them together with their
    // reserved words.
    for (RawSection& raw : lc->sections) image.sections.push_back(std::move(raw.section));
    return image;
}

Result<MachoImage> parse_macho_file(std::span<const uint8_t> file) {
    if (file.size() < 4) return make_error(fmt::format("file too short for a Mach-O header ({} bytes)", file.size()));
    if (!is_fat(file)) return parse_macho_image(std::vector<uint8_t>(file.begin(), file.end()), 1);
    auto table = read_fat_table(file);
    if (!table) return std::move(table).take_error();
    // There is a first entry, since read_fat_table refuses a count of 0, and its range has been
    // checked against the file.
    const FatSlice& first = table->front();
    auto bytes = file.subspan(first.offset, first.size);
    return parse_macho_image(std::vector<uint8_t>(bytes.begin(), bytes.end()), uint32_t(table->size()));
}

}  // namespace qvx
