"""PNG files for the reader's tests, and PIL's view of the writer's files.

  png_cases.py make FOLDER      writes NAME.png for every case; for a file that
                                must decode, NAME.expect holds its pixels as
                                width, height (u32 little-endian) and RGBA bytes
  png_cases.py check FILE...    opens each FILE with PIL, verify()s it and writes
                                FILE.pil the same way

Expected pixels come from PIL wherever PIL reads the file; files PIL refuses
(filter type 7, bad checksums, two headers) use the encoder's own pixels, and
the encoder itself is checked against PIL on the files PIL can read.
"""
import io
import os
import random
import struct
import sys
import zlib

from PIL import Image

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, good_crc=True):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc if good_crc else crc ^ 0x5A5A)


def ihdr(width, height, depth=8, colour=6, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(pixels, width, height, bpp, filters):
    """Raw image data with row y filtered by filters[y % len(filters)]; type 7
    stores the row as it is (a reader must take it as unfiltered)."""
    stride = width * bpp
    out = bytearray()
    for y in range(height):
        kind = filters[y % len(filters)]
        row = pixels[y * stride:(y + 1) * stride]
        up = pixels[(y - 1) * stride:y * stride] if y > 0 else bytes(stride)
        out.append(kind)
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = up[i]
            c = up[i - bpp] if i >= bpp else 0
            predict = {0: 0, 1: a, 2: b, 3: (a + b) // 2, 4: paeth(a, b, c), 7: 0}[kind]
            out.append((row[i] - predict) & 0xFF)
    return bytes(out)


def rgba_of(pixels, bpp):
    if bpp == 4:
        return bytes(pixels)
    out = bytearray()
    for i in range(0, len(pixels), 3):
        out += pixels[i:i + 3] + b"\xff"
    return bytes(out)


def pil_rgba(data):
    """PIL's pixels, RGB widened with A = 255: the reader skips tRNS, so PIL's
    transparency colour must not count."""
    im = Image.open(io.BytesIO(data))
    im.load()
    if im.mode not in ("RGB", "RGBA"):
        sys.exit(f"png_cases.py: PIL reads mode {im.mode}")
    return im.size, rgba_of(im.tobytes(), len(im.mode))


def write_expect(path, width, height, rgba):
    with open(path, "wb") as f:
        f.write(struct.pack("<II", width, height) + rgba)


def smooth_pixels(rng, width, height, bpp):
    """Gradients with noise, so every filter sees neighbours that differ."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            for ch in range(bpp):
                out.append((x * (ch + 3) + y * (7 - ch) + rng.randrange(24)) & 0xFF)
    return bytes(out)


def make(folder):
    rng = random.Random(49)
    cases = {}   # name -> (file bytes, expected (w, h, rgba) or None, PIL reads it)

    def own(name, width, height, bpp, filters, split=None, extra=b"", good_crc=True,
            header=None, drop_rows=0, cut=0, decodes=True, pil=True):
        pixels = smooth_pixels(rng, width, height, bpp)
        raw = filter_rows(pixels, width, height, bpp, filters)
        if drop_rows:
            raw = raw[:len(raw) - drop_rows * (width * bpp + 1)]
        packed = zlib.compress(raw, 6)
        parts = [packed] if not split else [packed[i:j] for i, j in zip([0] + split, split + [len(packed)])]
        head = header if header is not None else ihdr(width, height, colour=6 if bpp == 4 else 2)
        body = SIGNATURE + head + extra + b"".join(chunk(b"IDAT", p, good_crc) for p in parts)
        body += chunk(b"IEND", b"", good_crc)
        if cut:
            body = body[:-cut]
        expect = (width, height, rgba_of(pixels, bpp)) if decodes else None
        cases[name] = (body, expect, pil and decodes)

    # PIL's own files
    for name, mode, size in [("pil_rgb", "RGB", (37, 23)), ("pil_rgba", "RGBA", (40, 17))]:
        im = Image.frombytes(mode, size, smooth_pixels(rng, size[0], size[1], len(mode)))
        buf = io.BytesIO()
        im.save(buf, "PNG")
        cases[name] = (buf.getvalue(), None, True)
    grey = Image.frombytes("L", (9, 4), bytes(rng.randrange(256) for _ in range(36)))
    wide = Image.new("I;16", (9, 4))
    palette = Image.frombytes("P", (16, 16), bytes(range(256)))
    palette.putpalette(bytes(rng.randrange(256) for _ in range(768)))
    for name, im in [("pil_grey", grey), ("pil_grey16", wide), ("pil_palette", palette)]:
        buf = io.BytesIO()
        im.save(buf, "PNG")
        cases[name] = (buf.getvalue(), None, False)

    # Files of the small writer above
    own("filters_rgba", 11, 12, 4, [0, 1, 2, 3, 4, 4])
    own("filters_rgb", 13, 10, 3, [4, 3, 2, 1, 0])
    own("filters_first_row", 5, 3, 4, [4, 3, 2])      # b and c are 0 in the first row
    own("filter_7", 6, 4, 4, [1, 7], pil=False)
    own("split_idat", 17, 9, 3, [2, 3, 0, 4], split=[1, 1, 7, 30],
        extra=chunk(b"tRNS", b"\x00\x01\x00\x02\x00\x03") + chunk(b"tEXt", b"Comment\x00hi"))
    own("bad_checksums", 7, 5, 3, [2], good_crc=False, pil=False)
    own("later_ihdr_wins", 8, 6, 4, [1], header=ihdr(1, 1, 16, 3, 1) + ihdr(8, 6), pil=False)
    own("last_crc_missing", 8, 3, 4, [0], cut=4, pil=False)
    own("side_16384", 16384, 1, 3, [1])
    own("cut_short", 8, 8, 4, [1], cut=20, decodes=False)
    own("row_dropped", 8, 8, 4, [2], drop_rows=1, decodes=False)
    own("rgba16", 4, 4, 4, [0], header=ihdr(4, 4, depth=16, colour=6), decodes=False)
    own("interlaced", 4, 4, 4, [0], header=ihdr(4, 4, interlace=1), decodes=False)
    own("short_ihdr", 4, 4, 4, [0], header=chunk(b"IHDR", struct.pack(">IIB", 4, 4, 8)), decodes=False)
    cases["no_ihdr"] = (SIGNATURE + chunk(b"IDAT", zlib.compress(b"\x00" * 5)) + chunk(b"IEND", b""), None, False)
    cases["bad_stream"] = (SIGNATURE + ihdr(2, 2) + chunk(b"IDAT", b"\x78\x9c\xff\xff\xff") + chunk(b"IEND", b""),
                           None, False)
    cases["huge_claim"] = (SIGNATURE + ihdr(65535, 65535) + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) +
                           chunk(b"IEND", b""), None, False)
    cases["zero_width"] = (SIGNATURE + ihdr(0, 4) + chunk(b"IDAT", zlib.compress(b"\x00" * 4)) +
                           chunk(b"IEND", b""), None, False)
    cases["side_16385"] = (SIGNATURE + ihdr(1, 16385) + chunk(b"IDAT", zlib.compress(b"\x00" * 5 * 16385)) +
                           chunk(b"IEND", b""), None, False)

    for name, (data, expect, pil) in cases.items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)
        if pil:
            (w, h), got = pil_rgba(data)
            if expect is not None and (w, h, got) != expect:
                sys.exit(f"png_cases.py: the test encoder and PIL disagree on {name}")
            expect = (w, h, got)
        if expect is not None:
            write_expect(os.path.join(folder, name + ".expect"), *expect)


def check(paths):
    for path in paths:
        with Image.open(path) as im:
            im.verify()
        with Image.open(path) as im:
            if im.mode != "RGBA":
                sys.exit(f"{path}: PIL reads mode {im.mode}")
            write_expect(path + ".pil", im.size[0], im.size[1], im.tobytes())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "check":
        check(sys.argv[2:])
    else:
        sys.exit(__doc__)
