"""Writes the GL_ names of OpenGL ES 1.1 headers with their values, for the
call-script player: one C initializer line per name.

    enum_names.py OUTPUT HEADER...
"""
import re
import sys

DEFINE = re.compile(r"^#define\s+(GL_[A-Za-z0-9_]+)\s+(0x[0-9A-Fa-f]+|[0-9]+)\s*$")


def main(argv):
    output, headers = argv[1], argv[2:]
    names = {}
    for header in headers:
        with open(header, encoding="utf-8", errors="replace") as text:
            for line in text:
                match = DEFINE.match(line.strip())
                if match and match.group(1) not in names:
                    names[match.group(1)] = int(match.group(2), 0)
    lines = ['{"%s", 0x%XULL},\n' % (name, value) for name, value in sorted(names.items())]
    with open(output, "w", encoding="utf-8") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main(sys.argv)
