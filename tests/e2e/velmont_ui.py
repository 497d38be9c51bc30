"""What the end-to-end tests of the velmont program share: how to start it,
where its widgets are on screen, its log file, and looks at screenshots.

The positions follow from the program's layout with Dear ImGui's default
style and the DejaVu Sans GUI font at 16 px: the grid-selection window is
anchored by its top centre, the login dialog is centred on the area below
the login-mode top panel. Each test confirms with a screenshot that what it
is about to click is really there, so a changed layout fails with a clear
message rather than a stray click.
"""

import hashlib
import os
import re
import subprocess
import sys
import time

import harness

# ImGui's dark style: the title bar of the focused window and of a button.
TITLE_ACTIVE = (41, 74, 122)
TITLE_INACTIVE = (10, 10, 10)
BUTTON = (36, 70, 110)  # (0.26, 0.59, 0.98, 0.40) over a window fill, blended on sRGB-encoded values
BUTTON_HOVERED = (66, 150, 250)
WINDOW_BG = (19, 18, 19)  # (0.06, 0.06, 0.06, 0.94) over the clear colour, blended on sRGB-encoded values
SKIP_STATUS = 77  # ctest's SKIP_RETURN_CODE for the e2e tests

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
    return "$1$" + hashlib.md5(password.strip().encode("utf-8")).hexdigest()


class Velmont:
    """One run of the program in a harness session."""

    def __init__(self, session, build_dir, name="velmont", extra_env=None, exe=None):
        self.s = session
        self.exe = exe or os.path.join(build_dir, "src", "velmont")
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
        self.log_path = os.path.join(session.home, ".local", "share", "quenlor", "velmont", "log.txt")
        self.wait_screen(lambda shot: self.grid_window_shown(shot), "the grid-selection window")

    # -- output -------------------------------------------------------------------
    def stdout_lines(self):
        return self.p.stdout().splitlines()

    def log_text(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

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

    # -- input --------------------------------------------------------------------
    def click(self, wx, wy):
        """A click at window-relative coordinates."""
        self.s.xdotool("mousemove", self.x + int(wx), self.y + int(wy), "click", "1")

    def click_screen(self, sx, sy):
        self.s.xdotool("mousemove", int(sx), int(sy), "click", "1")

    def type_text(self, text):
        self.s.xdotool("type", "--delay", "40", text)

    def park_pointer(self):
        # Away from every widget, so no hover changes what the screenshot shows.
        self.s.xdotool("mousemove", self.x + self.w - 20, self.y + self.h - 20)

    # -- screen -------------------------------------------------------------------
    def shot(self, name=None):
        shot = self.s.screenshot()
        if name and self.s.keep:
            subprocess.run(["import", "-window", "root", os.path.join(self.s.tmp, name + ".png")],
                           env=self.s.helper_env(), check=False)
        return shot

    def wait_screen(self, predicate, what, timeout=20):
        """Takes screenshots until predicate(shot) holds; answers its value."""
        last = [None]

        def look():
            last[0] = self.s.screenshot()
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

    # The connected mode: the menu bar at the top while the GUI is awake.
    def menu_bar_shown(self, shot):
        strip = [shot.pixel(self.x + x, self.y + 8) for x in range(440, self.w - 20, 40)]
        return all(close_to(p, (36, 36, 36), 8) for p in strip)

    def finish(self, timeout=30):
        """Ends the run with a close request: status 0, no validation message."""
        self.s.close_window(self.wid)
        status = self.p.wait(timeout)
        if status != 0:
            raise harness.HarnessError("velmont ended with status %s\n%s" % (status, self.p.describe()))
        self.p.assert_no_validation_messages()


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
