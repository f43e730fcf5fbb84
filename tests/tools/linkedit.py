"""The dyld information streams of __LINKEDIT: rebase, bind, lazy bind and the
export trie."""


def uleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def sleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if (v == 0 and not b & 0x40) or (v == -1 and b & 0x40):
            out.append(b)
            return bytes(out)
        out.append(b | 0x80)


def rebase_stream(locations):
    """locations: sorted (segment index, offset) of pointers to slide."""
    if not locations:
        return b""
    out = bytearray([0x11])  # SET_TYPE_IMM pointer
    for seg, off in locations:
        out.append(0x20 | seg)  # SET_SEGMENT_AND_OFFSET_ULEB
        out += uleb(off)
        out.append(0x51)  # DO_REBASE_IMM_TIMES 1
    out.append(0x00)
    return bytes(out)


def ordinal_op(ordinal):
    if ordinal <= 0:
        return bytes([0x30 | (ordinal & 0xF)])  # SET_DYLIB_SPECIAL_IMM
    if ordinal < 16:
        return bytes([0x10 | ordinal])  # SET_DYLIB_ORDINAL_IMM
    return bytes([0x20]) + uleb(ordinal)


def symbol_op(name, weak):
    return bytes([0x40 | (1 if weak else 0)]) + name.encode("latin-1") + b"\0"


def bind_stream(binds):
    """binds: ((segment, offset), ordinal, name, addend, weak) in address order."""
    if not binds:
        return b""
    out = bytearray([0x51])  # SET_TYPE_IMM pointer
    for (seg, off), ordinal, name, addend, weak in binds:
        out += ordinal_op(ordinal)
        out += symbol_op(name, weak)
        out.append(0x60)  # SET_ADDEND_SLEB
        out += sleb(addend)
        out.append(0x70 | seg)  # SET_SEGMENT_AND_OFFSET_ULEB
        out += uleb(off)
        out.append(0x90)  # DO_BIND
    out.append(0x00)
    return bytes(out)


def lazy_bind_stream(binds):
    """binds: ((segment, offset), ordinal, name, weak); each ends with DONE, as dyld expects."""
    out = bytearray()
    for (seg, off), ordinal, name, weak in binds:
        out.append(0x70 | seg)
        out += uleb(off)
        out += ordinal_op(ordinal)
        out += symbol_op(name, weak)
        out.append(0x90)
        out.append(0x00)
    return bytes(out)


class _Node:
    def __init__(self):
        self.edges = []  # [label, node]
        self.info = None  # (flags, address)
        self.offset = 0


def _insert(root, name, info):
    node = root
    rest = name
    while True:
        if not rest:
            node.info = info
            return
        for e in node.edges:
            label = e[0]
            n = 0
            while n < len(label) and n < len(rest) and label[n] == rest[n]:
                n += 1
            if n == 0:
                continue
            if n < len(label):
                # Split the edge at the common prefix.
                mid = _Node()
                mid.edges.append([label[n:], e[1]])
                e[0], e[1] = label[:n], mid
            node, rest = e[1], rest[n:]
            break
        else:
            leaf = _Node()
            node.edges.append([rest, leaf])
            node = leaf
            rest = ""


def export_trie(exports):
    """exports: (name, flags, address relative to the image's header)."""
    root = _Node()
    for name, flags, addr in sorted(exports):
        _insert(root, name.encode("latin-1"), (flags, addr))
    nodes = []
    stack = [root]
    while stack:
        n = stack.pop(0)
        nodes.append(n)
        stack.extend(e[1] for e in n.edges)

    def encode(n):
        term = b""
        if n.info:
            term = uleb(n.info[0]) + uleb(n.info[1])
        b = bytearray(uleb(len(term)) + term)
        b.append(len(n.edges))
        for label, child in n.edges:
            b += label + b"\0" + uleb(child.offset)
        return bytes(b)
    # Offsets are ULEBs, so sizes depend on them: repeat until they settle.
    while True:
        off = 0
        changed = False
        for n in nodes:
            if n.offset != off:
                n.offset = off
                changed = True
            off += len(encode(n))
        if not changed:
            break
    out = b"".join(encode(n) for n in nodes)
    while len(out) % 4:
        out += b"\0"
    return out
