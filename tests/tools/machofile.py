"""Reading 32-bit ARM Mach-O objects and dylibs for the fixture linker.

Only what the linker needs: the one segment of an MH_OBJECT with its
sections, relocations, symbols, indirect symbols and data-in-code entries;
and, for a dylib, its install name and what it exports.
"""
import struct

MH_MAGIC = 0xFEEDFACE
FAT_MAGIC = 0xCAFEBABE
CPU_TYPE_ARM = 12
CPU_SUBTYPE_ARM_V7 = 9

MH_OBJECT, MH_EXECUTE, MH_DYLIB = 1, 2, 6

LC_SEGMENT = 0x1
LC_SYMTAB = 0x2
LC_UNIXTHREAD = 0x5
LC_DYSYMTAB = 0xB
LC_LOAD_DYLIB = 0xC
LC_ID_DYLIB = 0xD
LC_LOAD_DYLINKER = 0xE
LC_UUID = 0x1B
LC_VERSION_MIN_IPHONEOS = 0x25
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
LC_DATA_IN_CODE = 0x29
LC_SOURCE_VERSION = 0x2A

# section types (low byte of flags) and attributes
S_REGULAR = 0x0
S_ZEROFILL = 0x1
S_CSTRING_LITERALS = 0x2
S_LITERAL_POINTERS = 0x5
S_NON_LAZY_SYMBOL_POINTERS = 0x6
S_LAZY_SYMBOL_POINTERS = 0x7
S_SYMBOL_STUBS = 0x8
S_MOD_INIT_FUNC_POINTERS = 0x9
S_MOD_TERM_FUNC_POINTERS = 0xA
S_GB_ZEROFILL = 0xC
S_THREAD_LOCAL_REGULAR = 0x11
S_ATTR_PURE_INSTRUCTIONS = 0x80000000
S_ATTR_SOME_INSTRUCTIONS = 0x400
S_ATTR_DEBUG = 0x02000000

N_STAB = 0xE0
N_PEXT = 0x10
N_TYPE = 0x0E
N_EXT = 0x01
N_UNDF = 0x0
N_ABS = 0x2
N_SECT = 0xE
N_INDR = 0xA
N_ARM_THUMB_DEF = 0x0008
N_WEAK_REF = 0x0040
N_WEAK_DEF = 0x0080

INDIRECT_SYMBOL_LOCAL = 0x80000000
INDIRECT_SYMBOL_ABS = 0x40000000

ARM_RELOC_VANILLA = 0
ARM_RELOC_PAIR = 1
ARM_RELOC_SECTDIFF = 2
ARM_RELOC_LOCAL_SECTDIFF = 3
ARM_RELOC_PB_LA_PTR = 4
ARM_RELOC_BR24 = 5
ARM_THUMB_RELOC_BR22 = 6
ARM_THUMB_32BIT_BRANCH = 7
ARM_RELOC_HALF = 8
ARM_RELOC_HALF_SECTDIFF = 9


class LinkError(Exception):
    pass


def cstr(data, off):
    end = data.find(b"\0", off)
    if end < 0:
        end = len(data)
    return data[off:end].decode("latin-1")


class Section:
    def __init__(self):
        self.sectname = self.segname = ""
        self.addr = self.size = self.offset = self.align = 0
        self.reloff = self.nreloc = self.flags = 0
        self.reserved1 = self.reserved2 = 0
        self.data = b""
        self.relocs = []
        self.index = 0  # 1-based, as n_sect counts

    @property
    def type(self):
        return self.flags & 0xFF

    def is_zerofill(self):
        return self.type in (S_ZEROFILL, S_GB_ZEROFILL)

    def is_code(self):
        return bool(self.flags & (S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS))


class Reloc:
    __slots__ = ("address", "scattered", "pcrel", "length", "type", "extern", "symbolnum", "value")

    def __repr__(self):
        return "Reloc(addr=%#x type=%d sc=%d ext=%d sym=%d val=%#x)" % (
            self.address, self.type, self.scattered, self.extern, self.symbolnum, self.value)


def parse_relocs(data, off, count):
    out = []
    for i in range(count):
        w0, w1 = struct.unpack_from("<II", data, off + 8 * i)
        r = Reloc()
        if w0 & 0x80000000:
            r.scattered = True
            r.pcrel = bool(w0 & 0x40000000)
            r.length = (w0 >> 28) & 3
            r.type = (w0 >> 24) & 0xF
            r.address = w0 & 0xFFFFFF
            r.value = w1
            r.extern = False
            r.symbolnum = 0
        else:
            r.scattered = False
            r.address = w0
            r.symbolnum = w1 & 0xFFFFFF
            r.pcrel = bool((w1 >> 24) & 1)
            r.length = (w1 >> 25) & 3
            r.extern = bool((w1 >> 27) & 1)
            r.type = (w1 >> 28) & 0xF
            r.value = 0
        out.append(r)
    return out


class Symbol:
    __slots__ = ("name", "type", "sect", "desc", "value", "index")

    @property
    def is_ext(self):
        return bool(self.type & N_EXT)

    @property
    def kind(self):
        return self.type & N_TYPE

    @property
    def is_thumb(self):
        return bool(self.desc & N_ARM_THUMB_DEF)


def thin_slice(data, path):
    """The armv7 (or only ARM) slice of a fat file, else the file itself."""
    if len(data) >= 8 and struct.unpack_from(">I", data, 0)[0] == FAT_MAGIC:
        n = struct.unpack_from(">I", data, 4)[0]
        arms = []
        for i in range(n):
            cpu, sub, off, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            if cpu == CPU_TYPE_ARM:
                arms.append((sub, off, size))
        for sub, off, size in arms:
            if sub == CPU_SUBTYPE_ARM_V7:
                return data[off:off + size]
        if arms:
            return data[arms[0][1]:arms[0][1] + arms[0][2]]
        raise LinkError("%s: fat file has no ARM slice" % path)
    return data


class MachFile:
    """One input file: an MH_OBJECT or an MH_DYLIB."""

    def __init__(self, path, data=None):
        try:
            self._parse(path, data)
        except (struct.error, IndexError, ValueError) as e:
            raise LinkError("%s: truncated or malformed Mach-O file (%s)" % (path, e))

    def _parse(self, path, data):
        self.path = path
        if data is None:
            with open(path, "rb") as f:
                data = f.read()
        data = thin_slice(data, path)
        self.data = data
        if len(data) < 28:
            raise LinkError("%s: too short for a Mach-O file" % path)
        (magic, cpu, sub, self.filetype, ncmds, sizeofcmds, self.flags) = struct.unpack_from("<IiiIIII", data, 0)
        if magic != MH_MAGIC:
            raise LinkError("%s: not a 32-bit little-endian Mach-O file" % path)
        if cpu != CPU_TYPE_ARM:
            raise LinkError("%s: not an ARM file (cputype %d)" % (path, cpu))
        self.sections = []
        self.symbols = []
        self.indirect = []
        self.data_in_code = []
        self.install_name = None
        self.exports = {}  # name -> (address, is_thumb) for dylibs
        self.export_trie = None
        off = 28
        for _ in range(ncmds):
            if off + 8 > len(data):
                raise LinkError("%s: load commands run past the end of the file" % path)
            cmd, size = struct.unpack_from("<II", data, off)
            if size < 8 or off + size > len(data):
                raise LinkError("%s: bad load command size %d" % (path, size))
            if cmd == LC_SEGMENT:
                self._segment(off)
            elif cmd == LC_SYMTAB:
                self._symtab(off)
            elif cmd == LC_DYSYMTAB:
                f = struct.unpack_from("<18I", data, off + 8)
                indoff, nind = f[12], f[13]
                self.indirect = list(struct.unpack_from("<%dI" % nind, data, indoff)) if nind else []
            elif cmd == LC_DATA_IN_CODE:
                doff, dsize = struct.unpack_from("<II", data, off + 8)
                for i in range(dsize // 8):
                    self.data_in_code.append(struct.unpack_from("<IHH", data, doff + 8 * i))
            elif cmd == LC_ID_DYLIB:
                name_off = struct.unpack_from("<I", data, off + 8)[0]
                self.install_name = cstr(data[off:off + size], name_off)
            elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
                f = struct.unpack_from("<10I", data, off + 8)
                if f[9]:
                    self.export_trie = data[f[8]:f[8] + f[9]]
            off += size
        if self.filetype == MH_DYLIB:
            self._dylib_exports()

    def _segment(self, off):
        d = self.data
        nsects = struct.unpack_from("<I", d, off + 48)[0]
        for i in range(nsects):
            s = Section()
            base = off + 56 + 68 * i
            s.sectname = cstr(d[base:base + 16], 0)
            s.segname = cstr(d[base + 16:base + 32], 0)
            (s.addr, s.size, s.offset, s.align, s.reloff, s.nreloc, s.flags, s.reserved1,
             s.reserved2) = struct.unpack_from("<9I", d, base + 32)
            if not s.is_zerofill():
                if s.offset + s.size > len(d):
                    raise LinkError("%s: section %s,%s runs past the end of the file" % (self.path, s.segname, s.sectname))
                s.data = d[s.offset:s.offset + s.size]
            if self.filetype == MH_OBJECT:
                s.relocs = parse_relocs(d, s.reloff, s.nreloc)
            s.index = len(self.sections) + 1
            self.sections.append(s)

    def _symtab(self, off):
        d = self.data
        symoff, nsyms, stroff, strsize = struct.unpack_from("<4I", d, off + 8)
        strtab = d[stroff:stroff + strsize]
        for i in range(nsyms):
            strx, typ, sect, desc, value = struct.unpack_from("<IBBHI", d, symoff + 12 * i)
            s = Symbol()
            s.name = cstr(strtab, strx) if strx < len(strtab) else ""
            s.type, s.sect, s.desc, s.value, s.index = typ, sect, desc, value, i
            self.symbols.append(s)

    def _dylib_exports(self):
        if self.export_trie:
            base = min((s.addr for s in self.sections), default=0)
            # Trie addresses are relative to the mach header, which sits at the
            # start of __TEXT: the lowest section address minus its file offset.
            text = [s for s in self.sections if s.segname == "__TEXT"]
            if text:
                base = text[0].addr - text[0].offset
            for name, flags, addr in walk_export_trie(self.export_trie):
                a = base + addr
                self.exports[name] = (a & ~1, bool(a & 1))
        for s in self.symbols:
            if s.type & N_STAB:
                continue
            if s.is_ext and s.kind in (N_SECT, N_ABS) and s.name not in self.exports:
                self.exports[s.name] = (s.value, s.is_thumb)


def read_uleb(data, off):
    result = shift = 0
    while True:
        b = data[off]
        off += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return result, off


def walk_export_trie(trie):
    out = []
    stack = [(0, "")]
    seen = set()
    while stack:
        off, prefix = stack.pop()
        if off in seen or off >= len(trie):
            continue
        seen.add(off)
        tsize, p = read_uleb(trie, off)
        if tsize:
            flags, q = read_uleb(trie, p)
            addr, _ = read_uleb(trie, q)
            if not flags & 0x8:  # re-exports carry no address
                out.append((prefix, flags, addr))
        p += tsize
        nchild = trie[p]
        p += 1
        for _ in range(nchild):
            end = trie.index(b"\0", p)
            edge = trie[p:end].decode("latin-1")
            child, p = read_uleb(trie, end + 1)
            stack.append((child, prefix + edge))
    return out
