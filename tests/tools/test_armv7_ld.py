"""Reads the fixture linker's output back with llvm-objdump-14 / llvm-nm-14,
which know nothing of our linker, and checks what each stream says."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

FIXTURES = os.environ.get("QVX_FIXTURE_DIR", "")
OBJDUMP = os.environ.get("QVX_LLVM_OBJDUMP", "llvm-objdump-14")
NM = os.environ.get("QVX_LLVM_NM", "llvm-nm-14")
LD = os.path.join(os.path.dirname(os.path.realpath(__file__)), "armv7-ld")


def fixture(name):
    return os.path.join(FIXTURES, name)


def run(tool, *args):
    p = subprocess.run([tool, *args], capture_output=True, text=True)
    if p.returncode != 0 or p.stderr.strip():
        raise AssertionError("%s %s: rc %d, stderr %r" % (tool, " ".join(args), p.returncode, p.stderr))
    return p.stdout


def objdump(path, *flags):
    return run(OBJDUMP, "--macho", *flags, path)


def nm_symbols(path):
    """name -> (address or None, is_thumb, is_external, from dylib)"""
    out = {}
    for line in run(NM, "-m", path).splitlines():
        m = re.match(r"^([0-9a-f]{8})? +\(([^)]*)\) (.*)$", line)
        if not m:
            continue
        rest = m.group(3)
        frm = re.search(r" \(from (\S+)\)$", rest)
        if frm:
            rest = rest[:frm.start()]
        f = re.match(r"((?:\[[^]]*\] )*)(non-external|external) ((?:\[[^]]*\] )*)(.*)$", rest)
        out[f.group(4)] = (int(m.group(1), 16) if m.group(1) else None, "[Thumb]" in f.group(3),
                           f.group(2) == "external", frm.group(1) if frm else None)
    return out


def table(text, title):
    """Rows of one objdump table (lines after the title up to a blank line)."""
    lines = text.split(title, 1)[1].splitlines()[2:]
    rows = []
    for l in lines:
        if not l.strip():
            break
        rows.append(l.split())
    return rows


def exports(path):
    rows = objdump(path, "--exports-trie").split("Exports trie:", 1)[1].split()
    return {rows[i + 1]: int(rows[i], 16) for i in range(0, len(rows) - 1, 2)}


def indirect(path):
    out = {}
    sect = None
    for l in objdump(path, "--indirect-symbols").splitlines():
        m = re.match(r"Indirect symbols for \((\S+),(\S+)\)", l)
        if m:
            sect = m.group(2)
            out[sect] = []
        elif sect and re.match(r"0x[0-9a-f]+ ", l):
            f = l.split()
            out[sect].append((int(f[0], 16), f[-1]))
    return out


def read_u32(path, addr):
    """Word at a virtual address, through the section list objdump prints."""
    text = objdump(path, "--private-headers")
    with open(path, "rb") as f:
        data = f.read()
    for m in re.finditer(r"addr 0x([0-9a-f]+)\n\s+size 0x([0-9a-f]+)\n\s+offset (\d+)", text):
        a, s, o = int(m.group(1), 16), int(m.group(2), 16), int(m.group(3))
        if a <= addr < a + s:
            return struct.unpack_from("<I", data, o + addr - a)[0]
    raise AssertionError("%#x not in any section of %s" % (addr, path))


class Executable(unittest.TestCase):
    path = fixture("toolchain_mixed")

    def test_headers_read_back_without_warnings(self):
        text = objdump(self.path, "--private-headers", "--syms", "--indirect-symbols", "--bind", "--lazy-bind",
                       "--rebase", "--exports-trie", "--objc-meta-data", "--data-in-code")
        head = re.search(r"MH_MAGIC\s+ARM\s+V7\s+0x00\s+EXECUTE\s+\d+\s+(\d+)\s+DYLDLINK TWOLEVEL PIE\n", text)
        self.assertIsNotNone(head)
        # The header and load commands open __TEXT; its first section follows them.
        first = int(re.search(r"sectname __text\n(?:.*\n){3}\s+offset (\d+)", text).group(1))
        self.assertGreaterEqual(first, 28 + int(head.group(1)))
        self.assertLess(first, 28 + int(head.group(1)) + 16)
        self.assertRegex(text, r"segname __PAGEZERO\n\s+vmaddr 0x00000000\n\s+vmsize 0x00001000")
        self.assertRegex(text, r"segname __TEXT\n\s+vmaddr 0x00001000\n\s+vmsize 0x[0-9a-f]+\n\s+fileoff 0\n")
        dylibs = re.findall(r"cmd LC_LOAD_DYLIB\n.*\n\s+name (\S+)", text)
        self.assertEqual(dylibs, ["/usr/lib/libSystem.B.dylib", "/usr/lib/libobjc.A.dylib",
                                  "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
                                  "/System/Library/Frameworks/Foundation.framework/Foundation",
                                  "/System/Library/Frameworks/UIKit.framework/UIKit",
                                  "/System/Library/Frameworks/OpenGLES.framework/OpenGLES",
                                  "/usr/lib/libstdc++.6.dylib"])
        main = nm_symbols(self.path)["_main"]
        self.assertRegex(text, r"pc  0x%08x\n\s+cpsr 0x00000020" % main[0])

    def test_symbols_keep_thumb_marks_and_import_ordinals(self):
        syms = nm_symbols(self.path)
        cases = [  # name, thumb, external, from
            ("_thumb_inc", True, True, None),
            ("_arm_twice", False, True, None),
            ("-[Counter bump]", True, False, None),
            ("_puts", False, True, "libSystem"),
            ("_objc_msgSend", False, True, "libobjc"),
            ("___CFConstantStringClassReference", False, True, "CoreFoundation"),
        ]
        for name, thumb, ext, frm in cases:
            with self.subTest(name=name):
                self.assertIn(name, syms)
                self.assertEqual(syms[name][1:], (thumb, ext, frm))

    def test_imports_go_through_stubs_and_pointers(self):
        ind = indirect(self.path)
        self.assertEqual([n for _, n in ind["__symbol_stub4"]], ["_puts"])
        self.assertEqual([n for _, n in ind["__la_symbol_ptr"]], ["_puts"])
        self.assertEqual([n for _, n in ind["__nl_symbol_ptr"]], ["_objc_msgSend"])
        text = objdump(self.path, "--private-headers")
        stub = re.search(r"sectname __symbol_stub4\n(?:.*\n)*?\s+type S_SYMBOL_STUBS\n(?:.*\n)*?\s+reserved2 (\d+)", text)
        self.assertEqual(stub.group(1), "16")
        lazy = table(objdump(self.path, "--lazy-bind"), "Lazy bind table:")
        self.assertEqual(lazy, [["__DATA", "__la_symbol_ptr", "0x%08X" % ind["__la_symbol_ptr"][0][0], "libSystem", "_puts"]])
        binds = {(r[1], r[-1], r[-2]) for r in table(objdump(self.path, "--bind"), "Bind table:")}
        for want in [("__nl_symbol_ptr", "_objc_msgSend", "libobjc"),
                     ("__objc_data", "_OBJC_CLASS_$_NSObject", "libobjc"),
                     ("__objc_data", "__objc_empty_cache", "libobjc"),
                     ("__cfstring", "___CFConstantStringClassReference", "CoreFoundation")]:
            self.assertIn(want, binds)
        dis = objdump(self.path, "-d")
        calls = re.findall(r"\tblx?\t0x([0-9a-f]+) @ symbol stub for: _puts", dis)
        self.assertEqual({int(c, 16) for c in calls}, {ind["__symbol_stub4"][0][0]})
        self.assertEqual(len(calls), 2)  # from the ARM function and from the Thumb method

    def test_arm_and_thumb_calls_switch_modes(self):
        dis = objdump(self.path, "-d")
        thumb = dis.split("_thumb_inc:", 1)[1].split("_arm_twice:", 1)[0]
        arm = dis.split("_arm_twice:", 1)[1].split("_use_counter:", 1)[0]
        self.assertRegex(thumb, r"\tblx\t_arm_twice")
        self.assertRegex(arm, r"\tblx\t_thumb_inc")

    def test_code_pointers_in_data_carry_the_thumb_bit_and_are_rebased(self):
        syms = nm_symbols(self.path)
        table_addr = syms["_handlers"][0]
        self.assertEqual(read_u32(self.path, table_addr), syms["_thumb_inc"][0] | 1)
        self.assertEqual(read_u32(self.path, table_addr + 4), syms["_arm_twice"][0])
        self.assertEqual(read_u32(self.path, table_addr + 8), 0)
        rebased = {int(r[2], 16) for r in table(objdump(self.path, "--rebase"), "Rebase table:")}
        self.assertIn(table_addr, rebased)
        self.assertIn(table_addr + 4, rebased)
        self.assertNotIn(table_addr + 8, rebased)

    def test_export_trie_matches_the_symbol_table(self):
        syms = nm_symbols(self.path)
        ex = exports(self.path)
        for name in ["_thumb_inc", "_arm_twice", "_main", "_handlers", "_OBJC_CLASS_$_Counter",
                     "_OBJC_METACLASS_$_Counter", "_OBJC_IVAR_$_Counter._count", "__mh_execute_header"]:
            with self.subTest(name=name):
                addr, thumb = syms[name][0], syms[name][1]
                self.assertEqual(ex[name], addr | (1 if thumb else 0))
        self.assertNotIn("-[Counter bump]", ex)

    def test_objc_metadata(self):
        syms = nm_symbols(self.path)
        text = objdump(self.path, "--objc-meta-data")
        self.assertRegex(text, r"name 0x[0-9a-f]+ Counter")
        bump = re.search(r"name 0x[0-9a-f]+ bump\n\s+types 0x[0-9a-f]+ \S+\n\s+imp 0x([0-9a-f]+)", text)
        self.assertEqual(int(bump.group(1), 16), syms["-[Counter bump]"][0] | 1)
        twice = re.search(r"name 0x[0-9a-f]+ twice\n\s+types 0x[0-9a-f]+ \S+\n\s+imp 0x([0-9a-f]+)", text)
        self.assertEqual(int(twice.group(1), 16), syms["-[Counter(Extra) twice]"][0] | 1)
        self.assertRegex(text, r"Contents of \(__DATA,__objc_catlist\) section\n\S+ 0x[0-9a-f]+ __OBJC_\$_CATEGORY_Counter_\$_Extra")
        self.assertRegex(text, r"offset 0x[0-9a-f]+ 4\n\s+name 0x[0-9a-f]+ _count")
        self.assertEqual(text.count("Contents of (__DATA,__objc_imageinfo) section"), 1)


class Interwork(unittest.TestCase):
    path = fixture("toolchain_interwork")

    def test_data_in_code_is_carried_to_file_offsets(self):
        dic = table(objdump(self.path, "--data-in-code"), "Data in code table")
        self.assertEqual([(r[1], r[2]) for r in dic], [("6", "JUMP_TABLE8")])
        dis = objdump(self.path, "-d")
        # objdump shows the table as data only when the entry's file offset is right.
        m = re.search(r"\n\s*([0-9a-f]+):\t[0-9a-f]{2}\t\.byte\s+\d+\t@ KIND_JUMP_TABLE8", dis)
        self.assertIsNotNone(m)
        self.assertEqual(dis.count("KIND_JUMP_TABLE8"), 6)
        text = objdump(self.path, "--private-headers")
        sect = re.search(r"sectname __text\n\s+segname __TEXT\n\s+addr 0x([0-9a-f]+)\n\s+size 0x[0-9a-f]+\n\s+offset (\d+)", text)
        self.assertEqual(int(dic[0][0], 16), int(m.group(1), 16) - int(sect.group(1), 16) + int(sect.group(2)))

    def test_stub_forms(self):
        # pc-relative 16-byte stubs by default; absolute 12-byte ones with -no_pie.
        cases = [("toolchain_interwork", "16", True,
                  r"ldr\tr12, \[pc, #4\][^\n]*\n.*\tadd\tr12, pc, r12\n.*\tldr\tpc, \[r12\]"),
                 ("toolchain_interwork_nopie", "12", False, r"ldr\tr12, \[pc\][^\n]*\n.*\tldr\tpc, \[r12\]")]
        for name, size, pie, code in cases:
            with self.subTest(image=name):
                path = fixture(name)
                text = objdump(path, "--private-headers")
                for sect in ("__symbol_stub4", "__stub_thumb"):
                    m = re.search(r"sectname %s\n(?:.*\n)*?\s+reserved2 (\d+)" % sect, text)
                    self.assertEqual(m.group(1), size, sect)
                self.assertEqual(" PIE" in text.split("Load command 0")[0], pie)
                stubs = objdump(path, "-d", "-j", "__symbol_stub4")
                self.assertRegex(stubs, code)
                lazy = indirect(path)["__la_symbol_ptr"][0][0]
                if not pie:
                    stub = indirect(path)["__symbol_stub4"][0][0]
                    self.assertEqual(read_u32(path, stub + 8), lazy)

    def test_tail_calls_into_the_other_mode_go_through_a_shim(self):
        dis = objdump(self.path, "-d")
        switch = dis.split("_iw_switch:", 1)[1].split("_iw_run:", 1)[0]
        shim = int(re.search(r"\tb\.w\t0x([0-9a-f]+)\n", switch).group(1), 16)
        after = dis.split("\n    %x:" % shim, 1)[1]
        self.assertRegex(after, r"^\t[0-9a-f ]+\tmovw\tr12, #\d+\n.*\tmovt\tr12, #\d+\n.*\tadd\tr12, pc\n.*\tbx\tr12\n")


class Dylib(unittest.TestCase):
    path = fixture("toolchain_mixed.dylib")

    def test_dylib_at_its_base(self):
        text = objdump(self.path, "--private-headers", "--syms", "--bind", "--lazy-bind", "--rebase",
                       "--exports-trie", "--objc-meta-data")
        self.assertRegex(text, r"\bDYLIB\b")
        self.assertNotIn("__PAGEZERO", text)
        self.assertRegex(text, r"segname __TEXT\n\s+vmaddr 0x30000000\n")
        self.assertRegex(text, r"cmd LC_ID_DYLIB\n.*\n\s+name @executable_path/libmixed.dylib ")
        self.assertNotIn("LC_UNIXTHREAD", text)
        syms = nm_symbols(self.path)
        ex = exports(self.path)
        # objdump adds the header address to the trie's offsets.
        self.assertEqual(ex["_thumb_inc"], syms["_thumb_inc"][0] | 1)
        handlers = syms["_handlers"][0]
        self.assertEqual(read_u32(self.path, handlers), syms["_thumb_inc"][0] | 1)
        rebased = {int(r[2], 16) for r in table(objdump(self.path, "--rebase"), "Rebase table:")}
        self.assertTrue({handlers, handlers + 4} <= rebased)

    def test_imports_of_a_dylib_read_back(self):
        # The mixed dylib given as an input exports its symbols to the next link.
        with tempfile.TemporaryDirectory() as tmp:
            obj = os.path.join(FIXTURES, "obj", "toolchain_mixed", "mixed.m.o")
            out = os.path.join(tmp, "app")
            src = os.path.join(tmp, "use.s")
            with open(src, "w") as f:
                f.write(".thumb\n.globl _start\n.thumb_func _start\n_start:\n bl _thumb_inc\n bl _arm_twice\n"
                        " b.w _puts\n.data\n.long _handlers\n")
            o = os.path.join(tmp, "use.o")
            subprocess.run(["llvm-mc-14", "-triple=armv7-apple-ios5.0", "-filetype=obj", "-o", o, src], check=True)
            subprocess.run([sys.executable, LD, "-o", out, o, self.path, fixture("libSystem.B.dylib")], check=True)
            self.assertTrue(os.path.exists(obj))
            syms = nm_symbols(out)
            self.assertEqual(syms["_thumb_inc"][3], "libmixed")
            self.assertEqual(syms["_puts"][3], "libSystem")
            ind = indirect(out)
            self.assertEqual(sorted(n for _, n in ind["__symbol_stub4"]), ["_arm_twice", "_thumb_inc"])
            # A Thumb b.w can't switch modes, so it reaches _puts through a Thumb stub.
            self.assertEqual([n for _, n in ind["__stub_thumb"]], ["_puts"])
            self.assertEqual(sorted(n for _, n in ind["__la_symbol_ptr"]), ["_arm_twice", "_puts", "_thumb_inc"])
            binds = table(objdump(out, "--bind"), "Bind table:")
            self.assertEqual([(r[1], r[-2], r[-1]) for r in binds], [("__data", "libmixed", "_handlers")])


class Stripped(unittest.TestCase):
    def test_strip_all_keeps_what_the_loader_needs(self):
        path = fixture("toolchain_mixed_stripped")
        syms = nm_symbols(path)
        self.assertEqual(sorted(n for n, v in syms.items() if v[0] is not None), ["__mh_execute_header"])
        self.assertIn("_puts", syms)
        self.assertEqual([n for _, n in indirect(path)["__symbol_stub4"]], ["_puts"])
        self.assertIn("_thumb_inc", exports(path))


def section_addr(path, seg, sect):
    text = objdump(path, "--private-headers")
    m = re.search(r"sectname %s\n\s+segname %s\n\s+addr 0x([0-9a-f]+)" % (sect, seg), text)
    return int(m.group(1), 16)


def movw_movt_values(path, function):
    """[(register, 32-bit value, address of the next instruction)] of each movw/movt pair."""
    dis = objdump(path, "-d").split(function + ":\n", 1)[1]
    dis = dis.split("\n_", 1)[0]
    out, low = [], {}
    for m in re.finditer(r"\n?\s*([0-9a-f]+):\t((?:[0-9a-f]{2} ?)+)\t(movw|movt)\t(r\d+), #(\d+)", dis):
        addr, size = int(m.group(1), 16), len(m.group(2).split())
        reg, imm = m.group(4), int(m.group(5))
        if m.group(3) == "movw":
            low[reg] = imm
        else:
            out.append((reg, (imm << 16) | low.pop(reg), addr + size))
    return out


class Relocations(unittest.TestCase):
    def test_each_relocation_kind_gives_its_value(self):
        for name in ["toolchain_relocs", "toolchain_relocs.dylib"]:
            with self.subTest(image=name):
                path = fixture(name)
                syms = nm_symbols(path)
                word, thumb, arm = syms["_r_word"][0], syms["_r_thumb"][0], syms["_r_arm"][0]
                const = section_addr(path, "__TEXT", "__const")
                m32 = 0xFFFFFFFF
                data = [  # offset in _r_word, expected word
                    (0, thumb | 1), (4, arm), (8, word + 12), (12, const + 4), (16, 0),
                    (20, (arm - const) & m32), (24, (const - word) & m32), (28, ((thumb | 1) - word) & m32)]
                for off, want in data:
                    self.assertEqual(read_u32(path, word + off), want, "word +%d" % off)
                self.assertEqual(read_u32(path, word + 32) & 0xFFFF, (const - word) & 0xFFFF)
                init = section_addr(path, "__DATA", "__mod_init_func")
                self.assertEqual((read_u32(path, init), read_u32(path, init + 4)), (thumb | 1, arm))
                binds = table(objdump(path, "--bind"), "Bind table:")
                self.assertEqual([(int(r[2], 16), r[4], r[-1]) for r in binds if r[-1] == "_r_import"],
                                 [(word + 16, "4", "_r_import")])
                rebased = {int(r[2], 16) for r in table(objdump(path, "--rebase"), "Rebase table:")}
                nl = section_addr(path, "__DATA", "__nl_symbol_ptr")
                self.assertEqual(rebased, {nl, init, init + 4, word, word + 4, word + 8, word + 12})
                # pc reads as the instruction's address + 4 in Thumb, + 8 in ARM.
                t = movw_movt_values(path, "_r_thumb")
                self.assertEqual([(r, (v + nxt + 4) & m32 if r in ("r0", "r1") else v) for r, v, nxt in t],
                                 [("r0", word), ("r1", arm), ("r2", word + 8), ("r3", arm + 12)])
                a = movw_movt_values(path, "_r_arm")
                self.assertEqual([(r, (v + nxt + 8) & m32 if r == "r0" else v) for r, v, nxt in a],
                                 [("r0", thumb | 1), ("r1", word + 4)])
                self.assertEqual(syms["_r_common"][2], True)
                # Non-lazy pointers: one to a Thumb function of the image, one to an import.
                nl = section_addr(path, "__DATA", "__nl_symbol_ptr")
                self.assertEqual(read_u32(path, nl), thumb | 1)
                ind = indirect(path)["__nl_symbol_ptr"]
                self.assertEqual(ind, [(nl, "LOCAL"), (nl + 4, "_r_data")])
                self.assertIn((nl + 4, "_r_data"), {(int(r[2], 16), r[-1]) for r in binds})
                (reg, v, nxt), = movw_movt_values(path, "_r_load")
                self.assertEqual((v + nxt + 4) & m32, nl)
                # Absolute addresses in code can't slide, so the executable isn't PIE.
                self.assertNotIn(" PIE", objdump(path, "--private-headers").split("Load command 0")[0])


class Variants(unittest.TestCase):
    def test_x_drops_only_local_symbols(self):
        full = nm_symbols(fixture("toolchain_mixed"))
        path = fixture("toolchain_mixed_nolocals")
        syms = nm_symbols(path)
        self.assertEqual(sorted(syms), sorted(n for n, v in full.items() if v[2]))
        self.assertEqual(syms["_thumb_inc"], full["_thumb_inc"])
        objdump(path, "--private-headers", "--indirect-symbols", "--bind", "--lazy-bind", "--exports-trie")

    def test_fat_file_slices(self):
        path = fixture("toolchain_mixed_fat")
        text = objdump(path, "--universal-headers")
        self.assertEqual(re.findall(r"architecture (\S+)", text), ["armv6", "armv7"])
        info = run("llvm-lipo-14", "-info", path)
        self.assertIn("armv6 armv7", info)
        with tempfile.TemporaryDirectory() as tmp:
            thin = os.path.join(tmp, "armv7")
            run("llvm-lipo-14", path, "-thin", "armv7", "-output", thin)
            self.assertEqual(nm_symbols(thin), nm_symbols(fixture("toolchain_mixed")))


class Sample(unittest.TestCase):
    def test_sample_game_reads_back_and_binds_to_named_libraries(self):
        path = fixture("sample_game")
        objdump(path, "--private-headers", "--syms", "--indirect-symbols", "--bind", "--lazy-bind", "--rebase",
                "--exports-trie", "--objc-meta-data", "--data-in-code")
        lazy = table(objdump(path, "--lazy-bind"), "Lazy bind table:")
        libs = {r[-1]: r[-2] for r in lazy}
        self.assertEqual((libs["_UIApplicationMain"], libs["_glDrawArrays"], libs["_NSLog"], libs["_puts"]),
                         ("UIKit", "OpenGLES", "Foundation", "libSystem"))
        self.assertNotIn("flat-namespace", objdump(path, "--bind", "--lazy-bind"))


class Placed(unittest.TestCase):
    path = fixture("toolchain_placed")

    def test_symbol_gets_its_address_and_calls_reach_it(self):
        syms = nm_symbols(self.path)
        self.assertEqual(syms["_placed_thumb"][:2], (0x2F184, True))
        # Its object's section moved up whole; the next object follows it.
        first = syms["_placed_first"][0]
        self.assertLess(first, 0x2F184)
        self.assertGreater(syms["_before_placed"][0], 0x2F184)
        text = objdump(self.path, "--private-headers")
        m = re.search(r"sectname __text\n\s+segname __TEXT\n\s+addr 0x([0-9a-f]+)\n\s+size 0x([0-9a-f]+)\n"
                      r"\s+offset (\d+)", text)
        addr, size, offset = int(m.group(1), 16), int(m.group(2), 16), int(m.group(3))
        self.assertGreater(addr + size, syms["_main"][0])
        # Nothing but zeros between the section's start and the moved code.
        with open(self.path, "rb") as f:
            data = f.read()
        self.assertEqual(offset, addr - 0x1000)
        self.assertEqual(data[offset:first - 0x1000], bytes(first - addr))
        dis = objdump(self.path, "-d")
        self.assertRegex(dis.split("_before_placed:", 1)[1].split("_main:", 1)[0], r"\tbl\t_placed_thumb")
        self.assertRegex(dis.split("_placed_thumb:", 1)[1].split("_before_placed:", 1)[0], r"\tbl\t_placed_first")

    def test_addresses_it_cannot_give(self):
        objs = [os.path.join(FIXTURES, "obj", "toolchain_placed", name) for name in ("placed_fn.c.o", "placed.c.o")]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "a.out")
            cases = [
                (("_placed_thumb", "0x1000"), out + ": -symbol_addr _placed_thumb: its section would start at 0x", "below"),
                (("_placed_thumb", "0x2F187"), out + ": -symbol_addr _placed_thumb: its section would start at 0x",
                 "off its alignment"),
                (("_puts", "0x2F184"), out + ": -symbol_addr _puts: no such symbol is defined in a section", ""),
                (("_placed_thumb", "far"), "armv7-ld: -symbol_addr _placed_thumb: far is not an address", ""),
            ]
            for place, prefix, contains in cases:
                with self.subTest(place=place):
                    p = subprocess.run([sys.executable, LD, "-o", out, "-symbol_addr", *place, *objs,
                                        fixture("libSystem.B.dylib")], capture_output=True, text=True)
                    self.assertEqual(p.returncode, 1)
                    self.assertTrue(p.stderr.startswith(prefix), p.stderr)
                    self.assertIn(contains, p.stderr)
                    self.assertFalse(os.path.exists(out))


class Errors(unittest.TestCase):
    def link(self, *args):
        return subprocess.run([sys.executable, LD, *args], capture_output=True, text=True)

    def test_errors_name_the_file_first(self):
        obj = os.path.join(FIXTURES, "obj", "toolchain_mixed", "mixed.m.o")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "a.out")
            junk = os.path.join(tmp, "junk.o")
            with open(junk, "wb") as f:
                f.write(b"not an object file at all, just some text that is long enough")
            data = open(obj, "rb").read()
            truncated = os.path.join(tmp, "truncated.o")
            with open(truncated, "wb") as f:
                f.write(data[:len(data) // 3])
            badrel = os.path.join(tmp, "badrel.o")
            with open(badrel, "wb") as f:
                f.write(self.with_bad_relocation(data))
            cases = [
                ((obj, fixture("libSystem.B.dylib")), out + ": undefined symbols: ", "_objc_msgSend (referenced from"),
                ((truncated,), truncated + ": ", "past the end"),
                ((badrel, "-undefined", "dynamic_lookup"), badrel, "malformed input"),
                ((junk,), junk + ": not a 32-bit little-endian Mach-O file", ""),
                ((os.path.join(tmp, "missing.o"),), os.path.join(tmp, "missing.o") + ": ", ""),
                ((obj, "-arch", "arm64"), "armv7-ld: -arch arm64 is not supported", ""),
            ]
            for inputs, prefix, contains in cases:
                with self.subTest(inputs=inputs):
                    p = self.link("-o", out, *inputs)
                    self.assertEqual(p.returncode, 1)
                    self.assertTrue(p.stderr.startswith(prefix), p.stderr)
                    self.assertIn(contains, p.stderr)
                    self.assertFalse(os.path.exists(out))
                    self.assertNotIn("Traceback", p.stderr)

    @staticmethod
    def with_bad_relocation(data):
        """The object with its first external relocation naming symbol 999999."""
        data = bytearray(data)
        ncmds = struct.unpack_from("<I", data, 16)[0]
        off = 28
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, off)
            if cmd == 1:
                for i in range(struct.unpack_from("<I", data, off + 48)[0]):
                    sect = off + 56 + 68 * i
                    reloff, nreloc = struct.unpack_from("<II", data, sect + 48)
                    for r in range(nreloc):
                        w0, w1 = struct.unpack_from("<II", data, reloff + 8 * r)
                        if not w0 & 0x80000000 and w1 & (1 << 27):
                            struct.pack_into("<I", data, reloff + 8 * r + 4, (w1 & ~0xFFFFFF) | 999999)
                            return bytes(data)
            off += size
        raise AssertionError("no external relocation")


if __name__ == "__main__":
    unittest.main()
