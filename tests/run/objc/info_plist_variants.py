# Writes the Info.plist variants of the Info.plist tests into a folder, with
# Python's own property-list writer: the same dictionary as XML and binary
# (the binary one with a uid too), an array root, deep nesting, and bytes
# that are no property list.
import datetime
import plistlib
import sys

out = sys.argv[1]
when = datetime.datetime(2012, 6, 1, 12, 0, 0)
entries = [
    ("CFBundleIdentifier", "com.example.tarn"),
    ("Name", "T\u00e4rn"),
    ("Count", 42),
    ("Negative", -7),
    ("Max", 2**63 - 1),
    ("Above", 2**63),
    ("Huge", 2**64 - 1),
    ("Ratio", 1.5),
    ("Yes", True),
    ("No", False),
    ("When", when),
    ("Blob", b"\x00\x01\x02"),
    ("Empty", b""),
    ("List", ["a", 3, when, {"k": "v"}]),
    ("Nested", {"deeper": ["x"]}),
]


def write(name, value, fmt):
    with open(out + "/" + name, "wb") as f:
        f.write(plistlib.dumps(value, fmt=fmt, sort_keys=False))


write("dict.xml", dict(entries), plistlib.FMT_XML)
# Only the binary form holds NUL bytes: a key is read up to its first one.
write("dict.bin", dict(entries + [("Ref", plistlib.UID(3)), ("a<b&c", "z"), ("nul\0key", "y")]),
      plistlib.FMT_BINARY)
write("array.bin", ["one", 2, when], plistlib.FMT_BINARY)
deep = "leaf"
for _ in range(200):
    deep = [deep]
write("deep.xml", deep, plistlib.FMT_XML)
with open(out + "/broken.plist", "wb") as f:
    f.write(b"bplist00 not really")
