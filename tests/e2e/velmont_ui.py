"""What the end-to-end tests of the velmont program share: the one driver of a
run (`Velmont`: how to start it, where its widgets are on screen in every
mode, its console and log file, logging in), looks at screenshots, and the
password digest text.

The positions follow from the program's layout with Dear ImGui's default
style and the DejaVu Sans GUI font at 16 px: the grid-selection window is
anchored by its top centre, the login dialog is centred on the area below
the login-mode top panel. Each test confirms with a screenshot that what it
is about to click is really there, so a changed layout fails with a clear
message rather than a stray click.
"""

import ctypes
import hashlib
import os
import re
import struct
import subprocess
import sys
import time
import zlib

import harness

# ImGui's dark style: the title bar of the focused window and of a button.
TITLE_ACTIVE = (41, 74, 122)
TITLE_INACTIVE = (10, 10, 10)
BUTTON = (36, 70, 110)  # (0.26, 0.59, 0.98, 0.40) over a window fill, blended on sRGB-encoded values
BUTTON_HOVERED = (66, 150, 250)
WINDOW_BG = (19, 18, 19)  # (0.06, 0.06, 0.06, 0.94) over the clear colour, blended on sRGB-encoded values
SKIP_STATUS = 77  # ctest's SKIP_RETURN_CODE for the e2e tests
CLEAR = harness.CLEAR
LOG_RELATIVE = os.path.join(".local", "share", "quenlor", "velmont", "log.txt")
REPLAY_DIALOG_TITLE = "Open replay file"  # title.open_replay in English

# The grid list of assets/grids.json.
HARBOR = {"metaverse": "Velmont Commons", "grid": "Harbor",
          "home_url": "https://example.org/velmont-commons/harbor/"}
ARCHIVE = {"metaverse": "Lantern Reach", "grid": "Archive",
           "home_url": "https://example.org/lantern-reach/archive/"}


def require_private_keyring():
    """The program talks to the session bus and its Secret Service; only the
    throw-away keyring session of scripts/test may be used."""
    if os.environ.get("VELMONT_PRIVATE_KEYRING") != "1":
        print("SKIP: needs the private D-Bus session and keyring of scripts/test "
              "(VELMONT_PRIVATE_KEYRING=1); run it through scripts/test or scripts/test-in-session", flush=True)
        sys.exit(SKIP_STATUS)


def close_to(actual, expected, tolerance=6):
    return harness.close_to(actual, expected, tolerance)


def english_env(**more):
    # The language follows LC_ALL, LC_MESSAGES, then LANG; empty counts as unset.
    env = {"LANG": "en_US.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""}
    env.update(more)
    return env


def md5_digest_text(password):
    """The digest text the program makes of a typed password: white space
    around it trimmed, then "$1$" and the MD5 digest in hexadecimal."""
    return "$1$" + hashlib.md5(password.strip().encode("utf-8")).hexdigest()


def bright(rgb, level=170):
    return min(rgb) >= level


class Fail(harness.HarnessError):
    pass


def check(condition, message):
    if not condition:
        raise Fail(message)


# -- screenshots -----------------------------------------------------------------

class Shot:
    """A screenshot: `px` takes coordinates relative to the main window's
    inner area, `pixel` (and the image's other attributes) screen coordinates."""

    def __init__(self, image, origin):
        self.image = image
        self.ox, self.oy = origin

    def __getattr__(self, name):
        return getattr(self.image, name)

    def pixel(self, x, y):
        return self.image.pixel(x, y)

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




class Velmont:
    """One run of the program in a harness session, with helpers for its GUI
    in every mode. Coordinates are relative to the main window's inner area
    unless a name says screen."""

    def __init__(self, session, build_dir, name="velmont", extra_env=None, exe=None):
        self.s = session
        self.exe = exe or program_path(build_dir)
        self.pointer = PointerDevice(session.display)
        self.last_shot = None
        self.p = session.run([self.exe], name=name, extra_env=english_env(**(extra_env or {})))
        self.p.wait_for_line("System state change: Startup -> Startup", timeout=120)
        # Before any GTK dialog exists: GTK adds a hidden leader window that is
        # also called "velmont".
        self.wid = session.find_window("velmont")
        # Maximized by the window manager some time after it is mapped.
        harness.wait_until(lambda: {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <=
                           session.window_state(self.wid), 30, "the main window to be maximized")
        last = [None]

        def settled():
            now = session.geometry(self.wid)
            same, last[0] = now == last[0], now
            return same

        harness.wait_until(settled, 30, "the main window's size to settle", interval=0.3)
        self.x, self.y, self.w, self.h = last[0]
        harness.log("main window at %s" % (last[0],))
        self.log_path = log_path(session)
        self.wait_screen(lambda shot: self.grid_window_shown(shot), "the grid-selection window")

    # -- output -------------------------------------------------------------------
    def stdout_lines(self):
        return self.p.stdout().splitlines()

    def log_text(self):
        return read_log(self.s)

    def mark(self):
        """Where stdout and the log stand now; `since` answers what came after."""
        return (len(self.stdout_lines()), len(self.log_text().splitlines()))

    def since(self, mark):
        out, log = mark
        return self.stdout_lines()[out:], self.log_text().splitlines()[log:]

    def wait_out(self, mark, text, timeout=30):
        """Waits for a stdout line after `mark` that is `text` exactly."""

        def find():
            if not self.p.running():
                raise harness.HarnessError("velmont exited (status %s) while waiting for %r\n%s" %
                                           (self.p.proc.returncode, text, self.p.describe()))
            return text in self.since(mark)[0]

        harness.wait_until(find, timeout, "the console line %r" % text)

    def wait_log(self, mark, text, count=1, timeout=30):
        """Waits until `count` log lines after `mark` contain `text`; answers them."""

        def find():
            if not self.p.running():
                raise harness.HarnessError("velmont exited while waiting for the log line %r\n%s" %
                                           (text, self.p.describe()))
            found = [l for l in self.since(mark)[1] if text in l]
            return found if len(found) >= count else None

        return harness.wait_until(find, timeout, "%d log line(s) with %r" % (count, text))

    def expect_in_order(self, lines, wanted, what):
        """`wanted` appear in `lines` in this order (other lines may come between)."""
        at = 0
        for w in wanted:
            try:
                at = lines.index(w, at) + 1
            except ValueError:
                raise harness.HarnessError("%s: %r missing (or out of order) in\n%s" % (what, w, "\n".join(lines)))

    # -- geometry -----------------------------------------------------------------
    @property
    def geom(self):
        return self.x, self.y, self.w, self.h

    def refresh_geometry(self):
        self.x, self.y, self.w, self.h = self.s.geometry(self.wid)
        return self.geom

    # -- input --------------------------------------------------------------------
    # The pointer moves as a real pointing device moves it (see PointerDevice).
    def move(self, x, y):
        self.pointer.move(self.x + int(x), self.y + int(y))

    def click(self, x, y):
        self.click_screen(self.x + int(x), self.y + int(y))

    def click_screen(self, sx, sy):
        self.pointer.move(int(sx), int(sy))
        time.sleep(0.1)
        self.s.xdotool("click", "1")

    def type_text(self, text):
        self.s.xdotool("type", "--delay", "40", text)

    def park_pointer(self):
        # Away from every widget, so no hover changes what the screenshot shows.
        self.move(self.w - 20, self.h - 20)

    def park(self):
        """The pointer where no GUI part is drawn in the connected mode and
        away from the top and bottom edges."""
        self.move(self.w * 3 // 4, self.h * 11 // 20)

    # -- screen -------------------------------------------------------------------
    def shot(self, name=None):
        """A screenshot (a Shot); with a name it is also kept under E2E_KEEP=1."""
        self.last_shot = Shot(self.s.screenshot(), (self.x, self.y))
        if name and self.s.keep:
            subprocess.run(["import", "-window", "root", os.path.join(self.s.tmp, name + ".png")],
                           env=self.s.helper_env(), check=False)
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


    def wait_screen(self, predicate, what, timeout=20):
        """Takes screenshots until predicate(shot) holds; answers its value."""
        last = [None]

        def look():
            last[0] = Shot(self.s.screenshot(), (self.x, self.y))
            return predicate(last[0])

        try:
            return harness.wait_until(look, timeout, "the screen to show " + what, interval=0.3)
        except harness.HarnessError:
            self.shot("timeout")  # kept with E2E_KEEP=1
            raise

    def find_colour_box(self, shot, colour, region=None, step=2, tolerance=6):
        """Bounding box (screen coordinates) of the pixels of `colour` within
        `region` (screen x0, y0, x1, y1; default: the program's window)."""
        x0, y0, x1, y1 = region or (self.x, self.y, self.x + self.w, self.y + self.h)
        box = None
        for y in range(y0, y1, step):
            for x in range(x0, x1, step):
                if close_to(shot.pixel(x, y), colour, tolerance):
                    if box is None:
                        box = [x, y, x, y]
                    else:
                        box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
        return tuple(box) if box else None

    # The grid-selection window: 1192 points wide, top-centred; each entry is a
    # label line and a row of the 1024x128 picture bar and the 128x128 web
    # button (image buttons with the frame padding around them).
    def grid_point(self, index, what):
        cy = 117 + 158 * index
        cx = self.w // 2 - 72 if what == "picture" else self.w // 2 + 520
        return cx, cy

    def grid_window_shown(self, shot):
        # Every entry: a picture on its bar, the button colour in the corners
        # of the round web icon.
        for i in (0, 1):
            bar = shot.pixel(self.x + self.w // 2 - 72, self.y + 117 + 158 * i)
            web = shot.pixel(self.x + self.w // 2 + 460, self.y + 66 + 158 * i)
            if close_to(bar, WINDOW_BG, 10) or not (close_to(web, BUTTON, 8) or close_to(web, BUTTON_HOVERED, 8)):
                return False
        return True

    def choose_grid(self, index):
        self.wait_screen(self.grid_window_shown, "the grid-selection window")
        self.click(*self.grid_point(index, "picture"))

    def click_web_button(self, index):
        self.wait_screen(self.grid_window_shown, "the grid-selection window")
        self.click(*self.grid_point(index, "web"))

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


    # The login-mode top panel: one button at its left end.
    def login_mode_button_shown(self, shot):
        return close_to(shot.pixel(self.x + 12, self.y + 6), BUTTON, 8)

    def click_login_mode_button(self):
        self.wait_screen(self.login_mode_button_shown, "the login-mode top panel button")
        self.click(20, 13)

    def login_dialog(self, shot):
        """(left, top, right) of the login dialog's title bar in screen
        coordinates, or None. It is centred on the area that the panels leave
        free, in every mode below a top panel or menu bar of 26 points or
        none; its title bar is 481 points wide, focused or not."""
        cx = self.x + self.w // 2
        cy = self.y + 26 + (self.h - 26) // 2
        for colour, tolerance in ((TITLE_ACTIVE, 6), (TITLE_INACTIVE, 2)):
            same = lambda x, y: close_to(shot.pixel(x, y), colour, tolerance)
            for top in (y for y in range(cy - 120, cy) if same(cx - 100, y)):
                left = cx - 100
                while same(left - 1, top + 1):
                    left -= 1
                right = cx - 100
                while same(right + 1, top + 1):
                    right += 1
                if right - left > 400:
                    return left, top, right
        return None

    def wait_login_dialog(self):
        return self.wait_screen(self.login_dialog, "the login dialog")

    # Offsets from the dialog's title bar (left, top), English texts.
    @staticmethod
    def dialog_point(dialog, what):
        left, top, right = dialog
        return {"user": (left + 190, top + 42), "password": (left + 181, top + 68),
                "login": ((left + right) // 2, top + 122), "close": (right - 12, top + 10)}[what]

    def open_login_dialog(self, grid=0):
        """Chooses a grid in the start mode; answers the login dialog."""
        mark = self.mark()
        self.choose_grid(grid)
        self.wait_out(mark, "System state change: Startup -> Login")
        return self.wait_login_dialog()

    def type_into(self, dialog, field, text):
        """Clicks a field of the login dialog and types `text` into it."""
        self.click_screen(*self.dialog_point(dialog, field))
        time.sleep(0.2)
        self.type_text(text)

    def press_login(self, dialog):
        """Presses the dialog's login button; answers the mark from before it."""
        time.sleep(0.3)
        mark = self.mark()
        self.click_screen(*self.dialog_point(dialog, "login"))
        return mark

    def unimplemented_window(self, shot):
        """The unimplemented-feature window (an error window with an OK button),
        placed by ImGui at (60, 60): the box of its title bar, or None."""
        box = self.find_colour_box(shot, TITLE_ACTIVE, (self.x + 40, self.y + 40, self.x + 400, self.y + 200))
        if not box or box[2] - box[0] < 60:
            return None
        ok = shot.pixel((box[0] + box[2]) // 2 - 12, box[1] + 53)
        return box if close_to(ok, BUTTON, 8) or close_to(ok, BUTTON_HOVERED, 8) else None

    def dismiss_unimplemented(self):
        box = self.wait_screen(self.unimplemented_window, "the unimplemented-feature window")
        self.click_screen((box[0] + box[2]) // 2, box[1] + 61)
        self.wait_screen(lambda shot: not self.unimplemented_window(shot), "the unimplemented window gone")

    # -- connected mode
    MENU_BAR_BG = (36, 36, 36)

    def menu_bar_shown(self, shot):
        # Right of the titles the bar shows its own fill.
        return (all(close_to(shot.px(x, 8), self.MENU_BAR_BG, 8) for x in range(440, self.w - 20, 40)) and
                all(close_to(shot.px(self.w - x, 10), self.MENU_BAR_BG, 6) for x in (12, 40, 200)))

    def menu_bar_gone(self, shot):
        return all(close_to(shot.px(self.w - x, 10), CLEAR, 3) for x in (12, 40, 200))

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

    def finish(self, timeout=30):
        """Ends the run with a close request: status 0, no validation message."""
        self.s.close_window(self.wid)
        self.pointer.close()
        status = self.p.wait(timeout)
        if status != 0:
            raise harness.HarnessError("velmont ended with status %s\n%s" % (status, self.p.describe()))
        self.p.assert_no_validation_messages()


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


def state_changes(lines):
    return [l for l in lines if l.startswith("System state change: ")]


def wait_no_change(v, mark, seconds=1.5):
    """Lets a moment pass and checks that no mode change was printed."""
    time.sleep(seconds)
    changes = state_changes(v.since(mark)[0])
    if changes:
        raise harness.HarnessError("unexpected mode change: %s" % changes)


def secret_lookup(service, user):
    """The secret stored for (service, user) in the session's keyring, or None."""
    r = subprocess.run(["secret-tool", "lookup", "service", service, "user", user], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=30, stdin=subprocess.DEVNULL)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None


def secret_clear(service, user):
    subprocess.run(["secret-tool", "clear", "service", service, "user", user], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, stdin=subprocess.DEVNULL)


def log_records(lines, prefix):
    """The messages of the log lines ("HH:MM:SS [LEVEL] message") that start with prefix."""
    out = []
    for l in lines:
        m = re.match(r"\d\d:\d\d:\d\d \[(\w+)\] (.*)$", l)
        if m and m.group(2).startswith(prefix):
            out.append((m.group(1), m.group(2)))
    return out
