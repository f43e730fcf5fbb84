"""The fixture linker: clang-14 / llvm-mc-14 armv7 objects into an MH_EXECUTE
or MH_DYLIB laid out the way Apple's linker lays out iOS images.

Sections are kept whole (no dead stripping, no atom splitting). Imports are
called through ARM stubs in __symbol_stub4 (a Thumb b.w tail call, which can't
switch modes, goes through a Thumb stub in __stub_thumb instead) that jump
through lazy pointers; address-taken imports go through non-lazy pointers.
"""
import hashlib
import struct

from machofile import *  # noqa: F401,F403  (constants and readers)
from machofile import LinkError, MachFile, Section
import linkedit

PAGE = 0x1000
# Stub sizes: position-independent stubs, and the absolute ones of a
# non-PIE executable (-no_pie), which the older iOS toolchains made.
PIC_STUB_SIZE = 16
ABS_STUB_SIZE = 12
DYNAMIC_LOOKUP_ORDINAL = -2  # BIND_SPECIAL_DYLIB_FLAT_LOOKUP

# Where known sections go inside their segment; unknown ones keep input order
# after the known ones of the same segment (code right after __text).
TEXT_ORDER = ["__text", "__symbol_stub4", "__stub_thumb", "*code", "__gcc_except_tab",
              "__const", "__cstring", "__objc_methname", "__objc_classname", "__objc_methtype",
              "__ustring", "*other"]
DATA_ORDER = ["__nl_symbol_ptr", "__la_symbol_ptr", "__mod_init_func", "__mod_term_func",
              "__const", "__cfstring", "__objc_classlist", "__objc_nlclslist", "__objc_catlist",
              "__objc_nlcatlist", "__objc_protolist", "__objc_imageinfo", "__objc_const",
              "__objc_selrefs", "__objc_protorefs", "__objc_classrefs", "__objc_superrefs",
              "__objc_ivar", "__objc_data", "__data", "*other", "*zerofill", "__bss", "__common"]


def align_up(v, a):
    return (v + a - 1) & ~(a - 1)


class OutSection:
    def __init__(self, segname, sectname, flags, align):
        self.segname, self.sectname, self.flags, self.align = segname, sectname, flags, align
        self.reserved1 = self.reserved2 = 0
        self.pieces = []  # (obj, input section, offset in this section)
        self.size = 0
        self.addr = 0
        self.fileoff = 0
        self.data = None
        self.index = 0

    def is_zerofill(self):
        return (self.flags & 0xFF) in (S_ZEROFILL, S_GB_ZEROFILL)


class Import:
    def __init__(self, name, ordinal, weak):
        self.name, self.ordinal, self.weak = name, ordinal, weak
        self.arm_stub = self.thumb_stub = False
        self.lazy_index = self.nl_index = None
        self.arm_stub_addr = self.thumb_stub_addr = None
        self.sym_index = None


class Options:
    def __init__(self):
        self.output = "a.out"
        self.dylib = False
        self.install_name = None
        self.image_base = None
        self.entry = None
        self.dynamic_lookup = False
        self.strip_locals = False
        self.strip_all = False
        self.inputs = []
        self.current_version = 0x10000
        self.compat_version = 0x10000
        self.cpusubtype = CPU_SUBTYPE_ARM_V7
        self.no_pie = False
        self.symbol_addrs = {}  # defined symbol -> the address it must have


def thumb_insn_halves(word):
    return word & 0xFFFF, word >> 16


def decode_arm_branch(insn, src):
    """Target of an ARM b/bl/blx at src (no relocation applied)."""
    imm = insn & 0xFFFFFF
    if imm & 0x800000:
        imm -= 0x1000000
    disp = (imm << 2) + 8
    if (insn & 0xFE000000) == 0xFA000000:
        disp += (insn >> 23) & 2
    return (src + disp) & 0xFFFFFFFF


def decode_thumb_branch(word, src):
    """Target of a Thumb-2 b.w/bl/blx (T4 encoding) at src."""
    hw1, hw2 = thumb_insn_halves(word)
    s = (hw1 >> 10) & 1
    j1 = (hw2 >> 13) & 1
    j2 = (hw2 >> 11) & 1
    i1 = 1 - (j1 ^ s)
    i2 = 1 - (j2 ^ s)
    imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FF) << 12) | ((hw2 & 0x7FF) << 1)
    if s:
        imm -= 1 << 25
    base = src + 4
    if (hw2 & 0x5000) == 0x4000:  # blx: from the word-aligned pc
        base &= ~3
    return (base + imm) & 0xFFFFFFFF


def encode_thumb_branch(hw2_kind, src, target, path):
    """hw2_kind: 'b', 'bl' or 'blx'. Returns the 32-bit little-endian word."""
    base = src + 4
    if hw2_kind == "blx":
        base &= ~3
        target &= ~3
    disp = target - base
    if disp < -(1 << 24) or disp >= (1 << 24):
        raise LinkError("%s: Thumb branch at %#x out of range of %#x" % (path, src, target))
    d = disp & 0x1FFFFFF
    s = (d >> 24) & 1
    i1 = (d >> 23) & 1
    i2 = (d >> 22) & 1
    j1 = (1 - i1) ^ s
    j2 = (1 - i2) ^ s
    hw1 = 0xF000 | (s << 10) | ((d >> 12) & 0x3FF)
    bits = {"b": 0x9000, "bl": 0xD000, "blx": 0xC000}[hw2_kind]
    hw2 = bits | (j1 << 13) | (j2 << 11) | ((d >> 1) & 0x7FF)
    return hw1 | (hw2 << 16)


def encode_arm_branch(insn, src, target, to_thumb, path):
    disp = target - (src + 8)
    if disp < -(1 << 25) or disp >= (1 << 25):
        raise LinkError("%s: ARM branch at %#x out of range of %#x" % (path, src, target))
    is_blx = (insn & 0xFE000000) == 0xFA000000
    is_bl = not is_blx and (insn & 0x0F000000) == 0x0B000000
    if to_thumb:
        if is_bl and (insn >> 28) == 0xE or is_blx:
            return 0xFA000000 | (((disp >> 1) & 1) << 24) | ((disp >> 2) & 0xFFFFFF)
        raise LinkError("%s: ARM branch at %#x can't reach Thumb code at %#x without blx" % (path, src, target))
    if disp & 3:
        raise LinkError("%s: ARM branch at %#x to a misaligned ARM target %#x" % (path, src, target))
    if is_blx:
        insn = 0xEB000000
    return (insn & 0xFF000000) | ((disp >> 2) & 0xFFFFFF)


def half_insn(word):
    """(is_thumb, is_movt, imm16) of a movw/movt word."""
    lo = word & 0xFFFF
    if (lo & 0xFBF0) in (0xF240, 0xF2C0):
        hw1, hw2 = thumb_insn_halves(word)
        imm = ((hw1 & 0xF) << 12) | (((hw1 >> 10) & 1) << 11) | (((hw2 >> 12) & 7) << 8) | (hw2 & 0xFF)
        return True, (hw1 & 0xFBF0) == 0xF2C0, imm
    if (word & 0x0FF00000) in (0x03000000, 0x03400000):
        imm = ((word >> 4) & 0xF000) | (word & 0xFFF)
        return False, (word & 0x0FF00000) == 0x03400000, imm
    return None


def half_set(word, thumb, imm):
    if thumb:
        hw1, hw2 = thumb_insn_halves(word)
        hw1 = (hw1 & 0xFBF0) | ((imm >> 12) & 0xF) | (((imm >> 11) & 1) << 10)
        hw2 = (hw2 & 0x8F00) | (((imm >> 8) & 7) << 12) | (imm & 0xFF)
        return hw1 | (hw2 << 16)
    return (word & 0xFFF0F000) | ((imm & 0xF000) << 4) | (imm & 0xFFF)


class Linker:
    def __init__(self, opts):
        self.o = opts
        self.objects = []
        self.dylibs = []
        for path in opts.inputs:
            f = MachFile(path)
            if f.filetype == MH_OBJECT:
                self.objects.append(f)
            elif f.filetype == MH_DYLIB:
                if not f.install_name:
                    raise LinkError("%s: dylib without LC_ID_DYLIB" % path)
                self.dylibs.append(f)
            else:
                raise LinkError("%s: can't link a Mach-O file of type %d" % (path, f.filetype))
        if not self.objects:
            raise LinkError("%s: no object files to link" % opts.output)

    # ---- symbols -------------------------------------------------------

    def resolve_symbols(self):
        self.defs = {}      # name -> (obj, Symbol)
        self.commons = {}   # name -> (size, align)
        refs = {}           # undefined name -> (first referencing path, weak)
        for obj in self.objects:
            for s in obj.symbols:
                if s.type & N_STAB or not s.is_ext:
                    continue
                if s.kind in (N_SECT, N_ABS):
                    old = self.defs.get(s.name)
                    if old is None or (old[1].desc & N_WEAK_DEF and not s.desc & N_WEAK_DEF):
                        self.defs[s.name] = (obj, s)
                    elif not (s.desc & N_WEAK_DEF) and not (old[1].desc & N_WEAK_DEF):
                        raise LinkError("%s: duplicate symbol %s (also in %s)" % (obj.path, s.name, old[0].path))
                elif s.kind == N_UNDF:
                    if s.value:
                        size, al = self.commons.get(s.name, (0, 0))
                        self.commons[s.name] = (max(size, s.value), max(al, (s.desc >> 8) & 0xF))
                    else:
                        prev = refs.get(s.name)
                        weak = bool(s.desc & N_WEAK_REF) and (prev is None or prev[1])
                        refs[s.name] = (prev[0] if prev else obj.path, weak)
                elif s.kind == N_INDR:
                    raise LinkError("%s: indirect symbol %s is not supported" % (obj.path, s.name))
        for name in list(self.commons):
            if name in self.defs:
                del self.commons[name]
        self.imports = {}
        missing = []
        for name, (path, weak) in refs.items():
            if name in self.defs or name in self.commons:
                continue
            ordinal = None
            for i, d in enumerate(self.dylibs):
                if name in d.exports:
                    ordinal = i + 1
                    break
            if ordinal is None:
                if self.o.dynamic_lookup:
                    ordinal = DYNAMIC_LOOKUP_ORDINAL
                else:
                    missing.append("%s (referenced from %s)" % (name, path))
                    continue
            self.imports[name] = Import(name, ordinal, weak)
        if missing:
            raise LinkError("%s: undefined symbols: %s" % (self.o.output, ", ".join(sorted(missing))))

    # ---- input sections --------------------------------------------------

    def collect_sections(self):
        self.out = {}   # (seg, sect) -> OutSection
        order = []
        self.nl_inputs = []  # (obj, section)
        have_imageinfo = False
        for obj in self.objects:
            for s in obj.sections:
                if s.segname in ("__DWARF", "__LD") or s.flags & S_ATTR_DEBUG:
                    continue
                if s.segname not in ("__TEXT", "__DATA"):
                    raise LinkError("%s: section %s,%s: segment %s is not supported" % (obj.path, s.segname, s.sectname, s.segname))
                t = s.type
                if t == S_NON_LAZY_SYMBOL_POINTERS:
                    self.nl_inputs.append((obj, s))
                    continue
                if t in (S_LAZY_SYMBOL_POINTERS, S_SYMBOL_STUBS) or t >= S_THREAD_LOCAL_REGULAR:
                    raise LinkError("%s: section %s,%s of type %d is not supported" % (obj.path, s.segname, s.sectname, t))
                if s.sectname == "__objc_imageinfo":
                    # One image-info record per image, as Apple's linker merges them.
                    if have_imageinfo:
                        continue
                    have_imageinfo = True
                key = (s.segname, s.sectname)
                osec = self.out.get(key)
                if osec is None:
                    osec = OutSection(s.segname, s.sectname, s.flags, 1 << s.align)
                    self.out[key] = osec
                    order.append(key)
                osec.align = max(osec.align, 1 << s.align)
                off = align_up(osec.size, 1 << s.align)
                osec.pieces.append((obj, s, off))
                osec.size = off + s.size
        self.input_order = order

    # ---- addresses in object space --------------------------------------

    def section_of(self, obj, addr, hint=None):
        if hint is not None and 1 <= hint <= len(obj.sections):
            s = obj.sections[hint - 1]
            if s.addr <= addr <= s.addr + s.size:
                return s
        end_match = None
        for s in obj.sections:
            if s.addr <= addr < s.addr + s.size:
                return s
            if addr == s.addr + s.size and end_match is None:
                end_match = s
        if end_match is not None:
            return end_match
        raise LinkError("%s: address %#x lies in no section" % (obj.path, addr))

    def translate(self, obj, addr, hint=None):
        s = self.section_of(obj, addr, hint)
        if s.type == S_NON_LAZY_SYMBOL_POINTERS:
            slot = self.nl_slot_of[(id(obj), s.index, (addr - s.addr) // 4)]
            return self.nl.addr + 4 * slot + (addr - s.addr) % 4, s
        key = (id(obj), s.index)
        if key not in self.piece_addr:
            raise LinkError("%s: reference to dropped section %s,%s" % (obj.path, s.segname, s.sectname))
        return self.piece_addr[key] + (addr - s.addr), s

    def thumb_starts(self, obj):
        ts = self.thumb_cache.get(id(obj))
        if ts is None:
            ts = set()
            for sym in obj.symbols:
                if not sym.type & N_STAB and sym.kind == N_SECT and sym.is_thumb:
                    ts.add(sym.value)
            self.thumb_cache[id(obj)] = ts
        return ts

    def local_target(self, obj, a, off=0, hint=None):
        """Output value of object address a plus off. A Thumb function start
        gets bit 0 set, as Apple's linker does for code pointers."""
        base = a
        s = self.section_of(obj, a, hint)
        if s.is_code() and (a & ~1) in self.thumb_starts(obj):
            base = a & ~1
            t, _ = self.translate(obj, base, s.index)
            return ((t + ((off + (a - base)) & ~1)) | 1) & 0xFFFFFFFF
        t, _ = self.translate(obj, base, s.index)
        return (t + off) & 0xFFFFFFFF

    def symbol_target(self, obj, symnum):
        """('addr', value_without_addend, is_thumb, absolute) or ('import', Import)."""
        if symnum >= len(obj.symbols):
            raise LinkError("%s: relocation names symbol %d of %d" % (obj.path, symnum, len(obj.symbols)))
        sym = obj.symbols[symnum]
        if sym.is_ext:
            name = sym.name
            if name in self.defs:
                dobj, dsym = self.defs[name]
                return self.defined_target(dobj, dsym)
            if name in self.commons:
                return ("addr", self.common_addr[name], False, False)
            return ("import", self.imports[name])
        if sym.kind == N_SECT:
            return self.defined_target(obj, sym)
        if sym.kind == N_ABS:
            return ("addr", sym.value, False, True)
        raise LinkError("%s: relocation against undefined local symbol %s" % (obj.path, sym.name))

    def defined_target(self, obj, sym):
        if sym.kind == N_ABS:
            return ("addr", sym.value, False, True)
        t, _ = self.translate(obj, sym.value, sym.sect)
        return ("addr", t, sym.is_thumb, False)

    @staticmethod
    def with_addend(tgt, addend):
        _, v, thumb, _ = tgt
        if thumb:
            return ((v + (addend & ~1)) | 1) & 0xFFFFFFFF
        return (v + addend) & 0xFFFFFFFF

    # ---- scanning for imports ---------------------------------------------

    def branch_mode(self, obj, sect, r):
        """(kind, identity, target is Thumb or None for an import) of a branch
        relocation, before layout. kind: 'b' (can't switch modes), 'bl', 'blx'."""
        word = struct.unpack_from("<I", sect.data, r.address)[0]
        src = sect.addr + r.address
        if r.type == ARM_THUMB_RELOC_BR22:
            hw2 = (word >> 16) & 0x5000
            kind = {0x1000: "b", 0x5000: "bl", 0x4000: "blx"}.get(hw2, "cond")
            target = decode_thumb_branch(word, src)
        else:
            if (word & 0xFE000000) == 0xFA000000:
                kind = "blx"
            elif (word & 0x0F000000) == 0x0B000000 and word >> 28 == 0xE:
                kind = "bl"
            else:
                kind = "b"  # b, or a conditional bl: neither can become blx
            target = decode_arm_branch(word, src)
        if r.extern:
            sym = obj.symbols[r.symbolnum]
            if sym.is_ext and sym.name in self.imports:
                return kind, None, None
            if sym.is_ext and sym.name in self.defs:
                thumb = self.defs[sym.name][1].is_thumb
            else:
                thumb = sym.is_thumb
            ident = ("sym", sym.name if sym.is_ext else (id(obj), sym.index), target)
            return kind, ident, thumb
        thumb_insn = r.type == ARM_THUMB_RELOC_BR22
        thumb = self.local_is_thumb(obj, target, (kind != "blx") if thumb_insn else (kind == "blx"))
        return kind, ("addr", id(obj), target), thumb

    def scan_imports(self):
        """Decide which imports need ARM/Thumb stubs and which branches need a
        mode-switching shim, and fill the non-lazy pointer table from the
        objects' own __nl_symbol_ptr sections."""
        self.shims = {}  # identity -> [kind 't2a' / 'a2t', obj, reloc, section, offset in __text]
        self.shim_order = []
        for obj in self.objects:
            self.current = obj.path
            for s in obj.sections:
                for r in s.relocs:
                    if r.scattered or r.type not in (ARM_RELOC_BR24, ARM_THUMB_RELOC_BR22):
                        continue
                    if r.address + 4 > len(s.data):
                        raise LinkError("%s(%s,%s): branch relocation at %#x outside the section" % (obj.path, s.segname, s.sectname, r.address))
                    kind, ident, thumb = self.branch_mode(obj, s, r)
                    if ident is None:
                        imp = self.imports[obj.symbols[r.symbolnum].name]
                        if r.type == ARM_THUMB_RELOC_BR22 and kind == "b":
                            imp.thumb_stub = True  # b.w: no mode switch possible
                        else:
                            imp.arm_stub = True
                        continue
                    # A tail call (b / b.w) into code of the other mode goes through a shim.
                    need = None
                    if r.type == ARM_THUMB_RELOC_BR22 and kind == "b" and not thumb:
                        need = "t2a"
                    elif r.type == ARM_RELOC_BR24 and kind == "b" and thumb:
                        need = "a2t"
                    if need and ident not in self.shims:
                        self.shims[ident] = [need, obj, r, s, 0]
                        self.shim_order.append(ident)
        if self.shims:
            text = self.out.get(("__TEXT", "__text"))
            if text is None:
                raise LinkError("%s: branches without a __text section" % self.o.output)
            off = align_up(text.size, 4)
            for ident in self.shim_order:
                self.shims[ident][4] = off
                off += 12 if self.shims[ident][0] == "t2a" else 16
            text.size = off
        # Non-lazy pointers: one slot per imported name, one per local value.
        self.nl_entries = []   # ('import', Import) or ('local', obj, symbol-or-None, obj address)
        self.nl_slot_of = {}
        by_key = {}
        for obj, s in self.nl_inputs:
            self.current = obj.path
            for i in range(s.size // 4):
                idx = s.reserved1 + i
                if idx >= len(obj.indirect):
                    raise LinkError("%s: %s,%s entry %d has no indirect symbol" % (obj.path, s.segname, s.sectname, i))
                ind = obj.indirect[idx]
                if ind & (INDIRECT_SYMBOL_LOCAL | INDIRECT_SYMBOL_ABS):
                    val = struct.unpack_from("<I", s.data, 4 * i)[0]
                    key = ("value", id(obj), val)
                    entry = ("local", obj, None, val)
                else:
                    sym = obj.symbols[ind]
                    if sym.is_ext and sym.name in self.imports:
                        key = ("import", sym.name)
                        entry = ("import", self.imports[sym.name])
                    elif sym.is_ext:
                        key = ("def", sym.name)
                        entry = ("local", obj, sym, None)
                    else:
                        key = ("sym", id(obj), sym.index)
                        entry = ("local", obj, sym, None)
                if key not in by_key:
                    by_key[key] = len(self.nl_entries)
                    self.nl_entries.append(entry)
                    if entry[0] == "import":
                        entry[1].nl_index = by_key[key]
                self.nl_slot_of[(id(obj), s.index, i)] = by_key[key]

    # ---- layout -----------------------------------------------------------

    def build_sections(self):
        imps = sorted(self.imports.values(), key=lambda i: i.name)
        self.stubbed = [i for i in imps if i.arm_stub or i.thumb_stub]
        for n, imp in enumerate(self.stubbed):
            imp.lazy_index = n
        self.arm_stubbed = [i for i in self.stubbed if i.arm_stub]
        self.thumb_stubbed = [i for i in self.stubbed if i.thumb_stub]

        def synth(seg, name, flags, align, size, r2=0):
            o = OutSection(seg, name, flags, align)
            o.size = size
            o.reserved2 = r2
            self.out[(seg, name)] = o
            return o

        self.arm_stubs = self.thumb_stubs = self.lazy = self.nl = None
        self.absolute_stubs = self.o.no_pie and not self.o.dylib
        self.stub_size = ABS_STUB_SIZE if self.absolute_stubs else PIC_STUB_SIZE
        if self.arm_stubbed:
            self.arm_stubs = synth("__TEXT", "__symbol_stub4", S_SYMBOL_STUBS | S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS,
                                   4, self.stub_size * len(self.arm_stubbed), self.stub_size)
        if self.thumb_stubbed:
            self.thumb_stubs = synth("__TEXT", "__stub_thumb", S_SYMBOL_STUBS | S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS,
                                     4, self.stub_size * len(self.thumb_stubbed), self.stub_size)
        if self.nl_entries:
            self.nl = synth("__DATA", "__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS, 4, 4 * len(self.nl_entries))
        if self.stubbed:
            self.lazy = synth("__DATA", "__la_symbol_ptr", S_LAZY_SYMBOL_POINTERS, 4, 4 * len(self.stubbed))
        self.common_addr = {}
        self.common_off = {}
        if self.commons:
            size = 0
            al = 4
            for name in sorted(self.commons):
                sz, a = self.commons[name]
                a = 1 << a
                al = max(al, a)
                size = align_up(size, a)
                self.common_off[name] = size
                size += sz
            synth("__DATA", "__common", S_ZEROFILL, al, size)

    def order_segment(self, seg, order):
        keys = [k for k in self.out if k[0] == seg]
        input_rank = {k: i for i, k in enumerate(self.input_order)}

        def rank(k):
            osec = self.out[k]
            if k[1] in order:
                return (order.index(k[1]), 0)
            if osec.is_zerofill() and "*zerofill" in order:
                return (order.index("*zerofill"), input_rank.get(k, 0))
            if seg == "__TEXT" and osec.flags & S_ATTR_PURE_INSTRUCTIONS:
                return (order.index("*code"), input_rank.get(k, 0))
            return (order.index("*other"), input_rank.get(k, 0))
        return [self.out[k] for k in sorted(keys, key=rank)]

    def layout(self):
        o = self.o
        self.text_secs = self.order_segment("__TEXT", TEXT_ORDER)
        self.data_secs = self.order_segment("__DATA", DATA_ORDER)
        # Keep file-backed sections of __DATA before zero-fill ones.
        self.data_secs = [s for s in self.data_secs if not s.is_zerofill()] + [s for s in self.data_secs if s.is_zerofill()]
        for i, s in enumerate(self.text_secs + self.data_secs):
            s.index = i + 1
        if o.dylib:
            self.pagezero = 0
            self.base = o.image_base or 0
        else:
            self.base = o.image_base if o.image_base is not None else PAGE
            self.pagezero = self.base
        if self.base % PAGE:
            raise LinkError("%s: image base %#x is not page aligned" % (o.output, self.base))
        header_size = 28 + self.load_commands_size()
        self.find_placed_pieces()
        # __TEXT: header and load commands first, then the sections.
        off = header_size
        for s in self.text_secs:
            off = align_up(off, s.align)
            s.addr = self.base + off
            s.fileoff = off
            self.place_pieces(s)
            off += s.size
        self.text_size = align_up(max(off, 1), PAGE)
        self.data_addr = self.base + self.text_size
        self.data_fileoff = self.text_size
        off = 0
        for s in self.data_secs:
            off = align_up(off, s.align)
            s.addr = self.data_addr + off
            s.fileoff = 0 if s.is_zerofill() else self.data_fileoff + off
            self.place_pieces(s)
            off += s.size
        file_part = 0
        for s in self.data_secs:
            if not s.is_zerofill():
                file_part = s.addr + s.size - self.data_addr
        self.data_vmsize = align_up(off, PAGE)
        self.data_filesize = align_up(file_part, PAGE) if file_part else 0
        self.linkedit_addr = self.data_addr + self.data_vmsize
        self.linkedit_fileoff = self.data_fileoff + self.data_filesize
        self.piece_addr = {}
        for s in self.text_secs + self.data_secs:
            for obj, isec, poff in s.pieces:
                self.piece_addr[(id(obj), isec.index)] = s.addr + poff
        if self.arm_stubs:
            for n, imp in enumerate(self.arm_stubbed):
                imp.arm_stub_addr = self.arm_stubs.addr + self.stub_size * n
        if self.thumb_stubs:
            for n, imp in enumerate(self.thumb_stubbed):
                imp.thumb_stub_addr = self.thumb_stubs.addr + self.stub_size * n
        text = self.out.get(("__TEXT", "__text"))
        self.text_addr = text.addr if text else 0
        if self.commons:
            com = self.out[("__DATA", "__common")]
            for name, off in self.common_off.items():
                self.common_addr[name] = com.addr + off

    def find_placed_pieces(self):
        """For -symbol_addr: the input section holding each named symbol, and
        where that section's piece must start."""
        self.placed = {}  # (id(obj), input section index) -> (symbol, piece address)
        for name, addr in self.o.symbol_addrs.items():
            d = self.defs.get(name)
            if d is None or d[1].kind != N_SECT:
                raise LinkError("%s: -symbol_addr %s: no such symbol is defined in a section" % (self.o.output, name))
            obj, sym = d
            isec = obj.sections[sym.sect - 1]
            self.placed[(id(obj), isec.index)] = (name, addr - (sym.value - isec.addr))

    def place_pieces(self, s):
        """Moves a placed piece of s, and the pieces after it, up to where its
        symbol gets its address; the gap before it stays zero."""
        shift = 0
        pieces = []
        for obj, isec, poff in s.pieces:
            poff += shift
            placed = self.placed.get((id(obj), isec.index))
            if placed is not None:
                name, start = placed
                if start % (1 << isec.align):
                    raise LinkError("%s: -symbol_addr %s: its section would start at %#x, off its alignment %d" % (
                        self.o.output, name, start, 1 << isec.align))
                if start < s.addr + poff:
                    raise LinkError("%s: -symbol_addr %s: its section would start at %#x, below %#x where %s,%s reaches" % (
                        self.o.output, name, start, s.addr + poff, s.segname, s.sectname))
                shift += start - (s.addr + poff)
                poff = start - s.addr
            pieces.append((obj, isec, poff))
        s.pieces = pieces
        s.size += shift

    def segment_of(self, addr):
        if self.base <= addr < self.data_addr:
            return 1 if self.pagezero else 0
        if self.data_addr <= addr < self.linkedit_addr:
            return 2 if self.pagezero else 1
        raise LinkError("%s: address %#x lies outside __TEXT and __DATA" % (self.o.output, addr))

    def seg_base(self, segidx):
        return self.base if segidx == (1 if self.pagezero else 0) else self.data_addr

    # ---- contents and relocations -------------------------------------------

    def fill(self):
        self.rebases = []     # output addresses of absolute pointers
        self.binds = []       # (address, Import, addend)
        self.text_relocs = False
        for s in self.text_secs + self.data_secs:
            if s.is_zerofill():
                continue
            s.data = bytearray(s.size)
            for obj, isec, poff in s.pieces:
                s.data[poff:poff + isec.size] = isec.data
        for s in self.text_secs + self.data_secs:
            for obj, isec, poff in s.pieces:
                self.apply_relocs(s, obj, isec, poff)
        self.fill_synthetic()

    def fill_synthetic(self):
        if self.nl:
            for n, e in enumerate(self.nl_entries):
                addr = self.nl.addr + 4 * n
                if e[0] == "import":
                    self.binds.append((addr, e[1], 0))
                    continue
                _, obj, sym, val = e
                if sym is None:
                    value = self.local_target(obj, val)
                    absolute = False
                else:
                    tgt = self.symbol_target(obj, sym.index)
                    if tgt[0] == "import":
                        self.binds.append((addr, tgt[1], 0))
                        continue
                    value = self.with_addend(tgt, 0)
                    absolute = tgt[3]
                struct.pack_into("<I", self.nl.data, 4 * n, value)
                if not absolute:
                    self.rebases.append(addr)
        size = self.stub_size
        for n, imp in enumerate(self.arm_stubbed):
            lazy = self.lazy.addr + 4 * imp.lazy_index
            stub = imp.arm_stub_addr
            if self.absolute_stubs:
                # ldr ip, [pc]; ldr pc, [ip]; .long lazy
                struct.pack_into("<III", self.arm_stubs.data, size * n, 0xE59FC000, 0xE59CF000, lazy)
            else:
                # ldr ip, [pc, #4]; add ip, pc, ip; ldr pc, [ip]; .long lazy - (stub + 12)
                struct.pack_into("<IIII", self.arm_stubs.data, size * n,
                                 0xE59FC004, 0xE08FC00C, 0xE59CF000, (lazy - (stub + 12)) & 0xFFFFFFFF)
        for n, imp in enumerate(self.thumb_stubbed):
            lazy = self.lazy.addr + 4 * imp.lazy_index
            stub = imp.thumb_stub_addr
            if self.absolute_stubs:
                # movw ip, #lo; movt ip, #hi; ldr.w pc, [ip]
                struct.pack_into("<III", self.thumb_stubs.data, size * n, half_set(0x0C00F240, True, lazy & 0xFFFF),
                                 half_set(0x0C00F2C0, True, lazy >> 16), 0xF000F8DC)
                continue
            # movw ip, #lo; movt ip, #hi; add ip, pc; ldr.w pc, [ip]; nop   (pc = stub + 12)
            delta = (lazy - (stub + 12)) & 0xFFFFFFFF
            movw = half_set(0x0C00F240, True, delta & 0xFFFF)
            movt = half_set(0x0C00F2C0, True, delta >> 16)
            struct.pack_into("<IIHIH", self.thumb_stubs.data, size * n,
                             movw, movt, 0x44FC, 0xF000F8DC, 0xBF00)
        # Lazy pointers start unbound (0); the loader fills them from the lazy-bind stream.
        text = self.out.get(("__TEXT", "__text"))
        for ident in self.shim_order:
            kind, obj, r, isec, off = self.shims[ident]
            word = struct.unpack_from("<I", isec.data, r.address)[0]
            src = isec.addr + r.address
            if r.extern:
                addend = decode_thumb_branch(word, src) if kind == "t2a" else decode_arm_branch(word, src)
                tgt = self.symbol_target(obj, r.symbolnum)
                dest = tgt[1] + addend
            else:
                target_obj = decode_thumb_branch(word, src) if kind == "t2a" else decode_arm_branch(word, src)
                dest, _ = self.translate(obj, target_obj, r.symbolnum)
            at = text.addr + off
            if kind == "t2a":
                # movw ip, #lo; movt ip, #hi; add ip, pc; bx ip   (pc = shim + 12; bit 0 clear: ARM)
                delta = (dest - (at + 12)) & 0xFFFFFFFF
                struct.pack_into("<IIHH", text.data, off, half_set(0x0C00F240, True, delta & 0xFFFF),
                                 half_set(0x0C00F2C0, True, delta >> 16), 0x44FC, 0x4760)
            else:
                # movw ip, #lo; movt ip, #hi; add ip, pc, ip; bx ip   (pc = shim + 16; bit 0 set: Thumb)
                delta = ((dest | 1) - (at + 16)) & 0xFFFFFFFF
                struct.pack_into("<IIII", text.data, off, half_set(0xE300C000, False, delta & 0xFFFF),
                                 half_set(0xE340C000, False, delta >> 16), 0xE08FC00C, 0xE12FFF1C)

    def apply_relocs(self, osec, obj, isec, poff):
        relocs = isec.relocs
        data = osec.data
        path = "%s(%s,%s)" % (obj.path, isec.segname, isec.sectname)
        self.current = path
        i = 0
        while i < len(relocs):
            r = relocs[i]
            i += 1
            pair = None
            if r.type in (ARM_RELOC_SECTDIFF, ARM_RELOC_LOCAL_SECTDIFF, ARM_RELOC_HALF, ARM_RELOC_HALF_SECTDIFF):
                if i >= len(relocs) or relocs[i].type != ARM_RELOC_PAIR:
                    raise LinkError("%s: relocation at %#x lacks its PAIR" % (path, r.address))
                pair = relocs[i]
                i += 1
            elif r.type == ARM_RELOC_PAIR:
                raise LinkError("%s: stray PAIR relocation at %#x" % (path, r.address))
            at = r.address
            if at + 4 > isec.size and r.type != ARM_RELOC_SECTDIFF:
                raise LinkError("%s: relocation at %#x outside the section" % (path, at))
            src_obj = isec.addr + at          # in the object's address space
            src_out = osec.addr + poff + at   # in the output
            if osec.data is None:
                raise LinkError("%s: relocation in a zero-fill section" % path)
            word = struct.unpack_from("<I", isec.data, at)[0] if at + 4 <= isec.size else 0
            t = r.type
            if t == ARM_RELOC_VANILLA:
                if r.length != 2:
                    raise LinkError("%s: %d-byte pointer at %#x is not supported" % (path, 1 << r.length, at))
                if r.scattered:
                    value = self.local_target(obj, r.value, (word - r.value) & 0xFFFFFFFF)
                    absolute = False
                elif r.extern:
                    tgt = self.symbol_target(obj, r.symbolnum)
                    if tgt[0] == "import":
                        self.binds.append((src_out, tgt[1], word if word < 0x80000000 else word - (1 << 32)))
                        struct.pack_into("<I", data, poff + at, 0)
                        continue
                    value = self.with_addend(tgt, word)
                    absolute = tgt[3]
                else:
                    if r.symbolnum == 0:  # R_ABS
                        continue
                    value = self.local_target(obj, word, 0, r.symbolnum)
                    absolute = False
                struct.pack_into("<I", data, poff + at, value)
                if not absolute:
                    self.rebases.append(src_out)
            elif t in (ARM_RELOC_SECTDIFF, ARM_RELOC_LOCAL_SECTDIFF):
                size = 1 << r.length
                fmt = {4: "<I", 2: "<H", 1: "<B"}.get(size)
                if fmt is None or at + size > isec.size:
                    raise LinkError("%s: bad difference relocation at %#x" % (path, at))
                stored = struct.unpack_from(fmt, isec.data, at)[0]
                a, b = r.value, pair.value
                off = (stored - (a - b)) & ((1 << (8 * size)) - 1)
                if off >= 1 << (8 * size - 1):
                    off -= 1 << (8 * size)
                value = self.local_target(obj, a, off) - self.translate(obj, b)[0]
                struct.pack_into(fmt, data, poff + at, value & ((1 << (8 * size)) - 1))
            elif t in (ARM_RELOC_HALF, ARM_RELOC_HALF_SECTDIFF):
                h = half_insn(word)
                if h is None:
                    raise LinkError("%s: movw/movt relocation at %#x on another instruction" % (path, at))
                thumb, movt, imm = h
                other = pair.address & 0xFFFF
                full = ((imm << 16) | other) if movt else ((other << 16) | imm)
                if t == ARM_RELOC_HALF_SECTDIFF:
                    a, b = r.value, pair.value
                    off = (full - (a - b)) & 0xFFFFFFFF
                    if off >= 0x80000000:
                        off -= 1 << 32
                    value = self.local_target(obj, a, off) - self.translate(obj, b)[0]
                else:
                    self.text_relocs = True  # absolute address in code: not slidable
                    if r.scattered:
                        off = (full - r.value) & 0xFFFFFFFF
                        if off >= 0x80000000:
                            off -= 1 << 32
                        value = self.local_target(obj, r.value, off)
                    elif r.extern:
                        tgt = self.symbol_target(obj, r.symbolnum)
                        if tgt[0] == "import":
                            raise LinkError("%s: movw/movt at %#x takes the address of import %s; build with -fPIC" % (path, at, tgt[1].name))
                        value = self.with_addend(tgt, full)
                    else:
                        value = self.local_target(obj, full, 0, r.symbolnum)
                value &= 0xFFFFFFFF
                struct.pack_into("<I", data, poff + at, half_set(word, thumb, (value >> 16) if movt else (value & 0xFFFF)))
            elif t == ARM_RELOC_BR24:
                target_obj = decode_arm_branch(word, src_obj)
                if r.extern:
                    addend = target_obj
                    tgt = self.symbol_target(obj, r.symbolnum)
                    if tgt[0] == "import":
                        dest, to_thumb = tgt[1].arm_stub_addr + addend, False
                    else:
                        dest, to_thumb = tgt[1] + addend, tgt[2]
                else:
                    dest, _ = self.translate(obj, target_obj, r.symbolnum)
                    to_thumb = self.local_is_thumb(obj, target_obj, (word & 0xFE000000) == 0xFA000000)
                if to_thumb:
                    shim = self.shims.get(self.branch_mode(obj, isec, r)[1])
                    if shim is not None:
                        dest, to_thumb = self.text_addr + shim[4], False
                struct.pack_into("<I", data, poff + at, encode_arm_branch(word, src_out, dest, to_thumb, path))
            elif t == ARM_THUMB_RELOC_BR22:
                hw2 = word >> 16
                if hw2 & 0x5000 == 0x1000:
                    kind = "b"
                elif hw2 & 0x5000 == 0x5000:
                    kind = "bl"
                elif hw2 & 0x5000 == 0x4000:
                    kind = "blx"
                else:
                    raise LinkError("%s: Thumb branch relocation at %#x on a conditional branch" % (path, at))
                target_obj = decode_thumb_branch(word, src_obj)
                if r.extern:
                    addend = target_obj
                    tgt = self.symbol_target(obj, r.symbolnum)
                    if tgt[0] == "import":
                        imp = tgt[1]
                        if kind == "b":
                            dest, to_thumb = imp.thumb_stub_addr + addend, True
                        else:
                            dest, to_thumb = imp.arm_stub_addr + addend, False
                    else:
                        dest, to_thumb = tgt[1] + addend, tgt[2]
                else:
                    dest, _ = self.translate(obj, target_obj, r.symbolnum)
                    to_thumb = self.local_is_thumb(obj, target_obj, kind != "blx")
                if kind == "b" and not to_thumb:
                    shim = self.shims.get(self.branch_mode(obj, isec, r)[1])
                    if shim is not None:
                        dest, to_thumb = self.text_addr + shim[4], True
                if kind == "b" and not to_thumb:
                    raise LinkError("%s: Thumb b.w at %#x can't reach ARM code at %#x" % (path, at, dest))
                if kind != "b":
                    kind = "bl" if to_thumb else "blx"
                struct.pack_into("<I", data, poff + at, encode_thumb_branch(kind, src_out, dest, path))
            else:
                raise LinkError("%s: relocation type %d at %#x is not supported" % (path, t, at))

    def local_is_thumb(self, obj, addr, default):
        """Mode of the function a local branch lands on; a label that starts no
        known function keeps the mode the instruction already has."""
        if addr in self.thumb_starts(obj):
            return True
        if addr in self.arm_starts(obj):
            return False
        return default

    def arm_starts(self, obj):
        """Object addresses of symbols in code sections that are ARM functions."""
        key = ("arm", id(obj))
        ts = self.thumb_cache.get(key)
        if ts is None:
            ts = set()
            for sym in obj.symbols:
                if not sym.type & N_STAB and sym.kind == N_SECT and not sym.is_thumb \
                        and not sym.name.startswith(("L", "l")) and 1 <= sym.sect <= len(obj.sections) \
                        and obj.sections[sym.sect - 1].is_code():
                    ts.add(sym.value)
            ts -= self.thumb_starts(obj)
            self.thumb_cache[key] = ts
        return ts

    # ---- symbol table ---------------------------------------------------------

    def build_symtab(self):
        o = self.o
        locals_, exts = [], []
        sect_of = lambda addr: next((s.index for s in self.text_secs + self.data_secs
                                     if s.addr <= addr < s.addr + max(s.size, 1)), 0)
        if not o.strip_locals and not o.strip_all:
            for obj in self.objects:
                for sym in obj.symbols:
                    if sym.type & N_STAB or sym.kind != N_SECT or sym.name.startswith(("L", "l")) or not sym.name:
                        continue
                    if sym.is_ext and not sym.type & N_PEXT:
                        continue
                    if sym.is_ext and self.defs.get(sym.name, (None, None))[1] is not sym:
                        continue
                    sec = obj.sections[sym.sect - 1]
                    if sec.type == S_NON_LAZY_SYMBOL_POINTERS:
                        continue
                    addr, _ = self.translate(obj, sym.value, sym.sect)
                    typ = N_SECT | (N_PEXT if sym.type & N_PEXT else 0)
                    locals_.append((sym.name, typ, sect_of(addr), sym.desc & (N_ARM_THUMB_DEF | 0x20), addr))
        if not o.dylib:
            exts.append(("__mh_execute_header", N_SECT | N_EXT, 1, 0x10, self.base))
        self.exports = []
        for name in sorted(self.defs):
            obj, sym = self.defs[name]
            if sym.type & N_PEXT:
                continue
            if sym.kind == N_ABS:
                exts.append((name, N_ABS | N_EXT, 0, sym.desc & N_WEAK_DEF, sym.value))
                self.exports.append((name, sym.value, False, bool(sym.desc & N_WEAK_DEF), True))
                continue
            addr, _ = self.translate(obj, sym.value, sym.sect)
            exts.append((name, N_SECT | N_EXT, sect_of(addr), sym.desc & (N_ARM_THUMB_DEF | N_WEAK_DEF), addr))
            self.exports.append((name, addr, sym.is_thumb, bool(sym.desc & N_WEAK_DEF), False))
        for name in sorted(self.common_addr):
            addr = self.common_addr[name]
            exts.append((name, N_SECT | N_EXT, sect_of(addr), 0, addr))
            self.exports.append((name, addr, False, False, False))
        exts.sort(key=lambda e: e[0])
        if o.strip_all:
            exts = [e for e in exts if o.dylib or e[0] == "__mh_execute_header"]
        undefs = []
        for imp in sorted(self.imports.values(), key=lambda i: i.name):
            ordinal = 0xFE if imp.ordinal == DYNAMIC_LOOKUP_ORDINAL else imp.ordinal
            undefs.append((imp.name, N_UNDF | N_EXT, 0, (ordinal << 8) | (N_WEAK_REF if imp.weak else 0), 0))
        self.symbols = locals_ + exts + undefs
        self.nlocal, self.next, self.nundef = len(locals_), len(exts), len(undefs)
        for n, imp in enumerate(sorted(self.imports.values(), key=lambda i: i.name)):
            imp.sym_index = self.nlocal + self.next + n
        # Indirect table: non-lazy pointers, lazy pointers, ARM stubs, Thumb stubs.
        ind = []
        if self.nl:
            self.nl.reserved1 = len(ind)
            for e in self.nl_entries:
                ind.append(e[1].sym_index if e[0] == "import" else INDIRECT_SYMBOL_LOCAL)
        if self.lazy:
            self.lazy.reserved1 = len(ind)
            ind.extend(i.sym_index for i in self.stubbed)
        if self.arm_stubs:
            self.arm_stubs.reserved1 = len(ind)
            ind.extend(i.sym_index for i in self.arm_stubbed)
        if self.thumb_stubs:
            self.thumb_stubs.reserved1 = len(ind)
            ind.extend(i.sym_index for i in self.thumb_stubbed)
        self.indirect = ind

    # ---- linkedit and file ----------------------------------------------------

    def load_commands_size(self):
        return sum(len(c) for c in self.load_commands(dummy=True))

    def entry_address(self):
        o = self.o
        names = [o.entry] if o.entry else ["start", "_main"]
        for n in names:
            if n in self.defs:
                obj, sym = self.defs[n]
                addr, _ = self.translate(obj, sym.value, sym.sect)
                return addr | (1 if sym.is_thumb else 0)
        if o.entry:
            raise LinkError("%s: entry symbol %s is not defined" % (o.output, o.entry))
        return None

    def load_commands(self, dummy=False):
        o = self.o
        cmds = []

        def seg(name, vmaddr, vmsize, fileoff, filesize, maxprot, initprot, secs):
            c = struct.pack("<II16sIIIIiiII", LC_SEGMENT, 56 + 68 * len(secs), name.encode(), vmaddr, vmsize,
                            fileoff, filesize, maxprot, initprot, len(secs), 0)
            for s in secs:
                c += struct.pack("<16s16sIIIIIIIII", s.sectname.encode(), s.segname.encode(), s.addr, s.size,
                                 s.fileoff, (s.align.bit_length() - 1), 0, 0, s.flags, s.reserved1, s.reserved2)
            return c

        d = self if not dummy else None
        z = lambda attr: getattr(d, attr, 0) if d else 0
        if not o.dylib:
            cmds.append(seg("__PAGEZERO", 0, self.pagezero if not dummy else 0, 0, 0, 0, 0, []))
        cmds.append(seg("__TEXT", z("base"), z("text_size"), 0, z("text_size"), 5, 5, self.text_secs))
        if self.data_secs:  # an image without data has no __DATA, as with Apple's linker
            cmds.append(seg("__DATA", z("data_addr"), z("data_vmsize"), z("data_fileoff"), z("data_filesize"), 3, 3,
                            self.data_secs))
        le = self.le if not dummy else {}
        g = lambda k: le.get(k, 0)
        cmds.append(seg("__LINKEDIT", z("linkedit_addr"), align_up(g("size"), PAGE), z("linkedit_fileoff"), g("size"), 1, 1, []))
        if o.dylib:
            cmds.append(dylib_cmd(LC_ID_DYLIB, o.install_name or o.output, o.current_version, o.compat_version))
        cmds.append(struct.pack("<12I", LC_DYLD_INFO_ONLY, 48, g("rebase_off"), g("rebase_size"), g("bind_off"), g("bind_size"),
                                0, 0, g("lazy_off"), g("lazy_size"), g("export_off"), g("export_size")))
        cmds.append(struct.pack("<6I", LC_SYMTAB, 24, g("sym_off"), g("nsyms"), g("str_off"), g("str_size")))
        cmds.append(struct.pack("<20I", LC_DYSYMTAB, 80, 0, z("nlocal"), z("nlocal"), z("next"), z("nlocal") + z("next"), z("nundef"),
                                0, 0, 0, 0, 0, 0, g("ind_off"), g("nind"), 0, 0, 0, 0))
        if not o.dylib:
            name = b"/usr/lib/dyld\0"
            size = align_up(12 + len(name), 4)
            cmds.append(struct.pack("<III", LC_LOAD_DYLINKER, size, 12) + name.ljust(size - 12, b"\0"))
        cmds.append(struct.pack("<II16s", LC_UUID, 24, le.get("uuid", b"\0" * 16)))
        cmds.append(struct.pack("<IIII", LC_VERSION_MIN_IPHONEOS, 16, 0x50000, 0x50000))
        if not o.dylib:
            pc = (self.entry if not dummy else 0) or 0
            regs = [0] * 17
            regs[15] = pc & ~1
            regs[16] = 0x20 if pc & 1 else 0  # CPSR.T starts a Thumb entry in Thumb state
            cmds.append(struct.pack("<4I17I", LC_UNIXTHREAD, 16 + 68, 1, 17, *regs))
        for dl in self.dylibs:
            cmds.append(dylib_cmd(LC_LOAD_DYLIB, dl.install_name, 0x10000, 0x10000))
        cmds.append(struct.pack("<4I", LC_DATA_IN_CODE, 16, g("dic_off"), g("dic_size")))
        return cmds

    def data_in_code(self):
        out = []
        for obj in self.objects:
            for off, length, kind in obj.data_in_code:
                try:
                    addr, s = self.translate(obj, off)
                except LinkError:
                    continue
                vm, fo = (self.base, 0) if addr < self.data_addr else (self.data_addr, self.data_fileoff)
                out.append((addr - vm + fo, length, kind))
        out.sort()
        return b"".join(struct.pack("<IHH", *e) for e in out)

    def build_linkedit(self):
        o = self.o
        def seg_off(addr):
            i = self.segment_of(addr)
            return i, addr - self.seg_base(i)
        rebases = set(self.rebases)
        if any(a < self.data_addr for a in rebases):
            # Absolute addresses in code (-mdynamic-no-pic): the image can't
            # slide. An executable then loads only at its base, so those
            # pointers need no rebasing; a dylib keeps them for dyld. (Offsets
            # count from the segment's start, as dyld reads them; llvm-objdump
            # 14 counts from the segment's first section and so rejects
            # rebases into __TEXT, whose sections follow the load commands.)
            self.text_relocs = True
            if not o.dylib:
                rebases = {a for a in rebases if a >= self.data_addr}
        rebase = linkedit.rebase_stream(sorted(seg_off(a) for a in rebases))
        bind = linkedit.bind_stream([(seg_off(a), imp.ordinal, imp.name, addend, imp.weak)
                                     for a, imp, addend in sorted(self.binds, key=lambda b: b[0])])
        lazy = linkedit.lazy_bind_stream([(seg_off(self.lazy.addr + 4 * imp.lazy_index), imp.ordinal, imp.name, imp.weak)
                                          for imp in self.stubbed]) if self.lazy else b""
        exports = []
        for name, addr, thumb, weak, absolute in self.exports:
            if absolute:
                exports.append((name, 0x2 | (0x4 if weak else 0), addr))
            else:
                exports.append((name, 0x4 if weak else 0, (addr - self.base) | (1 if thumb else 0)))
        if not o.dylib:
            exports.append(("__mh_execute_header", 0, 0))
        trie = linkedit.export_trie(exports) if exports else b""
        dic = self.data_in_code()
        strtab = bytearray(b" \0")
        syms = bytearray()
        for name, typ, sect, desc, value in self.symbols:
            strx = len(strtab)
            strtab += name.encode("latin-1") + b"\0"
            syms += struct.pack("<IBBHI", strx, typ, sect, desc, value)
        while len(strtab) % 4:
            strtab += b"\0"
        ind = b"".join(struct.pack("<I", v) for v in self.indirect)
        blob = bytearray()
        le = {}

        def put(key, b, al=4):
            while len(blob) % al:
                blob.append(0)
            le[key + "_off"] = (self.linkedit_fileoff + len(blob)) if b or key == "dic" else 0
            le[key + "_size"] = len(b)
            blob.extend(b)
        put("rebase", rebase)
        put("bind", bind)
        put("lazy", lazy)
        put("export", trie)
        put("dic", dic)
        put("sym", bytes(syms))
        le["nsyms"] = len(self.symbols)
        put("ind", ind)
        le["nind"] = len(self.indirect)
        put("str", bytes(strtab))
        le["size"] = len(blob)
        self.le = le
        self.linkedit = bytes(blob)

    def write(self):
        o = self.o
        self.entry = None if o.dylib else self.entry_address()
        self.build_linkedit()
        body = bytearray(self.linkedit_fileoff + len(self.linkedit))
        for s in self.text_secs + self.data_secs:
            if s.data is not None:
                body[s.fileoff:s.fileoff + s.size] = s.data
        body[self.linkedit_fileoff:] = self.linkedit
        self.le["uuid"] = hashlib.md5(bytes(body)).digest()
        cmds = self.load_commands()
        filetype = MH_DYLIB if o.dylib else MH_EXECUTE
        flags = 0x1 if not self.imports else 0  # MH_NOUNDEFS
        flags |= 0x4 | 0x80  # MH_DYLDLINK | MH_TWOLEVEL
        if any(weak for _, _, _, weak, _ in self.exports):
            flags |= 0x8000  # MH_WEAK_DEFINES
        if o.dylib:
            flags |= 0x100000  # MH_NO_REEXPORTED_DYLIBS
        elif not self.text_relocs and not o.no_pie:
            flags |= 0x200000  # MH_PIE
        header = struct.pack("<IiiIIII", MH_MAGIC, CPU_TYPE_ARM, o.cpusubtype, filetype, len(cmds),
                             sum(len(c) for c in cmds), flags)
        head = header + b"".join(cmds)
        if len(head) > min([s.fileoff for s in self.text_secs] + [self.text_size]):
            raise LinkError("%s: load commands overlap the sections" % o.output)
        body[0:len(head)] = head
        with open(o.output, "wb") as f:
            f.write(body)

    def link(self):
        self.current = self.o.output
        try:
            self.link_steps()
        except (IndexError, KeyError, struct.error) as e:
            # Inconsistent input (a relocation naming a missing symbol, say).
            raise LinkError("%s: malformed input (%s: %s)" % (self.current, type(e).__name__, e))

    def link_steps(self):
        self.thumb_cache = {}
        self.resolve_symbols()
        self.collect_sections()
        self.scan_imports()
        self.build_sections()
        self.layout()
        self.fill()
        self.build_symtab()
        self.write()


def dylib_cmd(cmd, name, cur, compat):
    n = name.encode() + b"\0"
    size = align_up(24 + len(n), 4)
    return struct.pack("<IIIIII", cmd, size, 24, 2, cur, compat) + n.ljust(size - 24, b"\0")
