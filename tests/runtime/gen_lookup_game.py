#!/usr/bin/env python3
"""Writes a game library's sources in the generated layout with many entries,
for testing lookup by address: rc_funcs_000.c, rc_table.c and addresses.txt
(one hexadecimal address a line) in the folder given as the only argument.

The addresses are chosen to be hard on a hash: runs that share their low 16
bits, a dense run of halfwords, and a run at the top of the address space.
Each function writes its own address into r0, so a test can tell which one
a lookup returned."""
import os
import sys

HEAD = ("/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n"
        '#include "rc_cpu.h"\n')


def addresses():
    out = set()
    out.update(0x10000 * i for i in range(1, 1500))          # same low 16 bits
    out.update(0x5000000 + 2 * i for i in range(1500))       # dense halfwords
    out.update(0xFFF00000 - 4 * i for i in range(1, 500))    # top of memory
    return sorted(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    addrs = addresses()
    decls = "".join("void rc_f_%08x(Cpu *c);\n" % a for a in addrs)
    funcs = "".join("void rc_f_%08x(Cpu *c) {\n  c->r[0] = 0x%xu;\n  return;\n}\n" % (a, a) for a in addrs)
    rows = "".join("  {0x%xu, rc_f_%08x},\n" % (a, a) for a in addrs)
    files = {
        "rc_funcs_000.c": HEAD + "#pragma warning(disable: 4102 4189 4101)\n" + decls + funcs,
        "rc_table.c": HEAD + "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n" + decls
        + "const RcEntry rc_table[] = {\n" + rows + "};\n"
        + "const uint32_t rc_table_len = %d;\n" % len(addrs),
        "addresses.txt": "".join("%x\n" % a for a in addrs),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
