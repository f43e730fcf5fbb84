#!/usr/bin/python3
# The images tests/fixtures/textures/texture_game.m uploads, from its source:
# prints "<array> <file name>" for each, the file name being the texture key
# (64-bit FNV-1a over format, width and height as 32-bit little-endian words,
# then the bytes) with the size, as dumps are named.
#
#   --dump DIR       also reads each file of DIR with PIL and prints
#                    "<array> pixels equal" or where they differ from the upload
#   --upscaled FILE  reads FILE (a result of the stand-in upscaler) and prints
#                    "upscaled equal" when it is the listed image 4x nearest
import re
import struct
import sys

from PIL import Image

IMAGES = [("quad", 0x1908, 2, 2), ("ramp", 0x1908, 4, 2), ("stripes", 0x1907, 3, 2), ("listed", 0x1908, 8, 8)]


def array(text, name):
    body = re.search(r"static const unsigned char " + name + r"\[\] = \{([^}]*)\};", text).group(1)
    return bytes(int(v, 0) for v in body.replace("\n", " ").split(",") if v.strip())


def listed():
    # As the game fills it when it launches.
    return bytes(255 if i % 4 == 3 else (i * 29 + 7) & 0xFF for i in range(8 * 8 * 4))


def key(fmt, w, h, data):
    h64 = 0xCBF29CE484222325
    for b in struct.pack("<III", fmt, w, h) + data:
        h64 = ((h64 ^ b) * 0x100000001B3) % 2**64
    return "%016x" % h64


def rgba(fmt, data):
    if fmt == 0x1908:
        return data
    return b"".join(data[i : i + 3] + b"\xff" for i in range(0, len(data), 3))


def first_difference(got, want, w):
    for i in range(0, len(want), 4):
        if got[i : i + 4] != want[i : i + 4]:
            return "pixel (%d, %d): %s, uploaded %s" % ((i // 4) % w, (i // 4) // w, tuple(got[i : i + 4]), tuple(want[i : i + 4]))
    return "sizes differ"


def main():
    text = open(sys.argv[1]).read()
    options = dict(zip(sys.argv[2::2], sys.argv[3::2]))
    for name, fmt, w, h in IMAGES:
        data = listed() if name == "listed" else array(text, name)
        file_name = "%s_%dx%d.png" % (key(fmt, w, h, data), w, h)
        print(name, file_name)
        if "--dump" in options:
            img = Image.open(options["--dump"] + "/" + file_name)
            got, want = img.convert("RGBA").tobytes(), rgba(fmt, data)
            ok = img.size == (w, h) and got == want
            print(name, "pixels equal" if ok else "pixels differ: " + first_difference(got, want, w))
    if "--upscaled" in options:
        img = Image.open(options["--upscaled"]).convert("RGBA")
        small = Image.frombytes("RGBA", (8, 8), listed())
        ok = img.size == (32, 32) and img.tobytes() == small.resize((32, 32), Image.NEAREST).tobytes()
        print("upscaled equal" if ok else "upscaled differs: %s" % (img.size,))


main()
