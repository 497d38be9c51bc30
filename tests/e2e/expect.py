"""What the start-up tests expect of the program's texts and pictures: the
quoted form of paths, operating-system error texts, the program's own part of
its error stream, its console lines, and a PNG reader to find the grid
pictures on screen.

Python standard library and the harness's error type only.
"""

import os
import re
import struct
import zlib

from harness import HarnessError


def quoted(text):
    """The program's quoted (debug) form of a text or a path."""
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\0":
            out.append("\\0")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u{%x}" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def os_error(code):
    """A pattern for the operating system's message of error `code`, with or
    without the error's number after it."""
    return re.escape(os.strerror(code)) + r"(?: \(os error %d\))?" % code


def program_stderr(program):
    """The program's own error stream: the harness drops the Vulkan loader's
    "LAYER:" lines (the loader log proves the validation layer was loaded);
    the blank lines that separate the loader's sections are dropped here at
    both ends. A blank line inside the program's own message stays."""
    return program.stderr().strip("\n")


def console_lines(actual, expected, what):
    """The console lines are exactly `expected`; raises HarnessError with
    both lists otherwise."""
    if actual != expected:
        raise HarnessError("%s: console lines differ\nexpected:\n  %s\nactual:\n  %s" %
                             (what, "\n  ".join(expected), "\n  ".join(actual)))


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit, non-interlaced PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file: " + path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        raise ValueError("only 8-bit RGB/RGBA PNG files are read here: " + path)
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def find_picture(shot, picture, region, tolerance=3, margin=2):
    """Where `picture` (from read_png, opaque) shows 1:1 in the screenshot
    within region (x0, y0, x1, y1) of possible top-left corners: (x, y) of its
    top-left pixel, or None. A `margin` of pixels at the picture's edges is
    left out (a button frame may overlap them)."""
    width, height, rows = picture
    samples = [(x, y) for y in range(margin, height - margin, max(1, (height - 2 * margin) // 12))
               for x in range(margin, width - margin, max(1, (width - 2 * margin) // 48))]
    # Distinctive samples first, so that most candidate corners fail at once.
    probe = sorted(samples, key=lambda p: -sum(rows[p[1]][p[0]]))[:4] + samples[::37][:4]

    def matches(ox, oy, points):
        for x, y in points:
            if ox + x >= shot.width or oy + y >= shot.height:
                return False
            if any(abs(a - b) > tolerance for a, b in zip(shot.pixel(ox + x, oy + y), rows[y][x])):
                return False
        return True

    x0, y0, x1, y1 = region
    for oy in range(max(0, y0), min(y1, shot.height - height) + 1):
        for ox in range(max(0, x0), min(x1, shot.width - width) + 1):
            if matches(ox, oy, probe) and matches(ox, oy, samples):
                return ox, oy
    return None
