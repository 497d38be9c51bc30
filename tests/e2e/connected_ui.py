"""Checks of the connected mode's text windows: measuring text the way the
program draws it and comparing it with what a screenshot shows. The program
itself is driven through velmont_ui.Velmont.

Everything here is found from the pixels and the known layout, not from
fixed screen coordinates.
"""

import struct
import time

import harness
from velmont_ui import bright, check
# The body text style: DejaVu Sans at 16 pixels (the program asks fontconfig
# for a proportional font; on the test machines that is DejaVu Sans).
BODY_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BODY_SIZE = 16.0


CLEAR, teal = harness.CLEAR, harness.teal


def close_to(actual, expected, tolerance=3):
    return harness.close_to(actual, expected, tolerance)


# -- text metrics ----------------------------------------------------------------

class FontMetrics:
    """Advance widths of a TrueType font, as the GUI toolkit lays text out:
    scale = pixel size / (ascent - descent), no kerning."""

    def __init__(self, path, size):
        with open(path, "rb") as f:
            data = f.read()
        num_tables = struct.unpack(">H", data[4:6])[0]
        tables = {}
        for i in range(num_tables):
            tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
            tables[tag] = (offset, length)
        hhea = tables[b"hhea"][0]
        ascent, descent = struct.unpack(">hh", data[hhea + 4:hhea + 8])
        n_metrics = struct.unpack(">H", data[hhea + 34:hhea + 36])[0]
        self.scale = size / (ascent - descent)
        hmtx = tables[b"hmtx"][0]
        self.advances = [struct.unpack(">Hh", data[hmtx + 4 * i:hmtx + 4 * i + 4]) for i in range(n_metrics)]
        self.cmap = self._cmap(data, tables[b"cmap"][0])
        # Horizontal ink extent of each glyph, from its outline header.
        head, loca, glyf = tables[b"head"][0], tables[b"loca"][0], tables[b"glyf"][0]
        long_offsets = struct.unpack(">h", data[head + 50:head + 52])[0] == 1
        self.data, self.loca, self.glyf, self.long_offsets = data, loca, glyf, long_offsets

    @staticmethod
    def _cmap(data, base):
        n = struct.unpack(">H", data[base + 2:base + 4])[0]
        for i in range(n):
            platform, encoding, offset = struct.unpack(">HHI", data[base + 4 + 8 * i:base + 12 + 8 * i])
            sub = base + offset
            if platform == 3 and encoding == 1 and struct.unpack(">H", data[sub:sub + 2])[0] == 4:
                seg2 = struct.unpack(">H", data[sub + 6:sub + 8])[0]
                ends = struct.unpack(">%dH" % (seg2 // 2), data[sub + 14:sub + 14 + seg2])
                starts = struct.unpack(">%dH" % (seg2 // 2), data[sub + 16 + seg2:sub + 16 + 2 * seg2])
                deltas = struct.unpack(">%dh" % (seg2 // 2), data[sub + 16 + 2 * seg2:sub + 16 + 3 * seg2])
                ro_pos = sub + 16 + 3 * seg2
                ranges = struct.unpack(">%dH" % (seg2 // 2), data[ro_pos:ro_pos + seg2])
                table = {}
                for k, (start, end) in enumerate(zip(starts, ends)):
                    for c in range(start, min(end, 0x2FFF) + 1):
                        if ranges[k] == 0:
                            g = (c + deltas[k]) & 0xFFFF
                        else:
                            at = ro_pos + 2 * k + ranges[k] + 2 * (c - start)
                            g = struct.unpack(">H", data[at:at + 2])[0]
                            g = (g + deltas[k]) & 0xFFFF if g else 0
                        table[c] = g
                return table
        raise Fail("no Unicode cmap in the font")

    def _glyph(self, ch):
        return self.cmap.get(ord(ch), 0)

    def _metric(self, ch):
        return self.advances[min(self._glyph(ch), len(self.advances) - 1)]

    def _x_extent(self, ch):
        g, d = self._glyph(ch), self.data
        if self.long_offsets:
            start, end = struct.unpack(">II", d[self.loca + 4 * g:self.loca + 4 * g + 8])
        else:
            start, end = (2 * v for v in struct.unpack(">HH", d[self.loca + 2 * g:self.loca + 2 * g + 4]))
        if start == end:
            return (0, 0)  # no outline: a blank
        x_min, _, x_max = struct.unpack(">hhh", d[self.glyf + start + 2:self.glyf + start + 8])
        return (x_min, x_max)

    def advance(self, text):
        return sum(self._metric(c)[0] for c in text) * self.scale

    def ink_width(self, text):
        """Width of the inked pixels: from the first glyph's outline to the
        last one's, laid out by the advances."""
        first, last = self._x_extent(text[0]), self._x_extent(text[-1])
        units = sum(self._metric(c)[0] for c in text[:-1]) + last[1] - first[0]
        return units * self.scale


# -- text windows ------------------------------------------------------------

# How far an inked row may be from the width the font gives, in pixels:
# body lines are white on a dark ground; titles and buttons lie on coloured
# grounds, where the anti-aliased edges pass the brightness test less often.
WIDTH_TOLERANCE = 2
LABEL_TOLERANCE = 4


def row_ink(shot, band, x0, x1):
    """First and last inked column of a text row."""
    cols = [x for x in range(x0, x1) if any(bright(shot.px(x, y)) for y in range(band[0], band[1]))]
    return (cols[0], cols[-1] + 1) if cols else None


def check_text_width(shot, band, x0, x1, metrics, text, what, tolerance=WIDTH_TOLERANCE):
    ink = row_ink(shot, band, x0, x1)
    check(ink is not None, "%s: no text in row %s" % (what, band))
    width = ink[1] - ink[0]
    expected = metrics.ink_width(text)
    check(abs(width - expected) <= tolerance,
          "%s: the row is %d pixels wide, %r would be %.1f" % (what, width, text, expected))
    harness.log("%s: %r %d pixels wide (%.1f by the font)" % (what, text, width, expected))
    return ink


def open_text_window(v, menu, entry, what):
    """Chooses a menu entry that opens a text window; answers the screenshot,
    the window's rectangle and its text rows (the title first)."""
    before = v.shot()
    v.choose(menu, entry)
    time.sleep(0.5)
    shot = v.shot()
    rect = v.new_window(before, shot)
    check(rect is not None, "%s opened no window" % what)
    x0, y0, x1, y1 = rect
    rows = shot.text_rows(x0 + 2, y0, x0 + 200, y1)
    return shot, rect, rows


def check_text_window(v, metrics, shot, rect, rows, title, lines, what):
    """Title and lines of a text window (lines: index → expected text, None
    for a line whose text is not checked); answers the dismiss button's centre."""
    x0, y0, x1, y1 = rect
    check(len(rows) >= 1 + len(lines), "%s shows %d text rows, expected a title and %d lines: %s" %
          (what, len(rows), len(lines), rows))
    check_text_width(shot, rows[0], x0 + 2, x0 + 200, metrics, title, what + " title", LABEL_TOLERANCE)
    body = rows[1:1 + len(lines)]
    steps = [body[i + 1][0] - body[i][0] for i in range(len(body) - 1)]
    check(not steps or max(steps) - min(steps) <= 2, "%s: unevenly spaced lines %s" % (what, steps))
    for index, text in enumerate(lines):
        if text is not None:
            check_text_width(shot, body[index], x0 + 4, x1 - 4, metrics, text, "%s line %d" % (what, index + 1))
    # Below the lines only the dismiss button.
    below = shot.text_rows(x0 + 2, body[-1][1] + 2, x1 - 2, y1)
    check(len(below) == 1, "%s: expected one button below the lines, found rows %s" % (what, below))
    ok = row_ink(shot, below[0], x0 + 2, x1 - 2)
    check_text_width(shot, below[0], x0 + 2, x1 - 2, metrics, "OK", what + " button", LABEL_TOLERANCE)
    return ((ok[0] + ok[1]) // 2, (below[0][0] + below[0][1]) // 2)


def dismiss(v, button, rect, what):
    before = v.shot()
    v.click(*button)
    time.sleep(0.5)
    v.park()
    time.sleep(0.3)
    x0, y0, x1, y1 = rect
    check(v.shot().differs(before, x0, y0, x1, y1, tolerance=30) > 500, "%s stayed after OK" % what)
