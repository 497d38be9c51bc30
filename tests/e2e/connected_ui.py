"""Driving the velmont program end to end: starting it on a harness session,
walking to the connected mode through the replay road, finding the GUI's
parts in screenshots, and measuring text the way the program draws it.

Everything here is found from the pixels and the known layout (the grid
window anchored top-centre, the menu bar at the top edge, the pads in the
bottom-left corner), not from fixed screen coordinates.
"""

import ctypes
import os
import struct
import subprocess
import time
import zlib

import harness

LANG_ENV = {"LANG": "en_US.UTF-8"}
LOG_RELATIVE = os.path.join(".local", "share", "quenlor", "velmont", "log.txt")
REPLAY_DIALOG_TITLE = "Open replay file"  # title.open_replay in English
# The body text style: DejaVu Sans at 16 pixels (the program asks fontconfig
# for a proportional font; on the test machines that is DejaVu Sans).
BODY_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BODY_SIZE = 16.0


CLEAR, teal = harness.CLEAR, harness.teal


def close_to(actual, expected, tolerance=3):
    return harness.close_to(actual, expected, tolerance)


def bright(rgb, level=170):
    return min(rgb) >= level


class Fail(harness.HarnessError):
    pass


def check(condition, message):
    if not condition:
        raise Fail(message)


# -- screenshots -----------------------------------------------------------------

class Shot:
    """A screenshot with the main window's inner area as the origin."""

    def __init__(self, image, origin):
        self.image = image
        self.ox, self.oy = origin

    def px(self, x, y):
        return self.image.pixel(self.ox + x, self.oy + y)

    def region(self, x0, y0, x1, y1, step=1):
        """The pixels of [x0, x1) x [y0, y1), row by row."""
        return [[self.px(x, y) for x in range(x0, x1, step)] for y in range(y0, y1, step)]

    def count(self, x0, y0, x1, y1, predicate, step=1):
        return sum(1 for row in self.region(x0, y0, x1, y1, step) for p in row if predicate(p))

    def differs(self, other, x0, y0, x1, y1, tolerance=8):
        """How many pixels of the rectangle differ by more than `tolerance`."""
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                if not close_to(self.px(x, y), other.px(x, y), tolerance):
                    n += 1
        return n

    def text_rows(self, x0, y0, x1, y1, predicate=bright, min_gap=2):
        """Bands of rows (y_start, y_end) holding pixels that match `predicate`."""
        rows = [y for y in range(y0, y1) if any(predicate(self.px(x, y)) for x in range(x0, x1))]
        return _bands(rows, min_gap)

    def text_spans(self, x0, y0, x1, y1, predicate=bright, min_gap=8):
        """Bands of columns (x_start, x_end) holding matching pixels: words or labels."""
        cols = [x for x in range(x0, x1) if any(predicate(self.px(x, y)) for y in range(y0, y1))]
        return _bands(cols, min_gap)

    def save_png(self, path, rect=None):
        """Writes the window's inner area (or `rect` of it) as a PNG file."""
        x0, y0, x1, y1 = rect
        rows = []
        for y in range(y0, y1):
            i = ((self.oy + y) * self.image.width + self.ox + x0) * 3
            rows.append(b"\0" + bytes(self.image.data[i:i + (x1 - x0) * 3]))
        write_png(path, x1 - x0, y1 - y0, b"".join(rows))


def _bands(values, min_gap):
    bands = []
    for v in values:
        if bands and v - bands[-1][1] <= min_gap:
            bands[-1][1] = v + 1
        else:
            bands.append([v, v + 1])
    return [tuple(b) for b in bands]


def write_png(path, width, height, filtered_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(filtered_rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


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


# -- pointer motion ----------------------------------------------------------------

class PointerDevice:
    """Moves the pointer through the XTEST extension, as a real pointing
    device does. `xdotool mousemove` warps the pointer instead, and a warp
    makes no XInput2 raw motion: SDL then keeps answering the previous
    global pointer position, which the GUI toolkit's SDL backend reads each
    frame, so a warp alone is seen only at the next button event."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Fail("cannot open display %s for XTEST" % display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.x11.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


# -- the program -------------------------------------------------------------------

def program_path(build_dir):
    return os.path.join(build_dir, "src", "velmont")


def log_path(session):
    return os.path.join(session.home, LOG_RELATIVE)


def read_log(session):
    try:
        with open(log_path(session), "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def wait_for_log(session, text, timeout=30, program=None):
    def find():
        if program is not None and not program.running():
            raise Fail("the program exited before logging %r\n%s" % (text, program.describe()))
        return text in read_log(session)

    harness.wait_until(find, timeout, "the log to hold %r" % text)


class Velmont:
    """One run of the program on a session, with helpers for its GUI."""

    def __init__(self, session, exe, extra_env=None, name="velmont"):
        self.s = session
        env = dict(LANG_ENV)
        env.update(extra_env or {})
        self.pointer = PointerDevice(session.display)
        self.p = session.run([exe], name=name, extra_env=env)
        self.p.wait_for_line("System state change: Startup -> Startup", timeout=90)
        self.wid = session.find_window("velmont")
        self.geom = session.geometry(self.wid)
        # The first frames: the grid window shows over the scene.
        harness.wait_until(lambda: self.grid_bars(self.shot()), 60, "the grid-selection window")

    # -- pictures
    def refresh_geometry(self):
        self.geom = self.s.geometry(self.wid)
        return self.geom

    @property
    def w(self):
        return self.geom[2]

    @property
    def h(self):
        return self.geom[3]

    def shot(self):
        self.last_shot = Shot(self.s.screenshot(), self.geom[:2])
        return self.last_shot

    def save_failure_shot(self, name="failure"):
        """Keeps the last screenshot in the session's directory (E2E_KEEP=1
        keeps that directory) for a look at what the test saw."""
        shot = getattr(self, "last_shot", None)
        if shot is None:
            return
        path = os.path.join(self.s.tmp, name + ".png")
        shot.ox, shot.oy, saved = 0, 0, (shot.ox, shot.oy)
        try:
            shot.save_png(path, (0, 0, shot.image.width, shot.image.height))
        finally:
            shot.ox, shot.oy = saved
        harness.log("last screenshot: " + path)

    def move(self, x, y):
        """Moves the pointer to window-relative (x, y)."""
        self.pointer.move(self.geom[0] + x, self.geom[1] + y)

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.1)
        self.s.xdotool("click", 1)

    def park(self):
        """The pointer where no GUI part is drawn in the connected mode and
        away from the top and bottom edges."""
        self.move(self.w * 3 // 4, self.h * 11 // 20)

    # -- start mode
    def grid_bars(self, shot):
        """The picture bars of the grid-selection window, top to bottom, as
        (y_start, y_end) bands: rows where most of the window's width is picture."""
        x0, x1 = self.w // 8, self.w * 5 // 8
        rows = []
        for y in range(0, min(self.h, 600), 2):
            row = [shot.px(x, y) for x in range(x0, x1, 16)]
            if sum(1 for p in row if max(p) > 45) > len(row) * 0.6:
                rows.append(y)
        return [b for b in _bands(rows, 6) if b[1] - b[0] >= 60]

    def click_grid(self, index):
        bars = self.grid_bars(self.shot())
        check(len(bars) >= index + 1, "grid window shows %d picture bars, expected at least %d" %
              (len(bars), index + 1))
        y0, y1 = bars[index]
        self.click(self.w * 3 // 8, (y0 + y1) // 2)

    def choose_replay(self, path):
        """Answers the open-file dialog with `path`; answers its window id."""
        dlg = self.s.find_window(REPLAY_DIALOG_TITLE, timeout=30)
        # GTK maps the chooser a moment before it takes keys.
        time.sleep(1.0)
        self.s.xdotool("key", "ctrl+l")
        time.sleep(0.3)
        self.s.xdotool("type", "--delay", "20", path)
        time.sleep(0.3)
        self.s.xdotool("key", "Return")
        return dlg

    def to_connected(self, replay_path):
        """Start mode → the replay-only grid → file dialog → connected mode."""
        self.click_grid(1)
        self.p.wait_for_line("System state change: Startup -> Login", timeout=30)
        self.choose_replay(replay_path)
        self.p.wait_for_line("System state change: Login -> Connected", timeout=30)
        self.wake()
        harness.wait_until(lambda: self.menu_bar_shown(self.shot()), 20, "the menu bar")

    # -- connected mode
    MENU_BAR_BG = (36, 36, 36)

    def menu_bar_shown(self, shot):
        # The right end of the bar holds no title: the bar's own fill.
        return all(close_to(shot.px(self.w - x, 10), self.MENU_BAR_BG, 6) for x in (12, 40, 200))

    def menu_bar_gone(self, shot):
        return all(close_to(shot.px(self.w - x, 10), CLEAR) for x in (12, 40, 200))

    def pads_shown(self, shot):
        # The pads' faces are drawn in the bottom-left 2 x 64 points.
        return shot.count(0, self.h - 64, 136, self.h, lambda p: not close_to(p, CLEAR, 30), step=4) > 100

    def pads_gone(self, shot):
        return shot.count(0, self.h - 64, 136, self.h, lambda p: not close_to(p, CLEAR, 30), step=4) < 5

    # The pads: 64 x 64 points each, side by side from the bottom-left corner
    # (no panel margin, the toolkit's item spacing of 8 between them).
    def rot_pad_up(self):
        return (32, self.h - 52)

    def move_pad_center(self):
        return (104, self.h - 32)

    def hold(self, x, y, seconds, during=None):
        """Presses the left button at (x, y), holds it, releases it; calls
        `during` while it is held and answers its result."""
        self.move(x, y)
        time.sleep(0.2)
        self.s.xdotool("mousedown", 1)
        try:
            time.sleep(seconds / 2)
            result = during() if during else None
            time.sleep(seconds / 2)
        finally:
            self.s.xdotool("mouseup", 1)
        return result

    def wake(self):
        """The pointer at the window's top edge wakes the GUI."""
        self.move(self.w * 3 // 4, 2)
        time.sleep(0.3)

    def menu_titles(self, shot):
        spans = shot.text_spans(0, 3, self.w // 2, 20)
        check(len(spans) == 6, "menu bar shows %d titles, expected 6: %s" % (len(spans), spans))
        return spans

    # ImGui's half-transparent border over the popup's 0.94-alpha fill over
    # the clear colour, blended on sRGB-encoded values.
    POPUP_BORDER = (67, 66, 76)

    def popup_rect(self, shot, x_hint):
        """The open menu's rectangle (x0, y0, x1, y1) from its border, which
        starts a few pixels left of its title and just below the menu bar."""
        border = lambda p: close_to(p, self.POPUP_BORDER, 5)
        for x0 in range(max(0, x_hint - 16), x_hint + 4):
            if all(border(shot.px(x0, y)) for y in (28, 30, 32)):
                break
        else:
            return None
        y1 = 30
        while y1 < self.h - 1 and border(shot.px(x0, y1 + 1)):
            y1 += 1
        x1 = x0
        while x1 < self.w - 1 and border(shot.px(x1 + 1, y1)):
            x1 += 1
        y0 = 30
        while y0 > 20 and border(shot.px(x0, y0 - 1)):
            y0 -= 1
        return (x0, y0, x1 + 1, y1 + 1) if x1 - x0 > 20 else None

    def open_menu(self, index):
        """Clicks the index-th menu title; answers the open menu's entry rows
        as window-relative (y_start, y_end, x_start)."""
        self.wake()
        shot = harness.wait_until(lambda: (lambda sh: sh if self.menu_bar_shown(sh) else None)(self.shot()), 10,
                                  "the menu bar")
        x0, x1 = self.menu_titles(shot)[index]
        self.click((x0 + x1) // 2, 12)

        def popup():
            shot = self.shot()
            rect = self.popup_rect(shot, x0)
            if not rect:
                return None
            rows = shot.text_rows(rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2)
            return [(a, b, rect[0] + 8) for a, b in rows] or None

        return harness.wait_until(popup, 10, "menu %d to open" % index)

    def choose(self, menu_index, entry_index):
        rows = self.open_menu(menu_index)
        check(len(rows) > entry_index, "menu %d shows %d entries: %s" % (menu_index, len(rows), rows))
        y0, y1, x0 = rows[entry_index]
        self.click(x0 + 12, (y0 + y1) // 2)
        time.sleep(0.3)
        # Entries leave their menu open; a click on the bare scene closes it.
        self.click(self.w * 3 // 4, self.h * 11 // 20)
        time.sleep(0.3)

    def new_window(self, before, after, min_size=40):
        """The bounding box (x0, y0, x1, y1) of what changed between two
        screenshots below the menu bar and above the pads: a window that opened."""
        xs, ys = [], []
        for y in range(30, self.h - 70, 2):
            for x in range(0, self.w, 2):
                if not close_to(before.px(x, y), after.px(x, y), 30):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        # New windows open beside the open ones, whose title bars may change
        # colour meanwhile, and a window may close as another opens: of the
        # runs of changed columns (windows stand apart), the new window is
        # the one that shows the most text afterwards.
        columns = {}
        for x, y in zip(xs, ys):
            columns.setdefault(x, []).append(y)
        runs, run = [], []
        for x in sorted(columns):
            if run and x - run[-1] > 4:
                runs.append(run)
                run = []
            run.append(x)
        runs.append(run)
        def box(r):
            r_ys = [y for x in r for y in columns[x]]
            return (r[0], min(r_ys), r[-1] + 2, max(r_ys) + 2)

        def text_in(r):
            x0, y0, x1, y1 = box(r)
            return after.count(x0, y0, x1, y1, bright, step=2)

        best = max(runs, key=lambda r: (text_in(r), sum(len(columns[x]) for x in r)))
        rect = box(best)
        return rect if rect[2] - rect[0] >= min_size and rect[3] - rect[1] >= min_size else None

    def message_window(self, shot):
        """The message window as (x0, y0, x1, y1), found from its title bar
        (the toolkit's title-bar blue while it is the focused window)."""
        title = self.window_rect(shot, 0, self.w // 2)
        if title is None:
            return None
        x0, top, x1, _ = title
        bottom = top
        while bottom < self.h - 1 and not close_to(shot.px(x0 + 3, bottom + 1), CLEAR, 4):
            bottom += 1
        return (x0, top, x1, bottom + 1)

    @staticmethod
    def title_blue(p):
        r, g, b = p
        return 30 <= r <= 60 and 60 <= g <= 90 and 110 <= b <= 140

    def window_rect(self, shot, x_from, x_to):
        """The title bar of the focused toolkit window, the first band of
        title-bar blue at least 80 pixels wide from the top: (x0, y0, x1, y1)."""
        blue = self.title_blue
        for y in range(24, self.h - 70, 2):
            xs = [x for x in range(x_from, x_to, 4) if blue(shot.px(x, y))]
            if len(xs) >= 20:
                x0, x1 = xs[0], xs[-1]
                while x0 > 0 and blue(shot.px(x0 - 1, y)):
                    x0 -= 1
                while x1 < self.w - 1 and blue(shot.px(x1 + 1, y)):
                    x1 += 1
                top = y
                while top > 0 and blue(shot.px(x0 + 3, top - 1)):
                    top -= 1
                bottom = y
                while bottom < self.h - 1 and blue(shot.px(x0 + 3, bottom + 1)):
                    bottom += 1
                return (x0, top, x1 + 1, bottom + 1)
        return None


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


def digest_text(password):
    import hashlib
    return "$1$" + hashlib.md5(password.encode("utf-8")).hexdigest()
