/*
 * Reads a whole Mach-O file into memory and turns it into a LinkedImage in three passes over one
 * buffer. The first walks the load commands, copying out segments and sections and noting where
 * the symbol tables lie. The second turns the symbol table into names and addresses, and the third
 * goes back over the sections to match stubs and pointers with those names through the indirect
 * symbol table. The order matters, since a section can only name its imports once the symbol names
 * are known. Failures come back as an Error that starts with the path.
 */
#include "linked_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qvx::testing {
namespace {

// Copies rather than casts because off may be unaligned. The bytes are taken in host order, so
// this needs a little-endian host, and the caller must have checked that off + 4 is inside d.
uint32_t le32(const std::vector<uint8_t>& d, size_t off) {
    uint32_t v;
    std::memcpy(&v, d.data() + off, 4);
    return v;
}

// Fat headers are big-endian whatever the byte order of the slices they list.
uint32_t be32(const std::vector<uint8_t>& d, size_t off) {
    return uint32_t(d[off]) << 24 | uint32_t(d[off + 1]) << 16 | uint32_t(d[off + 2]) << 8 | d[off + 3];
}

struct Sect {
    uint32_t addr, size, offset, flags, reserved1, reserved2;
};

Error fail(const std::string& path, const std::string& why) { return make_error(path + ": " + why); }

}  // namespace

uint32_t LinkedImage::symbol(const std::string& name) const {
    auto it = symbols.find(name);
    if (it == symbols.end()) {
        std::fprintf(stderr, "%s: no symbol %s\n", path.c_str(), name.c_str());
        std::abort();
    }
    return it->second;
}

// Stubs are left out because they are instructions: a caller that writes an address to each result
// would overwrite code. A name with both a lazy and a non-lazy pointer gives two results.
std::vector<uint32_t> LinkedImage::pointers_for(const std::string& name) const {
    std::vector<uint32_t> out;
    for (const auto& imp : imports)
        if (imp.name == name && imp.kind != ImageImport::Stub) out.push_back(imp.addr);
    return out;
}

Result<LinkedImage> read_linked_image(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail(path, "cannot open");
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() >= 8 && be32(d, 0) == 0xCAFEBABE) {
        // An 8-byte fat header and one 20-byte slice record make 28 bytes. Slice 0 has its file
        // offset at 8 + 8 = 16 and its size at 8 + 12 = 20.
        if (be32(d, 4) == 0 || d.size() < 28) return fail(path, "empty fat file");
        uint32_t off = be32(d, 16), size = be32(d, 20);
        // Summed in 64 bits, as 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
        if (uint64_t(off) + size > d.size()) return fail(path, "fat slice 0 runs past the end");
        // From here on d is the slice alone, so the file offsets inside it need no adjustment.
        d = std::vector<uint8_t>(d.begin() + off, d.begin() + off + size);
    }
    if (d.size() < 28 || le32(d, 0) != 0xFEEDFACE) return fail(path, "not a 32-bit Mach-O file");
    LinkedImage img;
    img.path = path;
    uint32_t ncmds = le32(d, 16);
    std::vector<Sect> sects;
    // These stay zero when a table's command is absent, which passes the bounds check below and
    // gives no symbols or imports.
    uint32_t symoff = 0, nsyms = 0, stroff = 0, strsize = 0, indoff = 0, nind = 0;
    size_t off = 28;
    for (uint32_t i = 0; i < ncmds; ++i) {
        if (off + 8 > d.size()) return fail(path, "load commands run past the end");
        uint32_t cmd = le32(d, off), size = le32(d, off + 4);
        // A size under 8 can't hold the command's own header, and a size of 0 would leave off on
        // the same command.
        if (size < 8 || off + size > d.size()) return fail(path, "bad load command size");
        if (cmd == 0x1) {  // LC_SEGMENT
            // The 16-byte name field has no terminator when the name fills it, so the 17th byte
            // supplies one.
            char name[17] = {};
            std::memcpy(name, d.data() + off + 8, 16);
            uint32_t vmaddr = le32(d, off + 24), vmsize = le32(d, off + 28);
            uint32_t fileoff = le32(d, off + 32), filesize = le32(d, off + 36);
            uint32_t nsects = le32(d, off + 48);
            if (uint64_t(fileoff) + filesize > d.size()) return fail(path, std::string("segment ") + name + " runs past the end");
            // The command is 56 bytes plus 68 for each section, so two sections need 192.
            if (56 + 68ull * nsects > size) return fail(path, "segment command too small for its sections");
            if (vmsize && std::strcmp(name, "__PAGEZERO") != 0) {
                ImageSegment seg;
                seg.name = name;
                seg.addr = vmaddr;
                seg.vmsize = vmsize;
                seg.prot = le32(d, off + 44);
                // File bytes beyond vmsize are dropped, so bytes never outgrows the segment's
                // memory.
                seg.bytes.assign(d.begin() + fileoff, d.begin() + fileoff + std::min(filesize, vmsize));
                img.segments.push_back(std::move(seg));
            }
            for (uint32_t s = 0; s < nsects; ++s) {
                size_t b = off + 56 + 68 * s;
                sects.push_back({le32(d, b + 32), le32(d, b + 36), le32(d, b + 40), le32(d, b + 56), le32(d, b + 60),
                                 le32(d, b + 64)});
                char sect[17] = {}, seg[17] = {};
                std::memcpy(sect, d.data() + b, 16);
                std::memcpy(seg, d.data() + b + 16, 16);
                img.sections.push_back({seg, sect, sects.back().addr, sects.back().size, sects.back().flags});
            }
        } else if (cmd == 0x2) {  // LC_SYMTAB
            symoff = le32(d, off + 8);
            nsyms = le32(d, off + 12);
            stroff = le32(d, off + 16);
            strsize = le32(d, off + 20);
        } else if (cmd == 0xB) {  // LC_DYSYMTAB
            indoff = le32(d, off + 56);
            nind = le32(d, off + 60);
        } else if (cmd == 0x5 && size >= 16 + 17 * 4) {  // LC_UNIXTHREAD, ARM state: r0..r15, cpsr
            // The registers start at 16, after the command header, flavor and count. That puts pc
            // at 76 and cpsr at 80, whose bit 0x20 is the Thumb state.
            uint32_t pc = le32(d, off + 16 + 15 * 4), cpsr = le32(d, off + 16 + 16 * 4);
            img.entry = pc | ((cpsr & 0x20) ? 1 : 0);
        }
        off += size;
    }
    if (uint64_t(symoff) + 12ull * nsyms > d.size() || uint64_t(stroff) + strsize > d.size() ||
        uint64_t(indoff) + 4ull * nind > d.size())
        return fail(path, "symbol tables run past the end");
    std::vector<std::string> names(nsyms);
    for (uint32_t i = 0; i < nsyms; ++i) {
        size_t e = symoff + 12 * i;
        uint32_t strx = le32(d, e);
        uint8_t type = d[e + 4];
        uint16_t desc = uint16_t(d[e + 6] | d[e + 7] << 8);
        if (strx < strsize) {
            const char* s = reinterpret_cast<const char*>(d.data() + stroff + strx);
            // Bounded by what is left of the string table, so a last name without a terminator
            // stops at its end.
            names[i].assign(s, strnlen(s, strsize - strx));
        }
        // Takes only non-debug symbols defined in a section. Type 0x0F passes and is also
        // exported, 0x1F passes but is private, and 0x01 is undefined. The undefined one still has
        // its name in names, where the import pass looks it up.
        if ((type & 0xE0) == 0 && (type & 0x0E) == 0x0E && !names[i].empty()) {
            uint32_t addr = le32(d, e + 8) | ((desc & 0x8) ? 1 : 0);
            img.symbols.emplace(names[i], addr);
            if ((type & 0x11) == 0x01) img.exports.emplace(names[i], addr);  // N_EXT without N_PEXT
        }
    }
    for (const Sect& s : sects) {
        uint32_t type = s.flags & 0xFF;
        if (type == 9) {  // S_MOD_INIT_FUNC_POINTERS
            if (uint64_t(s.offset) + s.size > d.size()) return fail(path, "__mod_init_func runs past the end");
            for (uint32_t n = 0; n + 4 <= s.size; n += 4) img.init_functions.push_back(le32(d, s.offset + n));
            continue;
        }
        ImageImport::Kind kind;
        uint32_t step = 4;
        if (type == 8) {
            kind = ImageImport::Stub;
            // Stub sections give their entry size in reserved2. The fallback of 1 keeps n * step
            // moving, so the loop ends.
            step = s.reserved2 ? s.reserved2 : 1;
        } else if (type == 7) {
            kind = ImageImport::LazyPointer;
        } else if (type == 6) {
            kind = ImageImport::Pointer;
        } else {
            continue;
        }
        // Entry n of the section pairs with indirect symbol reserved1 + n. With addr 0x3000, step
        // 4 and reserved1 5, entry 2 is the pointer at 0x3008 and takes indirect symbol 7. Skipped
        // entries still count, or later ones would get the wrong names.
        for (uint32_t n = 0; n * step < s.size; ++n) {
            uint32_t idx = s.reserved1 + n;
            if (idx >= nind) break;
            uint32_t sym = le32(d, indoff + 4 * idx);
            if (sym & 0xC0000000 || sym >= nsyms) continue;  // local or absolute
            img.imports.push_back({s.addr + n * step, names[sym], kind});
        }
    }
    return img;
}

}  // namespace qvx::testing
